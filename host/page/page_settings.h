// What the server tells the page's endpoints: the limits and options they
// answer under.
#pragma once

#include <cstdint>

#include "record_packer.h"

namespace vesk::serve {

struct PAGE_SETTINGS {
    int64_t max_samples = 0;    // samples one request may read, as dataselect
    mseed::PACK_OPTIONS pack;   // for the vesk convert command lines the page offers
    int jobs = 1;
};

}  // namespace vesk::serve
