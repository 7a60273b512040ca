// The page's files as the server hands them out: each by its exact name
// with its own content type, the page itself at "/", and nothing for any
// other path, however it is spelled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_assets.h"

namespace vesk::serve {
namespace {

// Finds the first header whose name equals `name` exactly, case included. An absent header gives
// "", the same as one with an empty value, so the tests use "" to show that a header is gone.
std::string header(const HTTP_ANSWER& answer, const std::string& name) {
    for (const auto& [key, value] : answer.headers)
        if (key == name) return value;
    return "";
}

struct SERVED {
    const char* path;
    const char* content_type;
    const char* begins_with;  // the file's first bytes
};

TEST(PageAssets, EachFileByItsNameWithItsType) {
    const SERVED table[] = {
        {"/", "text/html; charset=utf-8", "<!doctype html>"},
        {"/page/page.css", "text/css; charset=utf-8", "/*"},
        {"/page/main.js", "text/javascript; charset=utf-8", "//"},
        {"/page/api.js", "text/javascript; charset=utf-8", "//"},
        {"/page/view_state.js", "text/javascript; charset=utf-8", "//"},
        {"/page/time_axis.js", "text/javascript; charset=utf-8", "//"},
        {"/page/drawing.js", "text/javascript; charset=utf-8", "//"},
        {"/page/gestures.js", "text/javascript; charset=utf-8", "//"},
        {"/page/campaign_view.js", "text/javascript; charset=utf-8", "//"},
        {"/page/station_view.js", "text/javascript; charset=utf-8", "//"},
        {"/page/day_view.js", "text/javascript; charset=utf-8", "//"},
        {"/page/spectrogram_view.js", "text/javascript; charset=utf-8", "//"},
        {"/page/take_away.js", "text/javascript; charset=utf-8", "//"},
        {"/page/quality_view.js", "text/javascript; charset=utf-8", "//"},
        {"/page/login.js", "text/javascript; charset=utf-8", "//"},
        {"/page/favicon.svg", "image/svg+xml", "<svg"},
        {"/favicon.ico", "image/svg+xml", "<svg"},
    };
    // Each row starts from an answer that already holds a 500 and a stray header. A pass therefore
    // shows that page_asset sets the status itself and drops headers from before, instead of
    // counting on a fresh answer.
    for (const SERVED& row : table) {
        SCOPED_TRACE(row.path);
        HTTP_ANSWER answer;
        answer.status = 500;
        answer.headers.push_back({"X-Left-Over", "1"});
        ASSERT_TRUE(page_asset(row.path, answer));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.content_type, row.content_type);
        // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
        // test that does not search the whole body.
        EXPECT_EQ(answer.body.rfind(row.begins_with, 0), 0u) << answer.body.substr(0, 40);
        // The file must arrive whole in the body; a stream set here would mean that the bytes
        // checked above are not the full answer.
        EXPECT_EQ(answer.stream, nullptr);
        EXPECT_EQ(header(answer, "X-Left-Over"), "");
        EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(header(answer, "Cache-Control"), "no-cache");
    }
}

TEST(PageAssets, ThePageLoadsNothingFromElsewhere) {
    HTTP_ANSWER answer;
    ASSERT_TRUE(page_asset("/", answer));
    const std::string policy = header(answer, "Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    // Every script and style the page names is one of the served files.
    for (const char* name : {"/page/main.js", "/page/page.css", "/page/favicon.svg"}) {
        // The name is searched together with its quotes, so it must stand as a complete quoted
        // value; a longer path that merely contains it does not count.
        EXPECT_NE(answer.body.find(std::string("\"") + name + "\""), std::string::npos) << name;
        HTTP_ANSWER file;
        EXPECT_TRUE(page_asset(name, file)) << name;
    }
    // The search covers the whole text of the page, so even a comment or a link with an absolute
    // http address makes the test fail.
    EXPECT_EQ(answer.body.find("http://"), std::string::npos);
    EXPECT_EQ(answer.body.find("https://"), std::string::npos);
}

TEST(PageAssets, NoOtherPathGetsAFile) {
    // The list holds std::string and not const char*, because one entry carries a NUL:
    // "/page/main.js" has 13 characters, and the length 14 keeps the NUL after them. A lookup that
    // stopped at the NUL would take it for the real file.
    const std::vector<std::string> refused = {
        "",
        "/index.html",
        "/page",
        "/page/",
        "/page/main.js/",
        "/page/main.js?x=1",
        "/page//main.js",
        "/page/./main.js",
        "/page/../page/main.js",
        "/page/%6Dain.js",
        "/page/main%2Ejs",
        "/PAGE/main.js",
        "/page/Main.js",
        "/main.js",
        "//",
        "/page/main.js%00",
        std::string("/page/main.js\0", 14),
        "/page/..%2F..%2Fetc%2Fpasswd",
        "/../../etc/passwd",
        "/page/page.cmake",
        "/page/index.html",
        "page/main.js",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        HTTP_ANSWER answer;
        // These values are set beforehand to show that a refusal leaves the answer as it was, so a
        // caller can go on filling it in after page_asset returns false.
        answer.status = 404;
        answer.body = "untouched";
        EXPECT_FALSE(page_asset(path, answer));
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, "untouched");
    }
}

}  // namespace
}  // namespace vesk::serve
