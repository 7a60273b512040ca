// Restricted channels through the routes of vesk serve, in-process, on a
// campaign of one open station (ALP) and one restricted (BRE): dataselect's
// query by every selection form never holds a BRE record and gives the
// bytes a server without restrictions gives for ALP alone; queryauth
// answers a digest challenge and then gives what that server gives for the
// selection, and refuses wrong passwords, unknown users, missing
// credentials, replays, expired nonces and tampered answers; the station
// and availability services mark BRE; the page's interface refuses BRE's
// data without a login and gives it with one.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "digest_auth.h"
#include "digest_hashes.h"
#include "restriction.h"
#include "scan/scan_fixture.h"
#include "serve_routes.h"

namespace vesk::serve {
namespace {

using scan::testing::minute_ns;
using scan::testing::t0_ns;

// The same five minutes are written in the GET and in the POST form, so that answers to both kinds
// of request can be compared byte for byte with one reference.
constexpr const char* window = "start=2025-12-22T00:00:00&end=2025-12-22T00:05:00";
constexpr const char* post_window = "2025-12-22T00:00:00 2025-12-22T00:05:00";

// The parts of an HTTP answer that the tests compare, with the body as one string whether it came
// whole or as a stream.
struct ANSWER {
    int status = 0;
    std::string body;
    std::string challenge;  // the first WWW-Authenticate
    std::string retry_after;
};

// The whole answer, a streamed body read to its end.
ANSWER taken(HTTP_ANSWER answer) {
    ANSWER out;
    out.status = answer.status;
    out.body = answer.body;
    if (answer.stream) {
        std::string chunk;
        while (answer.stream->next(chunk)) out.body += chunk;
        // next() returning false ends the loop both for a finished stream and for one that broke
        // off; complete() tells the two apart, so a cut body cannot pass for a short one.
        EXPECT_TRUE(answer.stream->complete());
    }
    for (const auto& [name, value] : answer.headers) {
        // The first challenge is kept if there are several; for Retry-After the last value stays.
        if (name == "WWW-Authenticate" && out.challenge.empty()) out.challenge = value;
        if (name == "Retry-After") out.retry_after = value;
    }
    return out;
}

// NET.STA of every miniSEED record of a body (fixed header: station at
// bytes 8-12, network at 18-19; the record length from blockette 1000,
// found along the chain of blockettes that starts at bytes 46-47).
std::set<std::string> stations_in(const std::string& body) {
    std::set<std::string> found;
    std::size_t at = 0;
    // At least 64 bytes must be left, which covers the header fields and the offset at bytes 46-47
    // read below. A shorter rest ends the loop and is reported by the size check after it.
    while (at + 64 <= body.size()) {
        const auto word = [&](std::size_t i) {
            // Two bytes, high one first: 0x03 0xE8 gives 1000. The casts to uint8_t keep a byte
            // above 0x7F from being taken as negative.
            return static_cast<std::size_t>(static_cast<uint8_t>(body[at + i]) << 8 | static_cast<uint8_t>(body[at + i + 1]));
        };
        std::size_t blockette = word(46), length = 0;
        // The chain is followed with limits, so that a damaged record cannot send the test astray:
        // at most 8 steps, no offset inside the 48-byte fixed header (the 0 that ends a chain
        // falls out here too), and no blockette beyond the first 256 bytes or the end of the body.
        for (int hops = 0; hops < 8 && blockette >= 48 && blockette + 8 <= 256 && at + blockette + 8 <= body.size();
             ++hops) {
            if (word(blockette) == 1000) {
                // Byte 6 of blockette 1000 holds the record length as a power of two: 9 means 512
                // bytes.
                length = std::size_t{1} << static_cast<uint8_t>(body[at + blockette + 6]);
                break;
            }
            // Bytes 2-3 of a blockette give the offset of the next one, counted from the start of
            // the record.
            blockette = word(blockette + 2);
        }
        EXPECT_GE(length, std::size_t{128}) << "no blockette 1000 in the record at " << at;
        // A length of 0 would leave `at` where it is and the loop would never end, so the walk
        // stops after the failure has been noted.
        if (length < 128) break;
        std::string station = body.substr(at + 8, 5), network = body.substr(at + 18, 2);
        // Station codes are padded with spaces to five characters: "ALP  " becomes "ALP". If the
        // field is all spaces, find_last_not_of gives npos, npos + 1 is 0, and the whole text is
        // erased.
        station.erase(station.find_last_not_of(' ') + 1);
        found.insert(network + "." + station);
        at += length;
    }
    // This catches a tail too short for a record and also a last record that claims more bytes
    // than are left, since `at` then ends beyond the size.
    EXPECT_EQ(at, body.size()) << "the body is not whole records";
    return found;
}

// Gives the text between the quotes of name="...", or an empty string if the parameter is not
// there. The 2 steps over the equals sign and the opening quote. A parameter written without
// quotes, such as stale=true, is not found this way.
std::string value_of(const std::string& challenge, const std::string& name) {
    const std::size_t at = challenge.find(name + "=\"");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 2;
    return challenge.substr(start, challenge.find('"', start) - start);
}

// Two servers over one index of the same recordings: `routes` with BRE restricted and a login for
// ann, and `unlocked` without either, whose answers serve as the reference. The holder, inventory,
// restriction and guard are declared before the routes that were given them, so they are destroyed
// after them.
struct CAMPAIGN {
    vesk::testing::TEMP_FOLDER folder;
    std::unique_ptr<INDEX_HOLDER> holder;
    STATION_INVENTORY inventory;
    HTDIGEST_USERS users;
    RESTRICTION restriction;
    std::unique_ptr<DIGEST_GUARD> guard;
    std::unique_ptr<SERVE_ROUTES> routes;    // BRE restricted, ann may log in
    std::unique_ptr<SERVE_ROUTES> unlocked;  // nothing restricted: what a login must give
    std::vector<std::string> log;
    std::mutex log_mutex;

