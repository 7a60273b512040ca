// The page's files, from the table page.cmake builds into the program:
// a request gets a file only when its path is one of the table's names,
// byte for byte (still percent-encoded, never decoded, never a path on
// disk).
#include "page_assets.h"

#include <cstddef>
#include <string_view>

namespace vesk::serve {

namespace {

struct PAGE_FILE {
    const char* name;  // the request path
    const char* content_type;
    const unsigned char* bytes;
    std::size_t size;
};

#include "page_files.inc"

// What every file of the page is sent with: browsers ask again after a
// restart of a newer server (no-cache revalidates, and there is nothing to
// revalidate against, so each load gets the current files); the type is
// the one given, never guessed; the page loads nothing from another origin
// and no other site may frame it.
void add_page_headers(HTTP_ANSWER& answer, bool document) {
    answer.headers.push_back({"Cache-Control", "no-cache"});
    answer.headers.push_back({"X-Content-Type-Options", "nosniff"});
    answer.headers.push_back({"Referrer-Policy", "no-referrer"});
    if (document) {
        answer.headers.push_back(
            {"Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
             "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"});
        answer.headers.push_back({"X-Frame-Options", "DENY"});
    }
}

}  // namespace

bool page_asset(const std::string& path, HTTP_ANSWER& answer) {
    for (const PAGE_FILE& file : page_files) {
        if (std::string_view(file.name) != path) continue;
        answer.status = 200;
        answer.content_type = file.content_type;
        answer.headers.clear();
        add_page_headers(answer, path == "/");
        answer.body.assign(reinterpret_cast<const char*>(file.bytes), file.size);
        answer.stream.reset();
        return true;
    }
    return false;
}

}  // namespace vesk::serve
