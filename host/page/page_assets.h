// The browser page's files, built into the program: served by exact name
// from a fixed table, so that no request ever names a file on disk.
#pragma once

#include <string>

#include "http_server.h"

namespace vesk::serve {

// Fills `answer` with the asset at `path` ("/" is the page itself); false
// when there is none.
bool page_asset(const std::string& path, HTTP_ANSWER& answer);

}  // namespace vesk::serve
