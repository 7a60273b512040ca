// Digest logins: the header parser, nonces, the guard.
#include "digest_auth.h"

#include <algorithm>
#include <stdexcept>

#include "digest_hashes.h"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace vesk::serve {

namespace {

// Parses Digest logins, makes and recognises nonces, and decides whether a request is let in. A
// request goes through DIGEST_GUARD::check, which first asks whether the address must wait, then
// parses the header, checks its fields, the nonce's origin and the response, and only then records
// the nonce count. Refusals feed the failure table that the next check of that address reads. The
// failure table, the nonce table and the serial share one mutex, which each helper takes for
// itself, so no helper may be called with it held.
bool token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool space(char c) { return c == ' ' || c == '\t'; }

// Changes ASCII letters only, whatever the locale, and leaves other bytes as they are.
std::string lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The fields a login names, in the order of `seen` in the parser.
constexpr std::pair<const char*, std::string DIGEST_FIELDS::*> field_names[] = {
    {"username", &DIGEST_FIELDS::username}, {"realm", &DIGEST_FIELDS::realm},   {"nonce", &DIGEST_FIELDS::nonce},
    {"uri", &DIGEST_FIELDS::uri},           {"response", &DIGEST_FIELDS::response},
    {"algorithm", &DIGEST_FIELDS::algorithm}, {"cnonce", &DIGEST_FIELDS::cnonce}, {"opaque", &DIGEST_FIELDS::opaque},
    {"qop", &DIGEST_FIELDS::qop},           {"nc", &DIGEST_FIELDS::nc},         {"userhash", &DIGEST_FIELDS::userhash}};
constexpr std::size_t field_count = sizeof field_names / sizeof field_names[0];

// The result is lowercase hex text, not raw bytes, because the Digest formulas join hashes as
// text.
std::string digest_of(DIGEST_ALGORITHM algorithm, std::string_view text) {
    return algorithm == DIGEST_ALGORITHM::md5 ? hex_text(md5(text)) : hex_text(sha256(text));
}

// The eight bytes of a number, most significant first.
std::string number_bytes(uint64_t value) {
    std::string bytes(8, '\0');
    // For 1000 (0x3e8) the last two bytes are 03 and e8 and the six before them are zero.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (56 - 8 * i));
    return bytes;
}

// Takes 1 to 16 digits of either case, as 16 digits fill 64 bits exactly. On a bad digit `value`
// is left with what was read so far, so callers must not use it after false.
bool hex_number(std::string_view text, uint64_t& value) {
    if (text.empty() || text.size() > 16) return false;
    value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

}  // namespace

// Walks the header once with `at` as the cursor; each step leaves it on the first character not
// yet read. `fields` is cleared first, and after false it may hold the parameters read before the
// fault.
bool parse_digest_authorization(std::string_view header, DIGEST_FIELDS& fields) {
    fields = DIGEST_FIELDS{};
    std::size_t at = 0;
    while (at < header.size() && space(header[at])) ++at;
    const std::size_t scheme_start = at;
    while (at < header.size() && token_char(header[at])) ++at;
    if (lowercase(header.substr(scheme_start, at - scheme_start)) != "digest") return false;
    // A blank must end the scheme, so "Digest" alone or "Digest,realm=x" is turned down.
    if (at >= header.size() || !space(header[at])) return false;
    bool seen[field_count] = {};
    int parameters = 0;
    bool expect_parameter = true;
    while (true) {
        // Empty list elements are skipped, so "a=1,,b=2" reads as two parameters.
        while (at < header.size() && (space(header[at]) || header[at] == ',')) {
            if (header[at] == ',') expect_parameter = true;
            ++at;
        }
        if (at >= header.size()) break;
        if (!expect_parameter) return false;
        const std::size_t name_start = at;
        while (at < header.size() && token_char(header[at])) ++at;
        if (at == name_start) return false;
        const std::string name = lowercase(header.substr(name_start, at - name_start));
        while (at < header.size() && space(header[at])) ++at;
        if (at >= header.size() || header[at] != '=') return false;
        ++at;
        while (at < header.size() && space(header[at])) ++at;
        std::string value;
        if (at < header.size() && header[at] == '"') {
            ++at;
            bool closed = false;
            while (at < header.size()) {
                const char c = header[at++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash makes the next character literal, so \" adds a quote to the value
                // instead of closing it; a backslash at the very end has nothing to escape and
                // fails.
                if (c == '\\') {
                    if (at >= header.size()) return false;
                    value.push_back(header[at++]);
                } else {
                    value.push_back(c);
                }
            }
            if (!closed) return false;
        } else {
            // An unquoted value stops at the first character that is not a token character. A path
            // such as /query therefore has to be quoted: its slash gives an empty token here.
            const std::size_t value_start = at;
            while (at < header.size() && token_char(header[at])) ++at;
            if (at == value_start) return false;
            value = std::string(header.substr(value_start, at - value_start));
        }
        // Unknown parameters count towards the limit too, since this comes before the name is
        // looked up.
        if (++parameters > 64) return false;
        // The names in the table differ, so at most one slot matches and `value` is moved from at
        // most once. A second parameter of the same name is refused rather than letting one of the
        // two win.
        for (std::size_t slot = 0; slot < field_count; ++slot) {
            if (name != field_names[slot].first) continue;
            if (seen[slot]) return false;
            seen[slot] = true;
            fields.*field_names[slot].second = std::move(value);
        }
        expect_parameter = false;
        while (at < header.size() && space(header[at])) ++at;
        if (at < header.size() && header[at] != ',') return false;
    }
    // A scheme followed by nothing but blanks and commas is not a login.
    return parameters > 0;
}

// Only a reference to `users` is kept, so the table must outlive the guard. It is read without the
// mutex and must not be reloaded while other threads call check.
DIGEST_GUARD::DIGEST_GUARD(const HTDIGEST_USERS& users, DIGEST_SETTINGS settings, std::string secret)
    : users_(users), settings_(settings), secret_(std::move(secret)) {}

std::string DIGEST_GUARD::random_secret() {
    std::string secret(32, '\0');
#if defined(_WIN32)
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(secret.data()), static_cast<ULONG>(secret.size()),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw std::runtime_error("the system gave no random bytes for the login nonces");
#else
    std::size_t filled = 0;
    while (filled < secret.size()) {
        // getrandom may give fewer bytes than asked for, so the loop goes on from `filled` until
        // all 32 are there.
        const ssize_t got = getrandom(secret.data() + filled, secret.size() - filled, 0);
        if (got <= 0) throw std::runtime_error("the system gave no random bytes for the login nonces");
        filled += static_cast<std::size_t>(got);
    }
#endif
    return secret;
}

// A nonce is 64 hex digits: 16 of time, 16 of serial and 32 for the first half of the HMAC. Made
// at 1000 with serial 1, it starts 00000000000003e8 0000000000000001, without the space. The
// serial keeps nonces of the same second apart.
std::string DIGEST_GUARD::make_nonce(int64_t now_s) {
    uint64_t serial;
    {
        // The lock covers the serial alone; the hashing below needs only `secret_`, which these
        // methods do not change.
        std::lock_guard<std::mutex> hold(mutex_);
        serial = ++serial_;
    }
    const std::string made = number_bytes(static_cast<uint64_t>(now_s)) + number_bytes(serial);
    const SHA256_SUM mac = hmac_sha256(secret_, made);
    return hex_text(reinterpret_cast<const uint8_t*>(made.data()), made.size()) + hex_text(mac.data(), 16);
}

// Rebuilds the 16 bytes from the hex and computes their HMAC again, so the nonce itself proves its
// origin and no table is needed. `made_s` is set only on success; age is left to check. The layout
// must stay in step with make_nonce.
bool DIGEST_GUARD::nonce_time(std::string_view nonce, int64_t& made_s) const {
    if (nonce.size() != 64) return false;
    uint64_t time = 0, serial = 0;
    if (!hex_number(nonce.substr(0, 16), time) || !hex_number(nonce.substr(16, 16), serial)) return false;
    const std::string made = number_bytes(time) + number_bytes(serial);
    const SHA256_SUM mac = hmac_sha256(secret_, made);
    if (!same_secret(lowercase(nonce.substr(32)), hex_text(mac.data(), 16))) return false;
    made_s = static_cast<int64_t>(time);
    return true;
}

// Builds one header per algorithm, each with a nonce of its own. The nonce does not record the
// algorithm it was offered with.
std::vector<std::pair<std::string, std::string>> DIGEST_GUARD::challenge(int64_t now_s, bool stale) {
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<const char*> algorithms = {"MD5"};
    if (users_.any_sha256()) algorithms.push_back("SHA-256");
    for (const char* algorithm : algorithms) {
        std::string realm;
        for (const char c : users_.realm()) {
            // Quotes and backslashes are escaped to keep the quoted string whole;
            // parse_digest_authorization undoes this before check compares the realm.
            if (c == '"' || c == '\\') realm.push_back('\\');
            realm.push_back(c);
        }
        headers.push_back({"WWW-Authenticate", "Digest realm=\"" + realm + "\", qop=\"auth\", algorithm=" +
                                                   algorithm + ", nonce=\"" + make_nonce(now_s) + "\"" +
                                                   (stale ? ", stale=true" : "")});
    }
    return headers;
}

// Returns true while the address is still held back, and sets `retry_after_s` only then. An entry
// that has been quiet long enough is dropped on the way.
bool DIGEST_GUARD::must_wait(const std::string& address, int64_t now_s, int64_t& retry_after_s) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = failures_.find(address);
    if (found == failures_.end()) return false;
    const FAILURES& failures = found->second;
    if (now_s - failures.last_s >= settings_.failures_forgotten_s) {
        failures_.erase(found);
        return false;
    }
    if (failures.count < settings_.free_failures) return false;
    // The cap of 20 keeps the shift within range however high the count grows. With the default
    // settings 13 failures give 3 doublings and a wait of 8 s, while 19 give 512 s, cut to 300 s.
    const int doublings = std::min(failures.count - settings_.free_failures, 20);
    const int64_t wait_s = std::min<int64_t>(int64_t{1} << doublings, settings_.longest_wait_s);
    // Times are whole seconds: the wait ends only once a whole wait_s has
    // passed since the second of the last failure, not at the next tick.
    if (now_s > failures.last_s + wait_s) return false;
    // With a last failure at 100 and a wait of 8 s, a request at 108 is told 1 s, and one at 109
    // is let through.
    retry_after_s = failures.last_s + wait_s + 1 - now_s;
    return true;
}

void DIGEST_GUARD::count_failure(const std::string& address, int64_t now_s) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = failures_.find(address);
    if (found == failures_.end()) {
        // The table is full only for a new address; a known one reuses its entry. The scan is
        // linear, and the end check covers an empty table.
        if (failures_.size() >= settings_.tracked_addresses) {
            // The address that failed longest ago leaves the table.
            const auto oldest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
                return a.second.last_s < b.second.last_s;
            });
            if (oldest != failures_.end()) failures_.erase(oldest);
        }
        found = failures_.emplace(address, FAILURES{}).first;
    } else if (now_s - found->second.last_s >= settings_.failures_forgotten_s) {
        // A long quiet spell resets the count before this failure is added, so the address starts
        // again at 1.
        found->second.count = 0;
    }
    ++found->second.count;
    found->second.last_s = now_s;
}

