// HTTP Digest logins (RFC 7616) for vesk serve: the Authorization header
// read into its fields, the challenges, and the guard that checks a login.
//
// A nonce is the time it was made, a serial number and an HMAC-SHA-256 of
// both under a secret drawn from the system when the server starts, so the
// server keeps nothing per challenge and no nonce outlives a restart. A
// nonce is good for `nonce_lifetime_s`; after that a right answer to it is
// told stale=true, and clients ask again with a fresh nonce without asking
// their user. Each use of a nonce must carry a higher nonce count than the
// last (a bounded table of nonces in use; a nonce pushed out of it is then
// answered stale), so a request seen on the wire cannot be sent again.
// Failed logins from one address count up; past a few, that address is
// told to wait (429 with Retry-After) for a time that doubles, without
// its password being looked at and without any thread sleeping.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "htdigest_users.h"

namespace vesk::serve {

// The fields of an `Authorization: Digest ...` header, unquoted.
struct DIGEST_FIELDS {
    std::string username, realm, nonce, uri, response, algorithm, cnonce, opaque, qop, nc, userhash;
};

// Reads `Digest name=value, name="quoted \" value", ...`: the scheme
// (any letter case), then parameters of token names with token or quoted
// values. False for another scheme, a parameter given twice, a malformed
// list, or more than 64 parameters; unknown parameters are skipped.
bool parse_digest_authorization(std::string_view header, DIGEST_FIELDS& fields);

struct DIGEST_SETTINGS {
    int64_t nonce_lifetime_s = 300;
    std::size_t tracked_nonces = 16384;    // nonces in use whose counts are kept
    std::size_t tracked_addresses = 4096;  // addresses whose failures are counted
    // Failures from one address before it must wait: Python's urllib (and
    // so ObsPy) answers up to six challenges in a row with a wrong password
    // before it gives up, and should see its 401.
    int free_failures = 10;
    int64_t longest_wait_s = 300;
    int64_t failures_forgotten_s = 900;    // an address that failed no more for this long starts again
};

enum class LOGIN {
    absent,    // no Authorization header
    accepted,  // `user` is logged in
    stale,     // a right answer to an expired nonce: challenge again with stale=true
    refused,   // anything else: `reason` says why (never the password or the response)
    waiting,   // the address failed too often: `retry_after_s`
};

struct LOGIN_RESULT {
    LOGIN verdict = LOGIN::absent;
    std::string user;    // as the client named it (for the log; not yet trusted unless accepted)
    std::string reason;
    int64_t retry_after_s = 0;
};

class DIGEST_GUARD {
public:
    // `secret` keys the nonces; random_secret() gives one from the system.
    DIGEST_GUARD(const HTDIGEST_USERS& users, DIGEST_SETTINGS settings, std::string secret);

    // Checks the Authorization header of a request with `method` and
    // `target` (as sent: path and query) from `address`, at `now_s`
    // (seconds since 1970). From any thread.
    LOGIN_RESULT check(std::string_view method, std::string_view target, std::string_view authorization,
                       const std::string& address, int64_t now_s);

    // The WWW-Authenticate headers of a 401: MD5 first (what ObsPy, curl
    // and browsers answer), then SHA-256 when some user has a SHA-256 line.
    std::vector<std::pair<std::string, std::string>> challenge(int64_t now_s, bool stale);

    std::string make_nonce(int64_t now_s);
    const std::string& realm() const { return users_.realm(); }

    // 32 bytes from the system's random source; throws when there is none.
    static std::string random_secret();

private:
    // The time a nonce was made, when it is one of this server's.
    bool nonce_time(std::string_view nonce, int64_t& made_s) const;
    void count_failure(const std::string& address, int64_t now_s);
    bool must_wait(const std::string& address, int64_t now_s, int64_t& retry_after_s);
    // Records a use of the nonce; LOGIN::accepted, refused (a count taken
    // before, or too far back) or stale (a nonce no longer tracked).
    LOGIN use_nonce(const std::string& nonce, int64_t made_s, uint64_t count);

    struct FAILURES {
        int count = 0;
        int64_t last_s = 0;
    };
    // The counts a nonce was used with. A browser signs requests it sends
    // side by side with growing counts that may arrive out of order, so a
    // count is taken once: above the highest so far, or one of the 63 below
    // it not yet seen. A count seen before (a replay), or further back, is
    // refused.
    struct NONCE_USE {
        int64_t made_s = 0;
        uint64_t highest = 0;
        uint64_t seen = 0;  // bit i: highest - i was taken
        bool take(uint64_t count);
    };

    const HTDIGEST_USERS& users_;
    DIGEST_SETTINGS settings_;
    std::string secret_;
    std::mutex mutex_;
    uint64_t serial_ = 0;
    std::map<std::string, FAILURES> failures_;
    std::map<std::string, NONCE_USE> nonces_;
    int64_t forgotten_before_s_ = std::numeric_limits<int64_t>::min();  // nonces made at or before this and not in nonces_ are stale
};

}  // namespace vesk::serve
