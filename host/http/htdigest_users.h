// The users who may log in, from a file in Apache's htdigest form: one
// `user:realm:HA1` a line, HA1 being the lowercase hex MD5 of
// `user:realm:password` as `htdigest` writes it. A line whose HA1 has 64
// hex digits is the SHA-256 of the same text, for clients that answer the
// SHA-256 challenge (htdigest cannot write it; `printf '%s' user:realm:pw |
// sha256sum` does). Blank lines and lines starting with # are skipped. All
// lines name one realm: the realm the server asks logins for. No password
// is ever held, only these hashes.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace vesk::serve {

enum class DIGEST_ALGORITHM { md5, sha256 };

class HTDIGEST_USERS {
public:
    // False with `error` naming the file and line when it cannot be read or
    // a line is not of the form.
    bool load(const std::string& path, std::string& error);
    // The same from the file's text (`name` says where it came from).
    bool read(const std::string& text, const std::string& name, std::string& error);

    const std::string& realm() const { return realm_; }
    std::size_t users() const;
    bool any_sha256() const;
    // The user's HA1 for `algorithm`, empty when there is none.
    std::string ha1(const std::string& user, DIGEST_ALGORITHM algorithm) const;

private:
    std::string realm_;
    std::map<std::pair<std::string, DIGEST_ALGORITHM>, std::string> hashes_;
};

}  // namespace vesk::serve
