// The routes of vesk serve.
#include "serve_routes.h"

#include <chrono>
#include <memory>

#include "availability_answer.h"
#include "channel_ground_scale.h"
#include "fdsn_documents.h"
#include "fdsn_query.h"
#include "station_answer.h"
#include "page_api.h"
#include "qc_responses.h"
#include "page_assets.h"

namespace vesk::serve {

namespace {

constexpr const char* plain_text = "text/plain; charset=utf-8";
constexpr const char* miniseed = "application/vnd.fdsn.mseed";

// Wall-clock microseconds since the Unix epoch. The login code wants whole seconds and divides by
// 1000000, so 1500000 becomes 1.
int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The service a path belongs to, for its error documents.
FDSN_SERVICE service_of(const std::string& path) {
    // rfind with a start of 0 can match only at the front, so this is a prefix test that does not
    // search the rest of the path. Any path that fits neither prefix, "/" included, counts as
    // dataselect.
    if (path.rfind("/fdsnws/station/", 0) == 0) return FDSN_SERVICE::station;
    if (path.rfind("/fdsnws/availability/", 0) == 0) return FDSN_SERVICE::availability;
    return FDSN_SERVICE::dataselect;
}

// These words are used both in messages and to build the folder paths that answer() compares with,
// so they must stay equal to the names in the literal query paths there.
const char* service_name(FDSN_SERVICE service) {
    switch (service) {
        case FDSN_SERVICE::station: return "station";
        case FDSN_SERVICE::availability: return "availability";
        default: return "dataselect";
    }
}

// The body is taken by value and moved into the answer, so a caller that passes it with std::move
// hands over a large document without a copy.
HTTP_ANSWER text_answer(int status, const std::string& content_type, std::string body) {
    HTTP_ANSWER answer;
    answer.status = status;
    answer.content_type = content_type;
    answer.body = std::move(body);
    return answer;
}

// What a service's folder says to a person who opens it.
std::string service_help(FDSN_SERVICE service) {
    const std::string name = service_name(service);
    std::string text = "fdsnws-" + name + " " + service_version(service) + " of vesk serve\n\n";
    text += "query              /fdsnws/" + name + "/1/query (GET and POST)\n";
    // queryauth and extent exist for one service each, so their lines are conditional; a path
    // added to answer() needs its line here as well.
    if (service == FDSN_SERVICE::dataselect)
        text += "queryauth          /fdsnws/dataselect/1/queryauth (GET and POST): restricted channels too, "
                "after an HTTP Digest login\n";
    if (service == FDSN_SERVICE::availability) text += "extent             /fdsnws/availability/1/extent (GET and POST)\n";
    text += "version            /fdsnws/" + name + "/1/version\n";
    text += "application.wadl   /fdsnws/" + name + "/1/application.wadl: every parameter and the limits\n";
    return text;
}

}  // namespace

// The index holder and the inventory are kept as references, and the settings carry plain pointers
// to the metadata, the restriction and the logins. All of them must outlive this object.
SERVE_ROUTES::SERVE_ROUTES(const INDEX_HOLDER& index, const STATION_INVENTORY& inventory, SERVE_SETTINGS settings)
    : index_(index), inventory_(inventory), settings_(std::move(settings)) {}

void SERVE_ROUTES::add_cors(HTTP_ANSWER& answer) const {
    // The configured origin is sent as it stands, without a look at the request's own Origin
    // header. A value other than "*" also adds Vary, so that a cache keeps answers for different
    // origins apart.
    if (settings_.cors_origin.empty()) return;
    answer.headers.push_back({"Access-Control-Allow-Origin", settings_.cors_origin});
    if (settings_.cors_origin != "*") answer.headers.push_back({"Vary", "Origin"});
}

HTTP_ANSWER SERVE_ROUTES::error(int status, const std::string& detail, const HTTP_REQUEST& request) const {
    const FDSN_SERVICE service = service_of(request.path);
    // The document repeats the request's address under the host the client used, with localhost
    // standing in when the request named none.
    const std::string base = "http://" + (request.host.empty() ? std::string("localhost") : request.host);
    HTTP_ANSWER answer = text_answer(
        status, plain_text,
        error_document(status, detail, base + request.target,
                       base + "/fdsnws/" + service_name(service) + "/1/", now_us(), service_version(service)));
    // Errors carry the CORS header too; without it a browser would keep the status and the message
    // from a script of another origin.
    add_cors(answer);
    return answer;
}

HTTP_ANSWER SERVE_ROUTES::refusal(int status, const std::string& detail, const HTTP_REQUEST& request) const {
    HTTP_ANSWER answer = error(status, detail, request);
    // The client is told to wait 2 seconds before it tries again; other statuses go out just as
    // error() made them.
    if (status == 503) answer.headers.push_back({"Retry-After", "2"});
    return answer;
}

// The order of the tests matters: length, OPTIONS and method are settled first, so the handlers
// below see only GET, HEAD or, on the query paths, POST. Exact query paths come next, then the
// fixed service documents, the page's API, its assets, the root and at last the 404.
HTTP_ANSWER SERVE_ROUTES::answer(const HTTP_REQUEST& request) const {
    // A target of exactly the limit passes: with the default of 2000, 2000 bytes are taken and
    // 2001 get the 414. A POST's selection travels in the body and does not count here.
    if (request.target.size() > settings_.max_uri_bytes)
        return error(414, "the request's URI is " + std::to_string(request.target.size()) +
                              " bytes long; this server takes at most " + std::to_string(settings_.max_uri_bytes),
                     request);
    const std::string& path = request.path;
    // These five paths are the ones that take POST. The Allow headers and the method test below
    // both hang on this flag, so a new query path must be added here as well as to the dispatch.
    const bool query_path = path == "/fdsnws/dataselect/1/query" || path == "/fdsnws/dataselect/1/queryauth" ||
                            path == "/fdsnws/station/1/query" ||
                            path == "/fdsnws/availability/1/query" || path == "/fdsnws/availability/1/extent";
    // OPTIONS is answered for the root and for whatever lies under /fdsnws/, even a path that a
    // GET would find missing. Elsewhere it falls through to the 405.
    const bool known = query_path || path == "/" || path.rfind("/fdsnws/", 0) == 0;
    if (request.method == "OPTIONS" && known) {
        HTTP_ANSWER answer = text_answer(204, plain_text, "");
        answer.headers.push_back({"Allow", query_path ? "GET, HEAD, POST, OPTIONS" : "GET, HEAD, OPTIONS"});
        if (!settings_.cors_origin.empty()) {
            answer.headers.push_back({"Access-Control-Allow-Methods", "GET, HEAD, POST, OPTIONS"});
            // A browser asks before it sends an Authorization header to another origin, so the
            // header must be listed for a Digest login from such a page to get through.
            answer.headers.push_back({"Access-Control-Allow-Headers", "Content-Type, Accept, Authorization"});
        }
        add_cors(answer);
        return answer;
    }
    // HEAD follows the same route as GET, so its status and headers are worked out the same way.
    // Among the handlers here only dataselect() treats it differently.
    const bool reads = request.method == "GET" || request.method == "HEAD";
    if (!reads && !(query_path && request.method == "POST")) {
        HTTP_ANSWER answer = error(405, "the method " + request.method + " is not taken at " + path, request);
        // A 405 has to name the methods that are allowed; the list is the same one that OPTIONS
        // gives for the path.
        answer.headers.push_back({"Allow", query_path ? "GET, HEAD, POST, OPTIONS" : "GET, HEAD, OPTIONS"});
        return answer;
    }
    // The flag says whether a login is required: query never looks at one, while queryauth refuses
    // to go on without one.
    if (path == "/fdsnws/dataselect/1/query") return dataselect(request, false);
    if (path == "/fdsnws/dataselect/1/queryauth") return dataselect(request, true);
    if (path == "/fdsnws/station/1/query") return station(request);
    if (path == "/fdsnws/availability/1/query") return availability(request, false);
    if (path == "/fdsnws/availability/1/extent") return availability(request, true);
    for (const FDSN_SERVICE service : {FDSN_SERVICE::dataselect, FDSN_SERVICE::station, FDSN_SERVICE::availability}) {
        // The folder answers with and without its last slash: "/fdsnws/station/1" plus "/" equals
        // the folder. A path that fits none of the three documents moves on to the next service.
        const std::string folder = std::string("/fdsnws/") + service_name(service) + "/1/";
        HTTP_ANSWER answer;
        if (path == folder + "version") answer = text_answer(200, plain_text, service_version(service));
        else if (path == folder + "application.wadl")
            answer = text_answer(200, "application/xml", wadl(service, {settings_.max_samples, 1024 * 1024}));
        else if (path == folder || path + "/" == folder) answer = text_answer(200, plain_text, service_help(service));
        else continue;
        add_cors(answer);
        return answer;
    }
    if (path.rfind("/vesk/1/", 0) == 0) {
        PAGE_SETTINGS page;
        page.max_samples = settings_.max_samples;
        page.pack = settings_.producer.pack;
        page.jobs = settings_.producer.jobs;
        // The user's metadata, when given, is the sole source of the scale, and the inventory is
        // asked only without it. The lambda holds this, so it must not be called after the routes
        // are gone.
        page.ground_scale = [this](const std::string& network, const std::string& station, const std::string& location,
                                   const std::string& channel, int64_t time_us) {
            return settings_.metadata
                       ? channel_ground_scale(*settings_.metadata, network, station, location, channel, time_us)
                       : channel_ground_scale(inventory_, network, station, location, channel, time_us);
        };
        page.restriction = settings_.restriction;
        if (settings_.metadata) page.quality_responses = qc::metadata_responses(*settings_.metadata);
        // Restricted streams stay locked unless the request carries a login;
        // one that asks for them without gets the challenge its browser
        // answers by asking its user.
        LOGIN_RESULT login;
        // With no restricted channels no login is examined, so a stray Authorization header is
        // neither checked nor logged.
        if (settings_.restriction && settings_.restriction->any()) {
            login = login_of(request);
            // An address that must wait is turned away before the page's API runs, even if it asks
            // for open channels only.
            if (login.verdict == LOGIN::waiting) return login_refusal(login, request);
            if (login.verdict != LOGIN::accepted) page.locked = settings_.restriction;
        }
        HTTP_ANSWER answer;
        QUERY_ERROR refused;
        // Every outcome but a document, no data included, is sent from refused, so answer_page_api
        // must fill in its status and message in those cases.
        if (answer_page_api(*index_.current(), page, request, answer, refused) != OUTCOME::document) {
            if (refused.status == 401 && settings_.logins) {
                // login_refusal() supplies the status and the challenge headers; only the body is
                // replaced, so that the reader sees the API's own reason.
                HTTP_ANSWER challenged = login_refusal(login, request);
                challenged.body = error(401, refused.message, request).body;
                return challenged;
            }
            return error(refused.status, refused.message, request);
        }
        add_cors(answer);
        return answer;
    }
    {
        HTTP_ANSWER answer;
        // Assets are tried after the service paths, so they cannot take one over, but before "/",
        // so the plain list below is sent only when no asset claims the root.
        if (page_asset(path, answer)) return answer;
    }
    if (path == "/") {
        std::string text = "vesk serve: recordings as FDSN web services\n\n";
        for (const FDSN_SERVICE service : {FDSN_SERVICE::dataselect, FDSN_SERVICE::station, FDSN_SERVICE::availability})
            text += std::string("/fdsnws/") + service_name(service) + "/1/\n";
        return text_answer(200, plain_text, text);
    }
    return error(404, "nothing is served at " + path, request);
}

LOGIN_RESULT SERVE_ROUTES::login_of(const HTTP_REQUEST& request) const {
    // Without a login guard the result is a default one. Callers rely on its verdict not being
    // accepted, which leads them to the 403 of login_refusal().
    if (!settings_.logins) return {};
    const int64_t now_s = now_us() / 1000000;
    LOGIN_RESULT login =
        settings_.logins->check(request.method, request.target, request.authorization, request.peer, now_s);
    // Only a refused login is logged; a stale nonce or an address that is still waiting leaves no
    // line.
    if (login.verdict == LOGIN::refused && settings_.log) {
        // What the client named is printed only as far as it is plain text.
        std::string user;
        for (const char c : login.user.substr(0, 64)) user.push_back(c >= ' ' && c <= '~' ? c : '?');
        settings_.log("login refused for user \"" + user + "\" from " +
                      (request.peer.empty() ? std::string("an unknown address") : request.peer) + ": " + login.reason);
    }
    return login;
}

HTTP_ANSWER SERVE_ROUTES::login_refusal(const LOGIN_RESULT& login, const HTTP_REQUEST& request) const {
    // This test must come first, because realm() and challenge() below are called through the same
    // pointer.
    if (!settings_.logins)
        return error(403, "this server takes no logins: it was started without --users", request);
    // A waiting address gets no challenge, since a new login would not help it yet; text and
    // header give the same number of seconds.
    if (login.verdict == LOGIN::waiting) {
        HTTP_ANSWER answer = error(429,
                                   "too many failed logins from this address; try again in " +
                                       std::to_string(login.retry_after_s) + " s",
                                   request);
        answer.headers.push_back({"Retry-After", std::to_string(login.retry_after_s)});
        return answer;
    }
    HTTP_ANSWER answer = error(401,
                               login.verdict == LOGIN::stale
                                   ? "the login's nonce has expired: answer the fresh challenge"
                                   : "log in (HTTP Digest, realm \"" + settings_.logins->realm() + "\") to read this",
                               request);
    // Marking the challenge as stale lets a Digest client repeat the login with the new nonce
    // without asking its user for the password again.
    for (auto& header : settings_.logins->challenge(now_us() / 1000000, login.verdict == LOGIN::stale))
        answer.headers.push_back(std::move(header));
    return answer;
}

HTTP_ANSWER SERVE_ROUTES::dataselect(const HTTP_REQUEST& request, bool login) const {
    // The login is settled before the query is parsed, so a client that is not logged in gets the
    // challenge and no parse errors.
    if (login) {
        const LOGIN_RESULT result = login_of(request);
        if (result.verdict != LOGIN::accepted) return login_refusal(result, request);
    }
    DATASELECT_QUERY query;
    QUERY_ERROR refused;
    const bool parsed = request.method == "POST" ? parse_dataselect_post(request.body, query, refused)
                                                 : parse_dataselect_get(request.query, query, refused);
    if (!parsed) return error(refused.status, refused.message, request);
    // This one snapshot serves both the plan and the producer. The shared pointer keeps it alive
    // while the answer streams, even if the holder moves on to a newer index.
    const std::shared_ptr<const SERVE_INDEX> index = index_.current();
    // query never holds a restricted sample; queryauth, past its login, holds all.
    const DATASELECT_PLAN plan = plan_dataselect(*index, query, login ? nullptr : settings_.restriction);
    // Used for an empty plan and for a plan that yields no records: 204, or 404 if the query asked
    // for that.
    const auto no_data = [&] {
        if (query.nodata.status == 404) return error(404, "no data match the selection", request);
        HTTP_ANSWER answer = text_answer(204, plain_text, "");
        add_cors(answer);
        return answer;
    };
    if (plan.samples == 0) return no_data();
    // A limit of 0 means no limit, and a selection of exactly the limit passes. The count comes
    // from the plan, so an oversized request is refused before any record is made.
    if (settings_.max_samples > 0 && plan.samples > settings_.max_samples)
        return error(413,
                     "the selection holds " + std::to_string(plan.samples) +
                         " samples, more than this server's limit of " + std::to_string(settings_.max_samples) +
                         " samples a request; split the request into smaller windows",
                     request);
    HTTP_ANSWER answer = text_answer(200, miniseed, "");
    answer.headers.push_back({"Content-Disposition", "attachment; filename=\"dataselect.mseed\""});
    add_cors(answer);
    // HEAD is answered from the plan alone, without building a producer.
    if (request.method == "HEAD") return answer;

    // The first records are made before the status is sent: a selection
    // whose files were cut away meanwhile still gets its no-data answer.
    auto producer = std::make_shared<DATASELECT_PRODUCER>(index, plan, settings_.producer);
    auto first = std::make_shared<std::string>();
    if (!producer->next(*first)) {
        // A false from next() has two meanings: if the producer is complete there was nothing to
        // send, otherwise it failed and the reason goes into the 500.
        if (producer->complete()) return no_data();
        return error(500, "the records could not be made: " + producer->failure(), request);
    }
    // The callbacks run after this function has returned, so each holds a share of the producer,
    // which lives until the last of them is gone.
    auto stream = std::make_shared<BODY_STREAM>();
    stream->next = [producer, first](std::string& chunk) {
        if (!first->empty()) {
            chunk.swap(*first);
            // After the swap *first holds whatever the caller's chunk held before. Without the
            // clear, the next call would send those bytes as if they were records.
            first->clear();
            return true;
        }
        return producer->next(chunk);
    };
    stream->complete = [producer] { return producer->complete(); };
    stream->cancel = [producer] { producer->cancel(); };
    answer.stream = stream;
    return answer;
}

// refused is read only for a refusal. The document's body is moved out, so the caller must not use
// it afterwards.
HTTP_ANSWER SERVE_ROUTES::outcome_answer(OUTCOME outcome, DOCUMENT& document, const QUERY_ERROR& refused,
                                         NODATA nodata, const char* nothing, const HTTP_REQUEST& request) const {
    if (outcome == OUTCOME::refused) return error(refused.status, refused.message, request);
    if (outcome == OUTCOME::no_data && nodata.status == 404) return error(404, nothing, request);
    HTTP_ANSWER answer = outcome == OUTCOME::no_data
                             ? text_answer(204, plain_text, "")
                             : text_answer(200, document.content_type, std::move(document.body));
    add_cors(answer);
    return answer;
}

HTTP_ANSWER SERVE_ROUTES::station(const HTTP_REQUEST& request) const {
    STATION_QUERY query;
    QUERY_ERROR refused;
    const bool parsed = request.method == "POST" ? parse_station_post(request.body, query, refused)
                                                 : parse_station_get(request.query, query, refused);
    if (!parsed) return error(refused.status, refused.message, request);
    DOCUMENT document;
    // The metadata decides which overload answers. The restriction is passed either way, as this
    // service has no login route that could lift it.
    const OUTCOME outcome =
        settings_.metadata ? answer_station(*index_.current(), *settings_.metadata, query, now_us(), document, refused,
                                            settings_.restriction)
                           : answer_station(*index_.current(), inventory_, query, now_us(), document, refused,
                                            settings_.restriction);
    return outcome_answer(outcome, document, refused, query.nodata, "no stations match the selection", request);
}

HTTP_ANSWER SERVE_ROUTES::availability(const HTTP_REQUEST& request, bool extent) const {
    AVAILABILITY_QUERY query;
    QUERY_ERROR refused;
    // The extent flag goes to the parser only; answer_availability() gets no flag of its own and
    // has to learn the kind of answer from the query.
    const bool parsed = request.method == "POST" ? parse_availability_post(request.body, extent, query, refused)
                                                 : parse_availability_get(request.query, extent, query, refused);
    if (!parsed) return error(refused.status, refused.message, request);
    DOCUMENT document;
    const OUTCOME outcome =
        answer_availability(*index_.current(), query, now_us(), document, refused, settings_.restriction);
    return outcome_answer(outcome, document, refused, query.nodata, "no data match the selection", request);
}

}  // namespace vesk::serve
