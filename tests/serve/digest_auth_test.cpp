// Digest logins: the hashes against published vectors, the Authorization
// header parser, and the guard's decisions (right and wrong answers,
// unknown users, replays, expired and forged nonces, changed requests, the
// wait after repeated failures and the bounded tables) on a fixed secret
// and a clock the test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest_auth.h"
#include "digest_hashes.h"
#include "htdigest_users.h"

namespace vesk::serve {
namespace {

// Runs both hashes over the same messages and compares them as lowercase hex text. The guard's
// tests compute their client answers with these functions, so an error here would show up there as
// wrong logins.
TEST(DigestHashes, PublishedVectors) {
    struct CASE {
        std::string message;
        const char* md5;     // RFC 1321, appendix A.5
        const char* sha256;  // FIPS 180-4 examples and common vectors
    };
    // The lengths exercise the padding of the 64-byte blocks that both hashes work on. The 56-byte
    // message leaves no room for the marker byte and the 8-byte length (56 + 1 + 8 = 65), so it
    // needs a second block. A million bytes fill exactly 15625 blocks, so the padding becomes a
    // block of its own.
    const std::vector<CASE> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"a", "0cc175b9c0f1b6a831c399e269772661", "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
         "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", "f371bc4a311f2b009eef952dd83ca80e2b60026c8e935592d0f9c308453c813e"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const CASE& c : cases) {
        // Only the first 20 characters and the size go into a failure's message, since one of the
        // messages is a million bytes long.
        const std::string shown = c.message.substr(0, 20) + " (" + std::to_string(c.message.size()) + " bytes)";
        EXPECT_EQ(hex_text(md5(c.message)), c.md5) << shown;
        EXPECT_EQ(hex_text(sha256(c.message)), c.sha256) << shown;
    }
}

// The keys of 4 and 20 bytes are shorter than SHA-256's 64-byte block and are padded with zeros to
// fill it. The last key, of 131 bytes, takes the other path.
TEST(DigestHashes, HmacSha256OfRfc4231) {
    struct CASE {
        std::string key, message;
        const char* mac;
    };
    const std::vector<CASE> cases = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        // A key longer than a block is hashed first.
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const CASE& c : cases) EXPECT_EQ(hex_text(hmac_sha256(c.key, c.message)), c.mac) << c.message;
}