    CAMPAIGN() {
        const std::string root = folder.path().string();
        scan::testing::write_recording(root, "ALP.001", scan::testing::minutes_from(t0_ns, 3, 600, 0x03));
        // BRE starts one minute later than ALP, so the two stations differ in time as well as in
        // name.
        scan::testing::write_recording(root, "BRE.001", scan::testing::minutes_from(t0_ns + minute_ns, 3, 600, 0x03));
        INDEX_OPTIONS options;
        options.paths = {root};
        holder = std::make_unique<INDEX_HOLDER>(options);
        std::string error;
        // A line of an htdigest file is user:realm:hash, the hash being MD5 of
        // "user:realm:password". The realm "vesk" must be the one digest_answer uses, or no login
        // would succeed.
        EXPECT_TRUE(users.read("ann:vesk:" + hex_text(md5("ann:vesk:secret one")) + "\n", "users", error)) << error;
        EXPECT_TRUE(restriction.add_pattern("XX.BRE", error)) << error;
        guard = std::make_unique<DIGEST_GUARD>(users, DIGEST_SETTINGS{}, DIGEST_GUARD::random_secret());
        SERVE_SETTINGS settings;
        settings.max_samples = 1000000;
        // `unlocked` is made before the restriction, the logins and the log are put into the
        // settings; moved further down, it would be handed the same restriction as `routes`, and
        // the reference would lose BRE.
        unlocked = std::make_unique<SERVE_ROUTES>(*holder, inventory, settings);
        settings.restriction = &restriction;
        settings.logins = guard.get();
        // Lines may come from whichever thread answers a request, so the list is changed under
        // log_mutex, and the tests that read it take the same lock.
        settings.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(log_mutex);
            log.push_back(line);
        };
        routes = std::make_unique<SERVE_ROUTES>(*holder, inventory, settings);
    }
};

// Built at the first call and shared by the tests that use it. The guard's memory of used nonces
// and failed logins, and the log, therefore carry over from one test to the next, which is why
// tests that provoke refusals use peer addresses of their own.
CAMPAIGN& campaign() {
    static CAMPAIGN made;
    return made;
}

// Splits a target as a server would: "/a?x=1" gives the path "/a" and the query "x=1", and without
// a question mark the whole target is the path. The target itself is kept unsplit because the
// digest is computed over it.
HTTP_REQUEST request_of(const std::string& method, const std::string& target, const std::string& body = "",
                        const std::string& peer = "127.0.0.1") {
    HTTP_REQUEST request;
    request.method = method;
    request.target = target;
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) request.query = target.substr(question + 1);
    request.body = body;
    request.host = "localhost";
    request.peer = peer;
    return request;
}

