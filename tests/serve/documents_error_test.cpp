// The services' error documents, reason phrases, versions and paths.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fdsn_documents.h"
#include "fdsn_time.h"

namespace vesk::serve {
namespace {

// The first document is compared whole, so the order of its parts, each blank line between them
// and the line end after the version are all fixed.
TEST(ErrorDocument, IsTheFdsnTextForm) {
    const int64_t submitted = *parse_fdsn_time("2025-03-04T05:06:07.123456Z");
    const std::string expected =
        "Error 400: Bad Request\n"
        "\n"
        "starttime: '2025-13-01' is not a time\n"
        "\n"
        "Usage details are available from http://localhost:8080/fdsnws/dataselect/1/\n"
        "\n"
        "Request:\n"
        "http://localhost:8080/fdsnws/dataselect/1/query?starttime=2025-13-01\n"
        "\n"
        "Request Submitted:\n"
        "2025-03-04T05:06:07.123456Z\n"
        "\n"
        "Service version:\n"
        "1.1.0\n";
    // A detail that already ends in a line end must give the same document as one without, so the
    // blank line after it is neither lost nor doubled.
    for (const char* detail : {"starttime: '2025-13-01' is not a time", "starttime: '2025-13-01' is not a time\n"})
        EXPECT_EQ(error_document(400, detail, "http://localhost:8080/fdsnws/dataselect/1/query?starttime=2025-13-01",
                                 "http://localhost:8080/fdsnws/dataselect/1/", submitted, "1.1.0"),
                  expected);

    // A second status, with short arguments, shows that the parts follow the call. Pieces are
    // searched for here because the layout is pinned above.
    const std::string too_large = error_document(413, "at most 1000 samples", "/q", "/", 0, "1.0.0");
    EXPECT_EQ(too_large.substr(0, too_large.find('\n')), "Error 413: Payload Too Large");
    // The line ends on both sides are part of the search: the detail has to stand as a paragraph
    // of its own.
    EXPECT_NE(too_large.find("\n\nat most 1000 samples\n\n"), std::string::npos);
    // The submitted time 0 is the epoch, and its fraction is still written with six digits.
    EXPECT_NE(too_large.find("Request Submitted:\n1970-01-01T00:00:00.000000Z\n"), std::string::npos);
}

// The last three rows are the fallbacks. 418 has no phrase of its own here and takes that of the
// 4xx class, 599 that of the 5xx class, and 99 belongs to neither.
TEST(ErrorDocument, ReasonPhrasesAreHttps) {
    const struct {
        int status;
        const char* reason;
    } cases[] = {
        {200, "OK"},
        {204, "No Content"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {503, "Service Unavailable"},
        {418, "Client Error"},
        {599, "Server Error"},
        {99, "Unknown Status"},
    };
    // The texts are compared by content, as comparing two char pointers would compare addresses.
    for (const auto& c : cases) EXPECT_STREQ(status_reason(c.status), c.reason) << c.status;
}

TEST(ServiceVersion, IsThreeIntegers) {
    const struct {
        FDSN_SERVICE service;
        const char* version;
        const char* path;
    } cases[] = {
        {FDSN_SERVICE::dataselect, "1.1.0", "/fdsnws/dataselect/1"},
        {FDSN_SERVICE::station, "1.1.0", "/fdsnws/station/1"},
        {FDSN_SERVICE::availability, "1.0.0", "/fdsnws/availability/1"},
    };
    for (const auto& c : cases) {
        const std::string version = service_version(c.service);
        EXPECT_EQ(version, c.version);
        // As clients read it: integers between dots, nothing else.
        EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
        // The path carries the major version alone and no slash at its end: 1.1.0 is served under
        // /1.
        EXPECT_EQ(service_path(c.service), c.path);
    }
}

}  // namespace
}  // namespace vesk::serve
