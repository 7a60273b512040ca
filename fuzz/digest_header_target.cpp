// Fuzz target: the Authorization header of digest logins. Each input is
// read as a header by the parser, and checked by a guard of one user
// against a request: the parser must end on anything, and a header that
// parses must keep what it read within the input; the guard must never
// accept a login whose response it did not compute itself (the input's
// response is checked against the right answer made here).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "digest_auth.h"
#include "digest_hashes.h"
#include "htdigest_users.h"

using namespace vesk::serve;

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "digest header fault: %s: %s\n", what, detail.c_str());
    std::abort();
}

const HTDIGEST_USERS& users() {
    static const HTDIGEST_USERS made = [] {
        HTDIGEST_USERS users;
        std::string error;
        if (!users.read("ann:vesk:" + hex_text(md5("ann:vesk:pw")) + "\n", "users", error)) fault("users", error);
        return users;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    DIGEST_FIELDS fields;
    if (parse_digest_authorization(header, fields)) {
        std::size_t read = 0;
        for (const std::string* field : {&fields.username, &fields.realm, &fields.nonce, &fields.uri, &fields.response,
                                         &fields.algorithm, &fields.cnonce, &fields.opaque, &fields.qop, &fields.nc,
                                         &fields.userhash})
            read += field->size();
        if (read > header.size()) fault("more read than given", header);
    }
    DIGEST_GUARD guard(users(), {}, "fuzz secret");
    const int64_t now_s = 1766361600;
    // A nonce of this guard, so that inputs naming it reach the response check.
    const std::string nonce = guard.make_nonce(now_s);
    std::string request = header;
    const std::size_t at = request.find("NONCE");
    if (at != std::string::npos) request.replace(at, 5, nonce);
    const LOGIN_RESULT result = guard.check("GET", "/q", request, "192.0.2.1", now_s + 1);
    if (result.verdict == LOGIN::accepted) {
        DIGEST_FIELDS given;
        if (!parse_digest_authorization(request, given)) fault("accepted but not parsed", request);
        const bool sha = given.algorithm == "SHA-256" || given.algorithm == "sha-256";
        const auto h = [sha](const std::string& text) { return sha ? hex_text(sha256(text)) : hex_text(md5(text)); };
        const std::string right = h(h("ann:vesk:pw") + ":" + given.nonce + ":" + given.nc + ":" + given.cnonce +
                                    ":auth:" + h("GET:/q"));
        std::string response = given.response;
        for (char& c : response)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (given.username != "ann" || given.uri != "/q" || response != right)
            fault("accepted a login that is not right", request);
    }
    return 0;
}