// A client's answer to `challenge` for `request`, as RFC 7616 makes it.
std::string digest_answer(const std::string& challenge, const HTTP_REQUEST& request, const std::string& user,
                          const std::string& password, const std::string& nc = "00000001") {
    // The nonce comes from the server's challenge, which ties the answer to it. The client's own
    // nonce, 4a5b, is fixed, so the same arguments give the same header each time.
    const std::string nonce = value_of(challenge, "nonce");
    const std::string ha1 = hex_text(md5(user + ":vesk:" + password));
    // Method and target are hashed, but the body is not: with qop=auth the digest does not cover
    // it. A login made for one query string is thus of no use for another.
    const std::string ha2 = hex_text(md5(request.method + ":" + request.target));
    const std::string response = hex_text(md5(ha1 + ":" + nonce + ":" + nc + ":4a5b:auth:" + ha2));
    return "Digest username=\"" + user + "\", realm=\"vesk\", nonce=\"" + nonce + "\", uri=\"" + request.target +
           "\", algorithm=MD5, response=\"" + response + "\", qop=auth, nc=" + nc + ", cnonce=\"4a5b\"";
}

TEST(RestrictedRoutes, QueryNeverHoldsARestrictedSample) {
    CAMPAIGN& c = campaign();
    // The reference comes from the server without restrictions, asked for ALP alone. Equal bytes
    // then show that BRE was left out and also that nothing of ALP was lost or reordered.
    const std::string open_alone = taken(c.unlocked->answer(request_of(
                                             "GET", std::string("/fdsnws/dataselect/1/query?net=XX&sta=ALP&") + window)))
                                       .body;
    // An empty reference would make the comparisons below worthless, so the test stops unless it
    // holds records of ALP and of no other station.
    ASSERT_EQ(stations_in(open_alone), (std::set<std::string>{"XX.ALP"}));
    struct CASE {
        const char* name;
        const char* method;
        std::string target_or_body;
        // 204 and 404 are the two ways to say that there is no data. A selection of BRE alone gets
        // the same status as one that matches nothing, with nodata=404 choosing the second.
        int status;  // 200: ALP's records, byte for byte
    };
    const std::string w = window, pw = post_window;
    const std::vector<CASE> cases = {
        {"every station", "GET", "net=XX&sta=*&" + w, 200},
        {"no station code", "GET", "net=XX&" + w, 200},
        {"no code at all", "GET", w, 200},
        {"a list", "GET", "net=XX&sta=ALP,BRE&" + w, 200},
        {"a list with BRE first", "GET", "sta=BRE,ALP&" + w, 200},
        {"a wildcard", "GET", "sta=?R?,A*&" + w, 200},
        {"long names", "GET", "network=XX&station=*&location=--&channel=*&" + w, 200},
        {"the restricted station alone", "GET", "net=XX&sta=BRE&" + w, 204},
        {"its letters in lower case", "GET", "net=xx&sta=bre&" + w, 204},
        {"a wildcard matching it alone", "GET", "sta=B*&" + w, 204},
        {"alone, nodata=404", "GET", "sta=BRE&nodata=404&" + w, 404},
        {"POST of both", "POST", "XX ALP -- * " + pw + "\nXX BRE -- * " + pw + "\n", 200},
        {"POST of every station", "POST", "XX * * * " + pw + "\n", 200},
        {"POST of both on one line", "POST", "XX ALP,BRE -- * " + pw + "\n", 200},
        {"POST of the restricted station", "POST", "XX BRE -- * " + pw + "\n", 204},
        {"POST of it with quality=M", "POST", "quality=M\nXX BRE -- * " + pw + "\n", 204},
    };
    for (const CASE& k : cases) {
        const bool post = std::string(k.method) == "POST";
        // For a GET the text of the case is the query string, for a POST it is the body; the path
        // stays the same.
        const HTTP_REQUEST request =
            post ? request_of("POST", "/fdsnws/dataselect/1/query", k.target_or_body)
                 : request_of("GET", "/fdsnws/dataselect/1/query?" + k.target_or_body);
        const ANSWER answer = taken(c.routes->answer(request));
        EXPECT_EQ(answer.status, k.status) << k.name << ": " << answer.body.substr(0, 200);
        if (k.status != 200) continue;
        EXPECT_EQ(stations_in(answer.body), (std::set<std::string>{"XX.ALP"})) << k.name;
        // The bodies are compared inside EXPECT_TRUE so that a failure does not print whole binary
        // records, as EXPECT_EQ would.
        EXPECT_TRUE(answer.body == open_alone) << k.name << ": other bytes than ALP's alone";
    }
}

