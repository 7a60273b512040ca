// What vesk serve answers at each path: the FDSN services (dataselect,
// station, availability) with their version and application.wadl, and a
// plain-text 404 for anything else. Every request is parsed into a query by
// one parser, and every answer is computed from that query and the index of
// the moment; everything that can fail is decided before the status line,
// so that a 200 promises whole records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "answer.h"
#include "dataselect_answer.h"
#include "digest_auth.h"
#include "http_server.h"
#include "restriction.h"
#include "serve_index.h"
#include "station_inventory.h"
#include "station_metadata.h"

namespace vesk::serve {

struct SERVE_SETTINGS {
    int64_t max_samples = 0;     // a dataselect selection holding more is refused with 413
    std::string cors_origin;     // empty: no CORS headers
    PRODUCER_OPTIONS producer;   // packing of dataselect answers
    std::size_t max_uri_bytes = 2000;
    // The user's station metadata (--stations), which the station service
    // merges with the recordings; none: the stations file alone.
    const metadata::STATION_METADATA* metadata = nullptr;
    // Restricted channels (none: every channel is open) and the logins that
    // read them through dataselect's queryauth and the page (none: nobody
    // can log in); failed logins are told to `log`, without any secret.
    const RESTRICTION* restriction = nullptr;
    DIGEST_GUARD* logins = nullptr;
    std::function<void(const std::string& line)> log;
};

class SERVE_ROUTES {
public:
    SERVE_ROUTES(const INDEX_HOLDER& index, const STATION_INVENTORY& inventory, SERVE_SETTINGS settings);

    HTTP_ANSWER answer(const HTTP_REQUEST& request) const;
    // The answers of the HTTP layer's own refusals (431, 413, 503...).
    HTTP_ANSWER refusal(int status, const std::string& detail, const HTTP_REQUEST& request) const;

private:
    HTTP_ANSWER dataselect(const HTTP_REQUEST& request, bool login) const;
    // The login a request carries, checked (failures logged).
    LOGIN_RESULT login_of(const HTTP_REQUEST& request) const;
    // 401 with a fresh challenge, 429 for an address that must wait, 403
    // when this server has no users.
    HTTP_ANSWER login_refusal(const LOGIN_RESULT& login, const HTTP_REQUEST& request) const;
    HTTP_ANSWER station(const HTTP_REQUEST& request) const;
    HTTP_ANSWER availability(const HTTP_REQUEST& request, bool extent) const;
    HTTP_ANSWER error(int status, const std::string& detail, const HTTP_REQUEST& request) const;
    // A computed answer as it goes out: the document, no data (204, or 404
    // saying `nothing` when asked) or the refusal.
    HTTP_ANSWER outcome_answer(OUTCOME outcome, DOCUMENT& document, const QUERY_ERROR& refused, NODATA nodata,
                               const char* nothing, const HTTP_REQUEST& request) const;
    void add_cors(HTTP_ANSWER& answer) const;

    const INDEX_HOLDER& index_;
    const STATION_INVENTORY& inventory_;
    SERVE_SETTINGS settings_;
};

}  // namespace vesk::serve
