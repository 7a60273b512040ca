// Reading an htdigest file.
#include "htdigest_users.h"

#include <fstream>
#include <set>
#include <sstream>

namespace vesk::serve {

namespace {

// Loads user:realm:HA1 lines into a map keyed by user and algorithm, and answers lookups from it.
// load reads the whole file and hands its text to read, which replaces what was held and stops at
// the first bad line with a message naming it. The lines accepted before that one stay in the map,
// so the object is to be used only after true. The lookups do not change it.
bool lowercase_hex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

bool HTDIGEST_USERS::load(const std::string& path, std::string& error) {
    // Binary mode leaves line ends alone; read strips the carriage return itself.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "--users: " + path + " cannot be read";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return read(text.str(), path, error);
}

bool HTDIGEST_USERS::read(const std::string& text, const std::string& name, std::string& error) {
    realm_.clear();
    hashes_.clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines are counted too, so the number in a message matches the file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const std::string where = "--users: " + name + " line " + std::to_string(number);
        const std::size_t first = line.find(':');
        const std::size_t last = line.rfind(':');
        // Splitting at the first and last colon lets a realm contain colons: "ann:a:b:HASH" gives
        // the realm "a:b". A single colon or an empty user is refused.
        if (first == std::string::npos || first == last || first == 0) {
            error = where + ": not user:realm:HA1";
            return false;
        }
        const std::string user = line.substr(0, first);
        const std::string realm = line.substr(first + 1, last - first - 1);
        std::string hash = line.substr(last + 1);
        // Hashes are stored in lowercase because their text goes into further hashes, where letter
        // case counts.
        for (char& c : hash)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!lowercase_hex(hash) || (hash.size() != 32 && hash.size() != 64)) {
            error = where + ": the HA1 of " + user + " is neither 32 hex digits (MD5) nor 64 (SHA-256)";
            return false;
        }
        if (realm_.empty()) {
            realm_ = realm;
        } else if (realm != realm_) {
            error = where + ": realm \"" + realm + "\", but the lines before name \"" + realm_ +
                    "\"; one server asks for one realm";
            return false;
        }
        // The length alone decides the algorithm, so one user may have a line of each kind; a
        // repeated line of the same kind replaces the earlier one.
        hashes_[{user, hash.size() == 32 ? DIGEST_ALGORITHM::md5 : DIGEST_ALGORITHM::sha256}] = hash;
    }
    if (hashes_.empty()) {
        error = "--users: " + name + " holds no user";
        return false;
    }
    return true;
}

std::size_t HTDIGEST_USERS::users() const {
    // A set of names counts a user with both kinds of hash once.
    std::set<std::string> names;
    for (const auto& [key, hash] : hashes_) names.insert(key.first);
    return names.size();
}

bool HTDIGEST_USERS::any_sha256() const {
    for (const auto& [key, hash] : hashes_)
        if (key.second == DIGEST_ALGORITHM::sha256) return true;
    return false;
}

std::string HTDIGEST_USERS::ha1(const std::string& user, DIGEST_ALGORITHM algorithm) const {
    const auto found = hashes_.find({user, algorithm});
    // Empty text means no such entry; it cannot be a stored hash, since read accepts only 32 or 64
    // digits.
    return found == hashes_.end() ? std::string() : found->second;
}

}  // namespace vesk::serve