// The unequal pairs differ in the last byte, in the first byte or only in length. A comparison
// that ended at the shorter string would call "abc" and "ab" the same, and "" the same as
// anything.
TEST(DigestHashes, SameSecretLooksAtEveryByte) {
    struct CASE {
        const char* a;
        const char* b;
        bool same;
    };
    for (const CASE& c : std::vector<CASE>{{"abc", "abc", true},
                                           {"abc", "abd", false},
                                           {"abc", "ab", false},
                                           {"", "", true},
                                           {"", "a", false},
                                           {"xbc", "abc", false}})
        EXPECT_EQ(same_secret(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// Each row pairs a header with what the parser must answer. Refusal concerns the shape of the
// list, not which fields it has: the accepted rows include headers without a nonce or a response,
// so judging missing fields is left to whoever uses the result.
TEST(DigestHeader, ParsesFieldsAndRefusesMalformedLists) {
    struct CASE {
        const char* name;
        std::string header;
        bool parsed;
        // Rows that are refused leave these three at their defaults, because the fields are
        // compared only after a successful parse.
        const char* username = "";
        const char* uri = "";
        const char* nc = "";
    };
    const std::vector<CASE> cases = {
        {"quoted and bare values", R"(Digest username="ann", realm="r", nonce="n", uri="/a?b=c&d", qop=auth, nc=00000001, cnonce="x", response="f")",
         true, "ann", "/a?b=c&d", "00000001"},
        {"scheme in any case, no spaces", R"(dIgEsT username="b",uri="/",nc=00000002)", true, "b", "/", "00000002"},
        {"escapes in quotes", R"(Digest username="a\"b\\c", uri="/x")", true, "a\"b\\c", "/x"},
        {"a comma inside quotes", R"(Digest username="a,b", uri="/")", true, "a,b", "/"},
        {"unknown parameters skipped", R"(Digest foo=bar, username="u", uri="/")", true, "u", "/"},
        {"empty list elements", R"(Digest , username="u",, uri="/" ,)", true, "u", "/"},
        {"another scheme", R"(Basic dXNlcjpwYXNz)", false},
        {"no parameters", "Digest ", false},
        {"scheme alone", "Digest", false},
        {"a parameter twice", R"(Digest username="a", username="b")", false},
        {"an unclosed quote", R"(Digest username="a)", false},
        {"an escape at the end", "Digest username=\"a\\", false},
        {"no equals sign", R"(Digest username "a")", false},
        {"two parameters without a comma", R"(Digest username="a" uri="/")", false},
        {"an empty value", R"(Digest username=, uri="/")", false},
        {"sixty-five parameters", [] {
             std::string h = "Digest ";
             // The names p0 to p64 all differ, and unknown names and a trailing comma are both
             // accepted in rows above, so only the number of parameters can be what refuses this
             // header.
             for (int i = 0; i < 65; ++i) h += "p" + std::to_string(i) + "=1, ";
             return h;
         }(),
         false},
    };
    for (const CASE& c : cases) {
        // Made anew for each case, so a field left over from the row before can't satisfy a
        // comparison.
        DIGEST_FIELDS fields;
        // An assertion rather than an expectation: a wrong answer ends the test here, before
        // fields that may not have been filled are compared.
        ASSERT_EQ(parse_digest_authorization(c.header, fields), c.parsed) << c.name;
        if (!c.parsed) continue;
        EXPECT_EQ(fields.username, c.username) << c.name;
        EXPECT_EQ(fields.uri, c.uri) << c.name;
        EXPECT_EQ(fields.nc, c.nc) << c.name;
    }
}

// First checks which texts are read and what the error says about the others, then looks closely
// at the values kept from a single line. The errors name the line, and for two realms it is the
// second line that is at fault: one file serves one realm.
TEST(HtdigestUsers, ReadsLinesAndRefusesOthers) {
    struct CASE {
        const char* name;
        const char* text;
        const char* error;  // a part of the error; empty: it reads
    };
    const std::vector<CASE> cases = {
        {"htdigest's lines", "ann:vesk:1bba5aa5d3b8cc1c1ec6eb0e8c9f0fa8\n# a comment\n\nbob:vesk:0123456789ABCDEF0123456789abcdef\n", ""},
        {"a SHA-256 line", "ann:vesk:" "7f2a9f2cc9e4c28b1a0a8e3d6a1e2e3c7f2a9f2cc9e4c28b1a0a8e3d6a1e2e3c\n", ""},
        {"two realms", "ann:vesk:1bba5aa5d3b8cc1c1ec6eb0e8c9f0fa8\nbob:other:1bba5aa5d3b8cc1c1ec6eb0e8c9f0fa8\n", "line 2: realm"},
        {"a password in the clear", "ann:vesk:secret\n", "line 1: the HA1 of ann"},
        {"a short hash", "ann:vesk:1bba5aa5\n", "neither 32"},
        {"no realm", "ann:1bba5aa5d3b8cc1c1ec6eb0e8c9f0fa8\n", "not user:realm:HA1"},
        {"no user", ":vesk:1bba5aa5d3b8cc1c1ec6eb0e8c9f0fa8\n", "not user:realm:HA1"},
        {"nobody", "# nobody yet\n", "holds no user"},
    };
    for (const CASE& c : cases) {
        HTDIGEST_USERS users;
        std::string error;
        const bool read = users.read(c.text, "users.txt", error);
        // An empty expected error stands for success, so this one comparison covers both kinds of
        // row. The error's text is looked at only when reading failed.
        EXPECT_EQ(read, std::string(c.error).empty()) << c.name << ": " << error;
        if (!read) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        }
    }
    HTDIGEST_USERS users;
    std::string error;
    // Upper-case hex and a Windows line end in one line. The carriage return must not count as
    // part of the hash, and the hash must come back in lower case: it goes as text into the next
    // hash, where "1B" and "1b" would give different responses.
    ASSERT_TRUE(users.read("ann:vesk:1BBA5AA5D3B8CC1C1EC6EB0E8C9F0FA8\r\n", "users.txt", error));
    EXPECT_EQ(users.realm(), "vesk");
    EXPECT_EQ(users.ha1("ann", DIGEST_ALGORITHM::md5), "1bba5aa5d3b8cc1c1ec6eb0e8c9f0fa8");
    // A missing hash is answered with an empty string, both for a known user without this
    // algorithm and, below, for an unknown user. Callers have to treat empty as no login, not as a
    // hash to compute with.
    EXPECT_EQ(users.ha1("ann", DIGEST_ALGORITHM::sha256), "");
    EXPECT_EQ(users.ha1("bob", DIGEST_ALGORITHM::md5), "");
    EXPECT_FALSE(users.any_sha256());
}

// A client's answer to a challenge, as RFC 7616 section 3.4.1 makes it.
std::string answer(DIGEST_ALGORITHM algorithm, const std::string& user, const std::string& realm,
                   const std::string& password, const std::string& method, const std::string& uri,
                   const std::string& nonce, const std::string& nc, const std::string& cnonce) {
    // Gives each hash as lowercase hex, because the outer hash takes the two inner ones as text
    // and not as raw digest bytes.
    const auto h = [algorithm](const std::string& text) {
        return algorithm == DIGEST_ALGORITHM::md5 ? hex_text(md5(text)) : hex_text(sha256(text));
    };
    // In the order of the standard: HA1 from the user, realm and password, then the nonce, count,
    // client nonce and qop, then HA2 from the method and address. The qop is fixed to auth here,
    // so a header carrying this answer must say qop=auth and repeat the same nonce, nc and cnonce.
    return h(h(user + ":" + realm + ":" + password) + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" +
             h(method + ":" + uri));
}

// Ties answer() itself to a published result. The guard's tests rely on it as their client, and
// without this check the client and the guard could agree on the same mistake.
TEST(DigestResponse, TheExampleOfRfc7616) {
    // Section 3.9.1: the same request answered with SHA-256 and with MD5.
    const std::string nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
    const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    EXPECT_EQ(answer(DIGEST_ALGORITHM::md5, "Mufasa", "http-auth@example.org", "Circle of Life", "GET",
                     "/dir/index.html", nonce, "00000001", cnonce),
              "8ca523f5e9506fed4657c9700eebdbec");
    EXPECT_EQ(answer(DIGEST_ALGORITHM::sha256, "Mufasa", "http-auth@example.org", "Circle of Life", "GET",
                     "/dir/index.html", nonce, "00000001", cnonce),
              "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
}

// The clock of the guard's tests, in seconds. The guard is handed the time with every call, so no
// test here sleeps or depends on when it runs.
constexpr int64_t t0 = 1766361600;

// The users that the guard's tests log in as. ann has a hash for each algorithm, on two lines with
// the same name and realm that differ in the length of the hash (32 or 64 digits); bob has only
// MD5. Tests declare it ahead of the guard, so it is destroyed after the guard.
struct LOGINS {
    HTDIGEST_USERS users;
    LOGINS() {
        std::string error;
        const std::string md5_line = "ann:vesk:" + hex_text(md5("ann:vesk:pw1"));
        const std::string sha_line = "ann:vesk:" + hex_text(sha256("ann:vesk:pw1"));
        const std::string bob_line = "bob:vesk:" + hex_text(md5("bob:vesk:pw2"));
        // An expectation because gtest's fatal assertions contain a return with a value and can't
        // be used in a constructor. A failure here is reported, but the test goes on with whatever
        // was read.
        EXPECT_TRUE(users.read(md5_line + "\n" + sha_line + "\n" + bob_line + "\n", "users", error)) << error;
    }
};

// The nonce of a challenge header.
std::string nonce_of(const std::string& challenge) {
    // The 7 skips the text nonce=" itself. In a challenge where that text starts at offset 10, the
    // value starts at 17 and runs up to the next quote. The challenge must contain the field,
    // since its absence isn't checked.
    const std::size_t at = challenge.find("nonce=\"") + 7;
    return challenge.substr(at, challenge.find('"', at) - at);
}

// Puts an Authorization header together without checking that its parts agree, which lets a test
// send a response that doesn't fit the rest. The realm and the cnonce are fixed, so a response
// meant to be right has to be computed with vesk and c0ffee. Names go in unescaped and must hold
// no quote or backslash.
std::string header(const std::string& user, const std::string& response, const std::string& nonce,
                   const std::string& uri, const std::string& nc, const char* algorithm = "MD5") {
    return "Digest username=\"" + user + "\", realm=\"vesk\", nonce=\"" + nonce + "\", uri=\"" + uri +
           "\", algorithm=" + algorithm + ", response=\"" + response + "\", qop=auth, nc=" + nc +
           ", cnonce=\"c0ffee\"";
}

TEST(DigestGuard, ChallengesOfferMd5FirstAndSha256WhenAUserHasIt) {
    LOGINS logins;
    DIGEST_GUARD guard(logins.users, {}, "secret");
    const auto headers = guard.challenge(t0, false);
    // Two challenges, since ann has a SHA-256 hash; MD5 comes first.
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].first, "WWW-Authenticate");
    // rfind with position 0 can match only at the start, so this asks whether the header begins
    // with the text. The order of the parameters up to the nonce is therefore part of what is
    // tested.
    EXPECT_EQ(headers[0].second.rfind("Digest realm=\"vesk\", qop=\"auth\", algorithm=MD5, nonce=\"", 0), 0u)
        << headers[0].second;
    EXPECT_NE(headers[1].second.find("algorithm=SHA-256"), std::string::npos);
    EXPECT_EQ(headers[0].second.find("stale"), std::string::npos);
    // stale=true tells a client that only its nonce was too old, so it can answer again with the
    // same password instead of asking the person for it.
    EXPECT_NE(guard.challenge(t0, true)[0].second.find(", stale=true"), std::string::npos);
    // Both nonces were made in the same call and for the same second, so the time alone can't be
    // what sets them apart.
    EXPECT_NE(nonce_of(headers[0].second), nonce_of(headers[1].second)) << "every nonce is new";
}

