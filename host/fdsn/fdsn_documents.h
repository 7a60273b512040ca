// The fixed documents of the three FDSN services: the plain-text error
// document every refusal carries, the /version text, and the
// application.wadl from which clients (ObsPy above all) learn which
// parameters a service takes.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::serve {

enum class FDSN_SERVICE { dataselect, station, availability };

// "/fdsnws/dataselect/1": where a service answers, below the server's root.
std::string service_path(FDSN_SERVICE service);

// What /version answers: three integers, FDSN major and minor version of the
// service, then this implementation's number (clients read it with int()).
std::string service_version(FDSN_SERVICE service);

// The usual HTTP reason phrase of a status ("Bad Request" for 400).
const char* status_reason(int status);

// The FDSN error document: "Error 400: Bad Request", the detail, where the
// usage is documented, the request, when it came in and the service's
// version, each part after a blank line.
std::string error_document(int status, const std::string& detail, const std::string& request_url,
                           const std::string& documentation_url, int64_t now_us, const std::string& service_version);

// The server's limits, which a WADL documents so that clients can size
// their requests before they are refused with 413.
struct WADL_LIMITS {
    int64_t dataselect_samples = 0;  // samples one dataselect request may select; 0: no limit
    int64_t post_body_bytes = 0;     // the largest POST body taken; 0: not said
};

// The application.wadl of a service: its query resource (and extent for
// availability) with a GET method listing every parameter it takes, under
// its long name and with the type, default and options clients read, a POST
// method, and the version and application.wadl resources.
std::string wadl(FDSN_SERVICE service, const WADL_LIMITS& limits);

}  // namespace vesk::serve
