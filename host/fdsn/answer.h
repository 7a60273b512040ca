// What an answer of the services is before it goes out: a document of a
// content type, no data (the request's nodata status goes out instead), or
// a refusal with its status and detail.
#pragma once

#include <string>

namespace vesk::serve {

struct DOCUMENT {
    std::string content_type;  // "application/xml", "text/plain", ...
    std::string body;
};

enum class OUTCOME { document, no_data, refused };

}  // namespace vesk::serve