// Every row gets a fresh guard and a fresh nonce, builds a header from them and states the
// verdict. Most of the refused rows change a single thing and keep the rest consistent, so that
// the reason shows which check caught it.
TEST(DigestGuard, DecidesEachLogin) {
    const std::string uri = "/fdsnws/dataselect/1/queryauth?net=XX";
    struct CASE {
        const char* name;
        // Made from a fresh nonce of the guard at t0; `at` is when it comes.
        std::string (*authorization)(const std::string& nonce, const std::string& uri);
        int64_t at;
        LOGIN verdict;
        const char* reason = "";  // a part of the reason
    };
    const std::vector<CASE> cases = {
        {"the right password", [](const std::string& n, const std::string& u) {
             return header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001");
         }, t0 + 10, LOGIN::accepted},
        {"SHA-256", [](const std::string& n, const std::string& u) {
             return header("ann", answer(DIGEST_ALGORITHM::sha256, "ann", "vesk", "pw1", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001", "SHA-256");
         }, t0 + 10, LOGIN::accepted},
        {"SHA-256 of a user with MD5 only", [](const std::string& n, const std::string& u) {
             // bob's password is right, but he has no hash for this algorithm, so he counts as
             // unknown rather than falling back to MD5.
             return header("bob", answer(DIGEST_ALGORITHM::sha256, "bob", "vesk", "pw2", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001", "SHA-256");
         }, t0 + 10, LOGIN::refused, "unknown user"},
        {"a wrong password", [](const std::string& n, const std::string& u) {
             // pw2 is a real password, but bob's: a response has to fit the user it names.
             return header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw2", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001");
         }, t0 + 10, LOGIN::refused, "wrong response"},
        {"an unknown user", [](const std::string& n, const std::string& u) {
             return header("eve", answer(DIGEST_ALGORITHM::md5, "eve", "vesk", "pw1", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001");
         }, t0 + 10, LOGIN::refused, "unknown user"},
        {"no credentials", [](const std::string&, const std::string&) { return std::string(); }, t0 + 10, LOGIN::absent},
        {"an expired nonce", [](const std::string& n, const std::string& u) {
             // The answer itself is right and only the nonce's age is wrong, which gives stale
             // instead of refused.
             return header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001");
         }, t0 + 301, LOGIN::stale},
        {"an expired nonce with a wrong password", [](const std::string& n, const std::string& u) {
             // Refused and not stale, although the nonce has expired here too: the response is
             // judged even for an old nonce, and only someone who knows the password is told that
             // it was just the age.
             return header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "bad", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001");
         }, t0 + 301, LOGIN::refused, "wrong response"},
        {"a nonce from the future", [](const std::string& n, const std::string& u) {
             // The guard's clock stands 5 s before the nonce was made, as after a clock set back.
             // A right answer is then stale, so the client can go on with a new nonce.
             return header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001");
         }, t0 - 5, LOGIN::stale},
        {"a forged nonce (its time changed)", [](const std::string& n, const std::string& u) {
             std::string forged = n;
             // Swaps the character for one that is sure to differ: '0' becomes '1' and anything
             // else becomes '0'. The response is then computed over the changed nonce and fits it,
             // so only the guard's check of its own nonces can refuse this login.
             forged[15] = forged[15] == '0' ? '1' : '0';
             return header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", u, forged, "00000001", "c0ffee"), forged, u, "00000001");
         }, t0 + 10, LOGIN::refused, "did not make"},
        {"a tampered response", [](const std::string& n, const std::string& u) {
             std::string response = answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", u, n, "00000001", "c0ffee");
             // Always a change: 'a' becomes 'b' and any other digit becomes 'a'.
             response[0] = response[0] == 'a' ? 'b' : 'a';
             return header("ann", response, n, u, "00000001");
         }, t0 + 10, LOGIN::refused, "wrong response"},
        {"an answer for another address", [](const std::string& n, const std::string& u) {
             // The header and its response agree on the other address, so the hash is right. What
             // refuses it is the comparison with the address actually asked for, without which an
             // answer for one query would open another.
             const std::string other = u + "&sta=BRE";
             return header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", other, n, "00000001", "c0ffee"), n, other, "00000001");
         }, t0 + 10, LOGIN::refused, "another address"},
        {"an answer for another method", [](const std::string& n, const std::string& u) {
             // The method is no field of the header and exists only inside the hash. The guard
             // computes with GET, the method it is told, so this shows up as a wrong response and
             // not under a reason of its own.
             return header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "POST", u, n, "00000001", "c0ffee"), n, u, "00000001");
         }, t0 + 10, LOGIN::refused, "wrong response"},
        {"another realm", [](const std::string& n, const std::string& u) {
             std::string h = header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001");
             // 12 is the length of realm="vesk" with its quotes. The response was still computed
             // for vesk, so only the field in the header is wrong.
             return h.replace(h.find("realm=\"vesk\""), 12, "realm=\"vesl\"");
         }, t0 + 10, LOGIN::refused, "another realm"},
        {"no qop", [](const std::string& n, const std::string& u) {
             std::string h = header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001");
             return h.replace(h.find("qop=auth"), 8, "qop=none");
         }, t0 + 10, LOGIN::refused, "qop=auth"},
        {"a nonce count of zero", [](const std::string& n, const std::string& u) {
             // The zero count is used in the response as well, so the hash fits. Counts start at
             // 1.
             return header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", u, n, "00000000", "c0ffee"), n, u, "00000000");
         }, t0 + 10, LOGIN::refused, "nonce count"},
        {"MD5-sess", [](const std::string& n, const std::string& u) {
             // The response is plain MD5; the algorithm's name alone is enough for a refusal.
             return header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", u, n, "00000001", "c0ffee"), n, u, "00000001", "MD5-sess");
         }, t0 + 10, LOGIN::refused, "not offered"},
        {"Basic", [](const std::string&, const std::string&) { return std::string("Basic YW5uOnB3MQ=="); }, t0 + 10,
         LOGIN::refused, "not a Digest"},
    };
    LOGINS logins;
    for (const CASE& c : cases) {
        DIGEST_GUARD guard(logins.users, {}, "secret");
        // The nonce comes from the MD5 challenge for the SHA-256 rows too, and one of those is
        // accepted: a nonce isn't bound to the algorithm it was offered with.
        const std::string nonce = nonce_of(guard.challenge(t0, false)[0].second);
        const LOGIN_RESULT result = guard.check("GET", uri, c.authorization(nonce, uri), "192.0.2.1", c.at);
        EXPECT_EQ(static_cast<int>(result.verdict), static_cast<int>(c.verdict)) << c.name << ": " << result.reason;
        // A row without a reason has an empty text here, which is found in any string, so such a
        // row accepts whatever the guard says.
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.name << ": " << result.reason;
        // Both stored passwords begin with pw, so one search covers them.
        EXPECT_EQ(result.reason.find("pw"), std::string::npos) << c.name << ": the reason tells a password";
    }
}

TEST(DigestGuard, NonceCountsMustGrow) {
    LOGINS logins;
    DIGEST_GUARD guard(logins.users, {}, "secret");
    const std::string uri = "/q";
    const std::string nonce = guard.make_nonce(t0);
    // Computes a new, right response for every count, so that a refusal can only come from the
    // count itself.
    const auto use = [&](const char* nc) {
        return guard.check("GET", uri, header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", uri,
                                                             nonce, nc, "c0ffee"),
                                              nonce, uri, nc),
                           "192.0.2.1", t0 + 1)
            .verdict;
    };
    struct STEP {
        const char* nc;
        LOGIN verdict;
    };
    // The counts are hex. After 4a (74) the count 0c (12) is 62 back and still accepted because it
    // was not seen, so the guard remembers single counts below the highest and not just the
    // highest. After 100 (256) the count 49 (73) is 183 back and refused although it was never
    // used: what can't be told from a replay counts as one.
    for (const STEP& step : std::vector<STEP>{{"00000001", LOGIN::accepted},
                                              {"00000001", LOGIN::refused},  // the same request again
                                              {"00000002", LOGIN::accepted},
                                              {"0000000a", LOGIN::accepted},
                                              // requests sent side by side arrive out of order
                                              {"00000009", LOGIN::accepted},
                                              {"00000009", LOGIN::refused},  // and each is taken once
                                              {"0000000a", LOGIN::refused},
                                              {"0000000b", LOGIN::accepted},
                                              {"0000004a", LOGIN::accepted},
                                              {"0000000c", LOGIN::accepted},  // 62 back, never seen
                                              {"0000000b", LOGIN::refused},  // 63 back, seen
                                              {"0000000a", LOGIN::refused},  // 64 back: too old to tell
                                              {"00000100", LOGIN::accepted},
                                              {"00000049", LOGIN::refused}})
        EXPECT_EQ(static_cast<int>(use(step.nc)), static_cast<int>(step.verdict)) << step.nc;
}

// When the table is full a nonce has to leave it, and with it goes the record of its counts. The
// guard must not take such a nonce for an unused one, or its first request could be sent a second
// time.
TEST(DigestGuard, ANonceLeftOutOfAFullTableIsStaleNotReplayable) {
    LOGINS logins;
    DIGEST_SETTINGS settings;
    settings.tracked_nonces = 3;
    DIGEST_GUARD guard(logins.users, settings, "secret");
    const std::string uri = "/q";
    // The count is always 1, so a second use of a nonce is always a repeat of its first request.
    const auto use = [&](const std::string& nonce, int64_t at) {
        return guard.check("GET", uri, header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", uri,
                                                             nonce, "00000001", "c0ffee"),
                                              nonce, uri, "00000001"),
                           "192.0.2.1", at)
            .verdict;
    };
    std::vector<std::string> nonces;
    // Made a second apart and used in the same order, so the first is the oldest by its making as
    // well as by its use. With room for three, the fourth login is the one that pushes it out.
    for (int i = 0; i < 4; ++i) nonces.push_back(guard.make_nonce(t0 + i));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int>(use(nonces[i], t0 + 10)), static_cast<int>(LOGIN::accepted)) << i;
    // The first was pushed out: its first request again is stale, not accepted.
    EXPECT_EQ(static_cast<int>(use(nonces[0], t0 + 10)), static_cast<int>(LOGIN::stale));
    // The others are still tracked: a replay is refused.
    EXPECT_EQ(static_cast<int>(use(nonces[3], t0 + 10)), static_cast<int>(LOGIN::refused));
}