// Keeps a sliding window of 64 counts in `seen`. After counts 1 and 3, `highest` is 3 and `seen`
// is binary 101; a late 2 is one behind, finds its bit clear and makes it 111, and a second 2 is
// refused.
bool DIGEST_GUARD::NONCE_USE::take(uint64_t count) {
    if (count > highest) {
        const uint64_t ahead = count - highest;
        // Shifting a 64-bit value by 64 or more is undefined, so a long jump clears the window
        // instead.
        seen = ahead >= 64 ? 0 : seen << ahead;
        seen |= 1;
        highest = count;
        return true;
    }
    const uint64_t behind = highest - count;
    if (behind >= 64 || (seen >> behind & 1) != 0) return false;
    seen |= uint64_t{1} << behind;
    return true;
}

// The lookup comes before the staleness test, so a nonce still in the table stays usable even when
// others of its second have been pushed out. The mutex is held throughout, so two threads cannot
// both take the same count.
LOGIN DIGEST_GUARD::use_nonce(const std::string& nonce, int64_t made_s, uint64_t count) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = nonces_.find(nonce);
    if (found != nonces_.end()) return found->second.take(count) ? LOGIN::accepted : LOGIN::refused;
    // The counts of a nonce this old may have been dropped, and a replay could not be told from a
    // first use, so the client is sent for a new nonce.
    if (made_s <= forgotten_before_s_) return LOGIN::stale;
    while (nonces_.size() >= settings_.tracked_nonces && !nonces_.empty()) {
        // The nonce made first leaves; every nonce made as early is stale from now on.
        const auto oldest = std::min_element(nonces_.begin(), nonces_.end(), [](const auto& a, const auto& b) {
            return a.second.made_s < b.second.made_s;
        });
        forgotten_before_s_ = std::max(forgotten_before_s_, oldest->second.made_s);
        nonces_.erase(oldest);
    }
    // Making room may just have raised the limit to this nonce's own second or past it, so the
    // test is repeated before the nonce is stored.
    if (made_s <= forgotten_before_s_) return LOGIN::stale;
    NONCE_USE& use = nonces_[nonce];
    use.made_s = made_s;
    // The result can be ignored: a new entry has `highest` 0 and check lets no count of 0 through,
    // so the first count is taken.
    use.take(count);
    return LOGIN::accepted;
}