TEST(RestrictedRoutes, QueryauthNeedsARightLogin) {
    CAMPAIGN& c = campaign();
    const std::string both_get = std::string("/fdsnws/dataselect/1/queryauth?net=XX&sta=*&") + window;
    const std::string post_body = std::string("XX ALP -- * ") + post_window + "\nXX BRE -- * " + post_window + "\n";
    // The reference is the plain query of the server without restrictions: after a login,
    // queryauth must give exactly what an open server gives for the same selection.
    const std::string expected_get =
        taken(c.unlocked->answer(request_of("GET", std::string("/fdsnws/dataselect/1/query?net=XX&sta=*&") + window)))
            .body;
    const std::string expected_post =
        taken(c.unlocked->answer(request_of("POST", "/fdsnws/dataselect/1/query", post_body))).body;
    // Both stations must be in the reference; if BRE were missing from it, an answer without the
    // restricted data would pass as right.
    ASSERT_EQ(stations_in(expected_get), (std::set<std::string>{"XX.ALP", "XX.BRE"}));

    struct CASE {
        const char* name;
        const char* method;
        const char* peer;  // each refusal from its own address, so that none is slowed by another
        // The Authorization of the request from the challenge of the first
        // (empty: none sent).
        std::string (*authorization)(const std::string& challenge, const HTTP_REQUEST& request);
        int status;
        // Expected just for the expired nonce: stale=true tells a client that it may try again
        // with the new nonce without asking the user for the password.
        bool stale = false;
    };
    const std::vector<CASE> cases = {
        {"the right user", "GET", "127.0.0.1",
         [](const std::string& ch, const HTTP_REQUEST& r) { return digest_answer(ch, r, "ann", "secret one"); }, 200},
        {"the right user, POST", "POST", "127.0.0.1",
         [](const std::string& ch, const HTTP_REQUEST& r) { return digest_answer(ch, r, "ann", "secret one"); }, 200},
        {"a wrong password", "GET", "192.0.2.1",
         [](const std::string& ch, const HTTP_REQUEST& r) { return digest_answer(ch, r, "ann", "secret two"); }, 401},
        {"an unknown user", "GET", "192.0.2.2",
         [](const std::string& ch, const HTTP_REQUEST& r) { return digest_answer(ch, r, "bob", "secret one"); }, 401},
        {"no credentials", "GET", "192.0.2.3", [](const std::string&, const HTTP_REQUEST&) { return std::string(); },
         401},
        {"an expired nonce", "GET", "192.0.2.4",
         [](const std::string& ch, const HTTP_REQUEST& r) {
             std::string old = ch;
             const std::string nonce = value_of(ch, "nonce");
             // The replacement is made by the server's own guard but for a fixed time in the past,
             // so its age is what is wrong with it. The guard is reached through campaign()
             // because a lambda stored as a plain function pointer cannot capture `c`.
             old.replace(old.find(nonce), nonce.size(), campaign().guard->make_nonce(1766361600));
             return digest_answer(old, r, "ann", "secret one");
         },
         401, true},
        {"a tampered response", "GET", "192.0.2.5",
         [](const std::string& ch, const HTTP_REQUEST& r) {
             std::string h = digest_answer(ch, r, "ann", "secret one");
             // The 10 is the length of response=" and leads to the first digit of the hash. The
             // next line swaps that digit for one that is sure to differ: '0' becomes '1', and
             // anything else becomes '0'.
             const std::size_t at = h.find("response=\"") + 10;
             h[at] = h[at] == '0' ? '1' : '0';
             return h;
         },
         401},
        {"an answer for another selection", "GET", "192.0.2.6",
         [](const std::string& ch, const HTTP_REQUEST& r) {
             HTTP_REQUEST other = r;
             // The header is correct in itself, with its uri and its hash both made for the longer
             // target. It has to be refused because that target is not the one requested.
             other.target += "&cha=*";
             return digest_answer(ch, other, "ann", "secret one");
         },
         401},
    };
    for (const CASE& k : cases) {
        const bool post = std::string(k.method) == "POST";
        HTTP_REQUEST request = post ? request_of("POST", "/fdsnws/dataselect/1/queryauth", post_body, k.peer)
                                    : request_of("GET", both_get, "", k.peer);
        // The first request goes out without credentials to fetch the challenge; the second is the
        // same request with the answer to it added.
        const ANSWER first = taken(c.routes->answer(request));
        ASSERT_EQ(first.status, 401) << k.name << ": a request without a login";
        EXPECT_NE(first.challenge.find("Digest realm=\"vesk\""), std::string::npos) << k.name << ": " << first.challenge;
        EXPECT_NE(first.challenge.find("qop=\"auth\""), std::string::npos) << k.name;
        request.authorization = k.authorization(first.challenge, request);
        const ANSWER second = taken(c.routes->answer(request));
        EXPECT_EQ(second.status, k.status) << k.name << ": " << second.body.substr(0, 200);
        if (k.status == 200) {
            EXPECT_TRUE(second.body == (post ? expected_post : expected_get)) << k.name << ": other bytes";
            // The same request again is a replay.
            const ANSWER replayed = taken(c.routes->answer(request));
            // The accepted request has used up this nonce with the count 00000001, so the same
            // header must not work a second time, although its hash is still right.
            EXPECT_EQ(replayed.status, 401) << k.name << ": a replayed request";
        } else {
            // A refusal must bring a new challenge, or a client could not try again. Whether it
            // says stale is compared in both directions, so a wrong password reported as stale
            // fails too.
            EXPECT_NE(second.challenge.find("nonce=\""), std::string::npos) << k.name << ": no fresh challenge";
            EXPECT_EQ(second.challenge.find("stale=true") != std::string::npos, k.stale) << k.name;
            EXPECT_EQ(second.body.find("secret"), std::string::npos) << k.name;
        }
    }
    // The lock is held to the end of the test. A request sent to `routes` after this point could
    // log a line and would then wait for a mutex that this thread already holds.
    std::lock_guard<std::mutex> hold(c.log_mutex);
    // Both the right password and the wrong one contain "secret", so this one search finds either
    // of them in the log.
    for (const std::string& line : c.log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    const auto logged = [&c](const std::string& part) {
        for (const std::string& line : c.log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(logged("user \"ann\" from 192.0.2.1: wrong response")) << "the wrong password is not logged";
    EXPECT_TRUE(logged("user \"bob\" from 192.0.2.2: unknown user"));
}

TEST(RestrictedRoutes, FailedLoginsFromOneAddressAreSlowed) {
    CAMPAIGN& c = campaign();
    const std::string target = std::string("/fdsnws/dataselect/1/queryauth?sta=BRE&") + window;
    std::vector<int> statuses;
    std::string retry_after;
    // Each round fetches a challenge and answers it with another wrong password from the same
    // address. Just the status of the second request is kept, so the list has one entry for each
    // failed login.
    for (int i = 0; i < 12; ++i) {
        HTTP_REQUEST request = request_of("GET", target, "", "198.51.100.7");
        const ANSWER first = taken(c.routes->answer(request));
        request.authorization = digest_answer(first.challenge, request, "ann", "guess " + std::to_string(i));
        const ANSWER second = taken(c.routes->answer(request));
        statuses.push_back(second.status);
        if (second.status == 429) retry_after = second.retry_after;
    }
    // Round brackets make ten entries of 401; braces would make a list of the two numbers 10 and
    // 401. With the two 429 added, the twelve tries read as ten plain refusals followed by two
    // that are slowed.
    std::vector<int> expected(10, 401);
    expected.insert(expected.end(), {429, 429});
    EXPECT_EQ(statuses, expected);
    EXPECT_FALSE(retry_after.empty());
    // Another address still logs in.
    HTTP_REQUEST request = request_of("GET", target, "", "198.51.100.8");
    // The right password is used from an address without failures. It must succeed at once, which
    // shows that the failures are counted by address and not by user, since the guesses were made
    // for ann as well.
    request.authorization = digest_answer(taken(c.routes->answer(request)).challenge, request, "ann", "secret one");
    EXPECT_EQ(taken(c.routes->answer(request)).status, 200);
}

TEST(RestrictedRoutes, StationAndAvailabilityMarkTheRestrictedChannels) {
    CAMPAIGN& c = campaign();
    struct CASE {
        const char* name;
        std::string target;
        // Pieces of text that the answer must contain and must not contain.
        std::vector<std::string> holds, lacks;
    };
    // The defaults differ between the services: the station service lists BRE unless
    // includerestricted=false is given, while the availability extent leaves it out unless asked
    // for. With BRE left out, the station answer still says "partial", so a reader can tell that
    // something is withheld.
    const std::vector<CASE> cases = {
        {"station, level=channel", "/fdsnws/station/1/query?level=channel",
         {"<Network code=\"XX\" startDate=", "restrictedStatus=\"partial\"", "<Station code=\"BRE\"",
          "<Station code=\"ALP\""},
         {}},
        {"station, includerestricted=false", "/fdsnws/station/1/query?level=channel&includerestricted=false",
         {"<Station code=\"ALP\"", "restrictedStatus=\"partial\""},
         {"<Station code=\"BRE\"", "\"closed\""}},
        {"station text, includerestricted=false", "/fdsnws/station/1/query?format=text&includerestricted=false",
         {"XX|ALP|"},
         {"XX|BRE|"}},
        {"extent, includerestricted=true", "/fdsnws/availability/1/extent?includerestricted=true",
         {"XX BRE", "RESTRICTED", "OPEN"},
         {}},
        {"extent by default", "/fdsnws/availability/1/extent", {"XX ALP", "OPEN"}, {"XX BRE", "RESTRICTED"}},
        {"extent json", "/fdsnws/availability/1/extent?includerestricted=true&format=json",
         {"\"restriction\":\"RESTRICTED\"", "\"station\":\"BRE\""},
         {}},
        {"availability query", "/fdsnws/availability/1/query?includerestricted=true", {"XX BRE", "XX ALP"}, {}},
    };
    for (const CASE& k : cases) {
        const ANSWER answer = taken(c.routes->answer(request_of("GET", k.target)));
        EXPECT_EQ(answer.status, 200) << k.name;
        for (const std::string& part : k.holds)
            EXPECT_NE(answer.body.find(part), std::string::npos) << k.name << ": no " << part << "\n" << answer.body;
        for (const std::string& part : k.lacks)
            EXPECT_EQ(answer.body.find(part), std::string::npos) << k.name << ": " << part << "\n" << answer.body;
    }
    // Every channel element of BRE says closed, every one of ALP open.
    const std::string xml = taken(c.routes->answer(request_of("GET", "/fdsnws/station/1/query?level=channel"))).body;
    const std::size_t alp = xml.find("<Station code=\"ALP\""), bre = xml.find("<Station code=\"BRE\"");
    ASSERT_NE(alp, std::string::npos);
    ASSERT_NE(bre, std::string::npos);
    // The order matters for the ranges below: the text from `alp` to `bre` is taken as ALP's
    // element, and the rest as BRE's.
    ASSERT_LT(alp, bre);
    // Collects the restrictedStatus of the channel elements that start within the range. A
    // multiset keeps equal values apart, so two open channels are not mistaken for one.
    const auto statuses = [&xml](std::size_t from, std::size_t to) {
        std::multiset<std::string> found;
        // find gives npos when no channel is left. As npos is the largest value of its type, at <
        // to is then false and the loop ends, also when `to` itself is npos.
        for (std::size_t at = xml.find("<Channel ", from); at < to; at = xml.find("<Channel ", at + 1)) {
            // The 18 is the length of restrictedStatus=" and leads to the first character of the
            // value.
            const std::size_t s = xml.find("restrictedStatus=\"", at) + 18;
            found.insert(xml.substr(s, xml.find('"', s) - s));
        }
        return found;
    };
    EXPECT_EQ(statuses(alp, bre), (std::multiset<std::string>{"open", "open"}));
    EXPECT_EQ(statuses(bre, std::string::npos), (std::multiset<std::string>{"closed", "closed"}));
    EXPECT_NE(xml.find("<Station code=\"BRE\" startDate=\"", bre), std::string::npos);
    // The first 200 characters from the station's tag are searched, so that the mark is found near
    // the station's own start and not on one of its channels far below.
    EXPECT_NE(xml.substr(bre, 200).find("restrictedStatus=\"closed\""), std::string::npos) << xml.substr(bre, 200);
    // A server without restrictions says so of nothing.
    const std::string open_xml =
        taken(c.unlocked->answer(request_of("GET", "/fdsnws/station/1/query?level=channel"))).body;
    EXPECT_EQ(open_xml.find("closed"), std::string::npos);
    EXPECT_EQ(open_xml.find("partial"), std::string::npos);
}

TEST(RestrictedRoutes, ThePageAsksForALoginBeforeRestrictedData) {
    CAMPAIGN& c = campaign();
    const ANSWER stations = taken(c.routes->answer(request_of("GET", "/vesk/1/stations")));
    ASSERT_EQ(stations.status, 200);
    const std::size_t bre = stations.body.find("\"station\":\"BRE\"");
    const std::size_t alp = stations.body.find("\"station\":\"ALP\"");
    ASSERT_NE(bre, std::string::npos);
    ASSERT_NE(alp, std::string::npos);
    // ALP's entry is taken to reach as far as BRE's name if BRE comes later, and to the end of the
    // body otherwise. The mark of BRE must not fall into this part.
    const std::string alp_part = stations.body.substr(alp, bre > alp ? bre - alp : std::string::npos);
    EXPECT_EQ(alp_part.find("\"restricted\""), std::string::npos) << "ALP is marked restricted";
    EXPECT_NE(stations.body.find("\"restricted\":true"), std::string::npos) << "BRE is not marked";

    struct CASE {
        const char* name;
        std::string target;
        int without, with;  // the status without a login and with one
    };
    // One restricted station in a selection is enough for a 401: the envelope of every station is
    // refused as a whole, unlike dataselect's query, which leaves BRE out without a word.
    const std::vector<CASE> cases = {
        {"BRE's envelope", "/vesk/1/envelope?sta=BRE&columns=20", 401, 200},
                {"BRE's samples", "/vesk/1/samples?sta=BRE&cha=*1&start=2025-12-22T00:01:00&end=2025-12-22T00:01:10", 401,
         200},
        {"BRE's spectrum", "/vesk/1/spectrum?sta=BRE&cha=*1", 401, 200},
        {"BRE's convert line", "/vesk/1/convert?sta=BRE", 401, 200},
        {"every station's envelope", "/vesk/1/envelope?columns=20", 401, 200},
        {"ALP's envelope", "/vesk/1/envelope?sta=ALP&columns=20", 200, 200},
        {"ALP's convert line", "/vesk/1/convert?sta=ALP", 200, 200},
    };
    for (const CASE& k : cases) {
        HTTP_REQUEST request = request_of("GET", k.target);
        const ANSWER without = taken(c.routes->answer(request));
        EXPECT_EQ(without.status, k.without) << k.name << ": " << without.body.substr(0, 200);
        // The login follows a refusal and uses the challenge that came with it; requests that are
        // open to anyone end with the status check above.
        if (without.status == 401) {
            EXPECT_NE(without.challenge.find("Digest realm=\"vesk\""), std::string::npos) << k.name;
            EXPECT_NE(without.body.find("XX.BRE is restricted"), std::string::npos) << k.name << ": " << without.body;
            // An envelope answer would name its columns, so the absence of the word shows that no
            // such data came along with the refusal.
            EXPECT_EQ(without.body.find("\"columns\""), std::string::npos) << k.name;
            request.authorization = digest_answer(without.challenge, request, "ann", "secret one");
            const ANSWER with = taken(c.routes->answer(request));
            EXPECT_EQ(with.status, k.with) << k.name << " with a login: " << with.body.substr(0, 200);
        }
    }
}

TEST(Restriction, PatternsOfChannels) {
    struct CASE {
        const char* pattern;
        const char* error;  // a part of it; empty: taken
        std::vector<std::string> closed, open;  // NET.STA.LOC.CHA
    };
    // The accepted patterns show the rules: codes left out at the end match anything, "--" stands
    // for the empty location, small letters count as capitals, and ? is exactly one character, so
    // HH? takes HH1 but not HHZZ.
    const std::vector<CASE> cases = {
        {"XX.BRE", "", {"XX.BRE..HH1", "XX.BRE.00.HHZ"}, {"XX.ALP..HH1", "YY.BRE..HH1"}},
        {"XX.BRE.--.HH?", "", {"XX.BRE..HH1"}, {"XX.BRE.00.HH1", "XX.BRE..HHZZ", "XX.BRE..BH1"}},
        {"xx.b*.*.*1", "", {"XX.BRE..HH1", "XX.BIG.00.BH1"}, {"XX.BRE..HH2", "XX.ALP..HH1"}},
        {"*", "", {"XX.ALP..HH1", "ZZ.Q..A"}, {}},
        {"XX.BRE.00.HH1.X", "at most four", {}, {}},
        {"XX..", "a code is empty", {}, {}},
        {"XX.BR/E", "'/' is neither", {}, {}},
        {"XXX.BRE", "too long", {}, {}},
        {"XX.TOOLONG", "too long", {}, {}},
    };
    // Cuts a name at its dots and keeps empty pieces: "XX.BRE..HH1" gives "XX", "BRE", "" and
    // "HH1". The names in the table have three dots, so codes[0] to codes[3] exist.
    const auto split = [](const std::string& text) {
        std::vector<std::string> codes;
        std::size_t start = 0, dot;
        while ((dot = text.find('.', start)) != std::string::npos) {
            codes.push_back(text.substr(start, dot - start));
            start = dot + 1;
        }
        codes.push_back(text.substr(start));
        return codes;
    };
    for (const CASE& k : cases) {
        RESTRICTION restriction;
        std::string error;
        const bool taken = restriction.add_pattern(k.pattern, error);
        EXPECT_EQ(taken, std::string(k.error).empty()) << k.pattern << ": " << error;
        if (!taken) {
            EXPECT_NE(error.find(k.error), std::string::npos) << k.pattern << ": " << error;
            // A refused pattern must leave nothing behind; half of it kept would restrict channels
            // that nobody named.
            EXPECT_FALSE(restriction.any());
            continue;
        }
        for (const std::string& name : k.closed) {
            const auto codes = split(name);
            EXPECT_TRUE(restriction.closed(codes[0], codes[1], codes[2], codes[3])) << k.pattern << " " << name;
        }
        for (const std::string& name : k.open) {
            const auto codes = split(name);
            EXPECT_FALSE(restriction.closed(codes[0], codes[1], codes[2], codes[3])) << k.pattern << " " << name;
        }
    }
    // The station metadata's closed channels count as well.
    RESTRICTION restriction;
    EXPECT_FALSE(restriction.any());
    // Here the channels are chosen by a function of network, station, location and channel. It
    // takes one channel of ALP, so the checks below show that any() becomes true without a pattern
    // and that the station's other channel stays open.
    restriction.add_closed([](const std::string&, const std::string& station, const std::string&,
                              const std::string& channel) { return station == "ALP" && channel == "HH2"; });
    EXPECT_TRUE(restriction.any());
    EXPECT_TRUE(restriction.closed("XX", "ALP", "", "HH2"));
    EXPECT_FALSE(restriction.closed("XX", "ALP", "", "HH1"));
}

}  // namespace
}  // namespace vesk::serve