// Plays one sequence of logins against a single guard, where each step depends on the failures
// before it. Steps can't be reordered or removed without working out the later times again.
TEST(DigestGuard, AnAddressThatFailsOftenWaitsLongerAndLonger) {
    LOGINS logins;
    DIGEST_SETTINGS settings;
    settings.free_failures = 3;
    settings.longest_wait_s = 8;
    // Room for two addresses, so that the last steps can push the first one out.
    settings.tracked_addresses = 2;
    DIGEST_GUARD guard(logins.users, settings, "secret");
    const std::string uri = "/q";
    const auto login = [&](const char* password, const std::string& address, int64_t at, const char* nc) {
        // A new nonce for every attempt, made at the attempt's own time, so that no step is stale
        // or a replay and the verdicts come from the password and the waiting alone.
        const std::string nonce = guard.make_nonce(at);
        return guard.check("GET", uri, header("ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", password, "GET", uri,
                                                             nonce, nc, "c0ffee"),
                                              nonce, uri, nc),
                           address, at);
    };
    struct STEP {
        const char* password;
        const char* address;
        int64_t at;
        LOGIN verdict;
        int64_t retry_after_s = 0;
    };
    // After a failure at second f with a wait of w, the next login is looked at from f + w + 1.
    // The fourth failure, at +2, waits 2 s: at +3 there are 2 s left and at +5 the password is
    // looked at again. The fifth waits 4 s, until +10, and the sixth 8 s, until +19. The seventh
    // would double to 16 but stays at 8, until +28. Logins turned away while waiting don't
    // lengthen the wait.
    const std::vector<STEP> steps = {
        {"bad", "192.0.2.1", t0, LOGIN::refused},
        {"bad", "192.0.2.1", t0, LOGIN::refused},
        {"bad", "192.0.2.1", t0, LOGIN::refused},     // the third: from now on it waits 1 s, then 2, 4, 8, 8
        {"pw1", "192.0.2.1", t0, LOGIN::waiting, 2},  // even the right password is not looked at
        {"pw1", "192.0.2.2", t0, LOGIN::accepted},    // another address is not slowed
        {"pw1", "192.0.2.1", t0 + 1, LOGIN::waiting, 1},  // a whole second after the failure's second
        {"bad", "192.0.2.1", t0 + 2, LOGIN::refused},
        {"bad", "192.0.2.1", t0 + 3, LOGIN::waiting, 2},
        {"bad", "192.0.2.1", t0 + 5, LOGIN::refused},
        {"bad", "192.0.2.1", t0 + 7, LOGIN::waiting, 3},
        {"bad", "192.0.2.1", t0 + 10, LOGIN::refused},
        {"bad", "192.0.2.1", t0 + 19, LOGIN::refused},  // at most 8 s
        {"pw1", "192.0.2.1", t0 + 25, LOGIN::waiting, 3},
        {"pw1", "192.0.2.1", t0 + 28, LOGIN::accepted},
        // Two more addresses fail: the table keeps two, the oldest leaves.
        {"bad", "192.0.2.3", t0 + 29, LOGIN::refused},
        {"bad", "192.0.2.4", t0 + 30, LOGIN::refused},
        {"bad", "192.0.2.1", t0 + 30, LOGIN::refused},   // its first failure again
        {"pw1", "192.0.2.1", t0 + 30, LOGIN::accepted},  // had it been kept, its eighth: a wait
    };
    int n = 0;
    for (const STEP& step : steps) {
        // The remainder keeps the count to one digit from 1 to 9, so nc is always eight characters
        // and never zero. n also goes up here, which is why the messages below number the steps
        // from 1.
        const std::string nc = "0000000" + std::to_string(1 + n++ % 9);
        const LOGIN_RESULT result = login(step.password, step.address, step.at, nc.c_str());
        EXPECT_EQ(static_cast<int>(result.verdict), static_cast<int>(step.verdict))
            << "step " << n << " (" << step.address << " at +" << step.at - t0 << "): " << result.reason;
        // The remaining wait is compared only where the guard asks for one; other steps leave it
        // at 0 and don't check it.
        if (step.verdict == LOGIN::waiting) {
            EXPECT_EQ(result.retry_after_s, step.retry_after_s) << "step " << n;
        }
    }
}