LOGIN_RESULT DIGEST_GUARD::check(std::string_view method, std::string_view target, std::string_view authorization,
                                 const std::string& address, int64_t now_s) {
    LOGIN_RESULT result;
    // An empty header leaves the verdict at absent and counts no failure.
    if (authorization.empty()) return result;
    // This comes before any parsing, and a waiting request is not counted as a failure, so asking
    // again early does not lengthen the wait.
    if (must_wait(address, now_s, result.retry_after_s)) {
        result.verdict = LOGIN::waiting;
        result.reason = "too many failed logins from this address";
        return result;
    }
    // Every refusal goes through here so that each one counts against the address; the stale
    // verdicts bypass it.
    const auto refuse = [&](std::string reason) {
        count_failure(address, now_s);
        result.verdict = LOGIN::refused;
        result.reason = std::move(reason);
        return result;
    };
    DIGEST_FIELDS fields;
    if (!parse_digest_authorization(authorization, fields)) return refuse("not a Digest Authorization header");
    result.user = fields.username;
    if (fields.username.empty() || fields.nonce.empty() || fields.uri.empty() || fields.response.empty())
        return refuse("a field of the login is missing");
    if (!fields.userhash.empty() && lowercase(fields.userhash) != "false") return refuse("userhash is not offered");
    if (fields.realm != users_.realm()) return refuse("another realm");
    const std::string algorithm = lowercase(fields.algorithm);
    DIGEST_ALGORITHM kind;
    // A login without an algorithm is taken as MD5.
    if (algorithm.empty() || algorithm == "md5") kind = DIGEST_ALGORITHM::md5;
    else if (algorithm == "sha-256") kind = DIGEST_ALGORITHM::sha256;
    else return refuse("algorithm " + fields.algorithm.substr(0, 20) + " is not offered");
    uint64_t count = 0;
    if (fields.qop != "auth" || fields.cnonce.empty() || fields.nc.size() != 8 || !hex_number(fields.nc, count) ||
        count == 0)
        return refuse("qop=auth with a cnonce and an 8-digit nonce count is needed");
    // The response covers `uri`, not the request line, so the two must be the same text or a
    // response made for one path would serve for another.
    if (fields.uri != target) return refuse("the login names another address than the request");
    int64_t made_s = 0;
    if (!nonce_time(fields.nonce, made_s)) return refuse("a nonce this server did not make");
    // An unknown user is checked against a made-up hash, so that the time
    // taken does not tell which names exist.
    std::string ha1 = users_.ha1(fields.username, kind);
    const bool known = !ha1.empty();
    // The server's secret is part of the made-up hash, so a client cannot work it out. A user
    // whose file line is for the other algorithm also ends up here.
    if (!known) ha1 = digest_of(kind, "unknown:" + users_.realm() + ":" + secret_);
    const std::string ha2 = digest_of(kind, std::string(method) + ":" + fields.uri);
    const std::string expected =
        digest_of(kind, ha1 + ":" + fields.nonce + ":" + fields.nc + ":" + fields.cnonce + ":" + fields.qop + ":" + ha2);
    // The comparison runs before `known` is looked at, so both kinds of user take the same path up
    // to this point.
    const bool right = same_secret(lowercase(fields.response), expected);
    if (!known) return refuse("unknown user");
    if (!right) return refuse("wrong response (a wrong password, or a changed request)");
    // Age is tested only after the response proved right, so a wrong password is refused, not
    // called stale. With a lifetime of 300 s a nonce made at 1000 is good up to 1300; one from the
    // future, as after the clock was set back, is stale.
    if (now_s < made_s || now_s - made_s > settings_.nonce_lifetime_s) {
        result.verdict = LOGIN::stale;
        result.reason = "an expired nonce";
        return result;
    }
    // The count is recorded last, so a request with a wrong response cannot use up counts or fill
    // the nonce table. The mutex is free again when use_nonce returns, which lets `refuse` lock
    // it.
    switch (use_nonce(fields.nonce, made_s, count)) {
        case LOGIN::refused: return refuse("a nonce count taken before or too far back (a replayed request)");
        case LOGIN::stale:
            result.verdict = LOGIN::stale;
            result.reason = "a nonce no longer tracked";
            return result;
        default: break;
    }
    // Earlier failures of the address are not cleared by a good login; they lapse with time.
    result.verdict = LOGIN::accepted;
    return result;
}

}  // namespace vesk::serve