// Two guards know the same users and differ only in their secret, so whatever one accepts and the
// other refuses comes down to that secret.
TEST(DigestGuard, SecretsFromTheSystemDiffer) {
    const std::string a = DIGEST_GUARD::random_secret(), b = DIGEST_GUARD::random_secret();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    LOGINS logins;
    DIGEST_GUARD first(logins.users, {}, a), second(logins.users, {}, b);
    // A nonce of one server is not one of another's (or of itself after a restart).
    const std::string uri = "/q";
    const std::string nonce = first.make_nonce(t0);
    const std::string authorization = header(
        "ann", answer(DIGEST_ALGORITHM::md5, "ann", "vesk", "pw1", "GET", uri, nonce, "00000001", "c0ffee"), nonce, uri,
        "00000001");
    // The very same header is refused by one guard and then accepted by the other, which shows
    // that its response is right. The verdict is refused and not stale, because to the second
    // guard this is a nonce it did not make.
    EXPECT_EQ(static_cast<int>(second.check("GET", uri, authorization, "192.0.2.1", t0).verdict),
              static_cast<int>(LOGIN::refused));
    EXPECT_EQ(static_cast<int>(first.check("GET", uri, authorization, "192.0.2.1", t0).verdict),
              static_cast<int>(LOGIN::accepted));
}

}  // namespace
}  // namespace vesk::serve
