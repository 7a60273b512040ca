// The services' fixed documents: error documents, versions and WADLs.
#include "fdsn_documents.h"

#include <vector>

#include "fdsn_time.h"

namespace vesk::serve {

namespace {

// One parameter as a WADL lists it. The types are those ObsPy's WADL reader
// maps to its own (date, string, double, long or int, boolean); boolean
// parameters carry no options, since a reader that converts each option by
// the type would read "false" as true.
struct WADL_PARAMETER {
    // The struct owns none of its texts: the pointers must outlive it, which the string literals
    // in the lists below do.
    const char* name;
    const char* type;
    const char* default_value;  // nullptr: none
    // Each entry becomes an option element of its own; an empty list writes none, which leaves the
    // values open.
    std::vector<const char*> options;
    const char* doc;
};

// One list serves both query and queryauth in wadl(), so a change here shows in both resources.
// Defaults are written as text whatever the type, as they go into an attribute.
std::vector<WADL_PARAMETER> dataselect_parameters() {
    return {
        {"starttime", "xs:date", nullptr, {}, "Samples at or after this time (UTC)."},
        {"endtime", "xs:date", nullptr, {}, "Samples at or before this time (UTC)."},
        {"network", "xs:string", nullptr, {}, "Network codes: a comma list, * and ? as wildcards."},
        {"station", "xs:string", nullptr, {}, "Station codes: a comma list, * and ? as wildcards."},
        {"location", "xs:string", nullptr, {}, "Location codes: a comma list, * and ? as wildcards, -- for the empty one."},
        {"channel", "xs:string", nullptr, {}, "Channel codes: a comma list, * and ? as wildcards."},
        {"quality", "xs:string", "B", {"D", "R", "Q", "M", "B"},
         "Data quality; every record written here carries quality D."},
        {"minimumlength", "xs:double", "0.0", {}, "Leaves out continuous segments shorter than this many seconds."},
        {"longestonly", "xs:boolean", "false", {}, "Only the longest continuous segment of each stream."},
        {"format", "xs:string", "miniseed", {"miniseed"}, "miniSEED 2 records."},
        {"nodata", "xs:int", "204", {"204", "404"}, "The status of an answer without data."},
    };
}

// The defaults of the box and of the circle's radii span the whole globe: -90 to 90, -180 to 180,
// and 0 to 180 degrees. A client that fills in the defaults therefore narrows nothing.
std::vector<WADL_PARAMETER> station_parameters() {
    return {
        {"starttime", "xs:date", nullptr, {}, "Epochs that end at or after this time (UTC)."},
        {"endtime", "xs:date", nullptr, {}, "Epochs that start at or before this time (UTC)."},
        {"startbefore", "xs:date", nullptr, {}, "Epochs that start before this time."},
        {"startafter", "xs:date", nullptr, {}, "Epochs that start after this time."},
        {"endbefore", "xs:date", nullptr, {}, "Epochs that end before this time."},
        {"endafter", "xs:date", nullptr, {}, "Epochs that end after this time."},
        {"network", "xs:string", nullptr, {}, "Network codes: a comma list, * and ? as wildcards."},
        {"station", "xs:string", nullptr, {}, "Station codes: a comma list, * and ? as wildcards."},
        {"location", "xs:string", nullptr, {}, "Location codes: a comma list, * and ? as wildcards, -- for the empty one."},
        {"channel", "xs:string", nullptr, {}, "Channel codes: a comma list, * and ? as wildcards."},
        {"minlatitude", "xs:double", "-90.0", {}, "Southern edge of a box, in degrees."},
        {"maxlatitude", "xs:double", "90.0", {}, "Northern edge of a box, in degrees."},
        {"minlongitude", "xs:double", "-180.0", {}, "Western edge of a box, in degrees."},
        {"maxlongitude", "xs:double", "180.0", {}, "Eastern edge of a box, in degrees."},
        {"latitude", "xs:double", "0.0", {}, "Latitude of the centre of a circle, in degrees."},
        {"longitude", "xs:double", "0.0", {}, "Longitude of the centre of a circle, in degrees."},
        {"minradius", "xs:double", "0.0", {}, "Inner radius of the circle, in degrees."},
        {"maxradius", "xs:double", "180.0", {}, "Outer radius of the circle, in degrees."},
        {"level", "xs:string", "station", {"network", "station", "channel", "response"}, "How deep the answer goes."},
        {"includerestricted", "xs:boolean", "true", {}, "false leaves restricted channels out."},
        {"includeavailability", "xs:boolean", "false", {}, "Taken, without effect."},
        {"updatedafter", "xs:date", nullptr, {}, "Only what was updated after this time."},
        {"matchtimeseries", "xs:boolean", "false", {}, "Only channels with samples in the window."},
        {"format", "xs:string", "xml", {"xml", "text"}, "StationXML or the FDSN text format."},
        {"nodata", "xs:int", "204", {"204", "404"}, "The status of an answer without data."},
    };
}

// /extent takes the parameters of /query except mergegaps and merge=overlap,
// and show without effect, since it always shows the latest update.
std::vector<WADL_PARAMETER> availability_parameters(bool extent) {
    // The parameters common to both methods come first, then those that differ, then the common
    // tail. write_parameters keeps this order, so it is also the order in the document.
    std::vector<WADL_PARAMETER> parameters = {
        {"network", "xs:string", nullptr, {}, "Network codes: a comma list, * and ? as wildcards."},
        {"station", "xs:string", nullptr, {}, "Station codes: a comma list, * and ? as wildcards."},
        {"location", "xs:string", nullptr, {}, "Location codes: a comma list, * and ? as wildcards, -- for the empty one."},
        {"channel", "xs:string", nullptr, {}, "Channel codes: a comma list, * and ? as wildcards."},
        {"starttime", "xs:date", nullptr, {}, "Spans are cut to their first sample at or after this time (UTC)."},
        {"endtime", "xs:date", nullptr, {}, "Spans are cut to their last sample at or before this time (UTC)."},
        {"quality", "xs:string", nullptr, {}, "A comma list of D, R, Q, M or *; every span here is of quality D."},
    };
    if (extent) {
        // No overlap among the options here, unlike in the branch below.
        parameters.push_back({"merge", "xs:string", nullptr, {"samplerate", "quality"},
                              "A comma list: rows not divided by sample rate, or by quality."});
        parameters.push_back({"show", "xs:string", nullptr, {"latestupdate"},
                              "Taken without effect: every row shows when its stream was last updated."});
        // Ordering by timespancount is offered for /extent alone, whose rows each sum up several
        // spans; a row of /query is a single span and has no count to sort by.
        parameters.push_back({"orderby", "xs:string", "nslc_time_quality_samplerate",
                              {"nslc_time_quality_samplerate", "timespancount", "timespancount_desc", "latestupdate",
                               "latestupdate_desc"},
                              "The order of the rows."});
    } else {
        parameters.push_back({"merge", "xs:string", nullptr, {"samplerate", "quality", "overlap"},
                              "A comma list: rows not divided by sample rate or by quality; overlapping spans joined."});
        // Without a default attribute, unlike minimumlength in dataselect_parameters, so the
        // document names no gap that would be joined when the parameter is absent.
        parameters.push_back({"mergegaps", "xs:double", nullptr, {},
                              "Joins spans separated by gaps of at most this many seconds."});
        parameters.push_back({"show", "xs:string", nullptr, {"latestupdate"}, "Adds when each stream was last updated."});
        parameters.push_back({"orderby", "xs:string", "nslc_time_quality_samplerate",
                              {"nslc_time_quality_samplerate", "latestupdate", "latestupdate_desc"},
                              "The order of the spans."});
    }
    parameters.push_back({"limit", "xs:long", nullptr, {}, extent ? "At most this many rows." : "At most this many spans."});
    // The default is false here but true in station_parameters: availability hides restricted
    // channels until asked, while the station service lists them until told not to.
    parameters.push_back({"includerestricted", "xs:boolean", "false", {}, "true lists restricted channels too."});
    parameters.push_back({"format", "xs:string", "text", {"text", "geocsv", "json", "request"},
                          "request: lines to POST to fdsnws-dataselect, which then returns exactly these spans."});
    parameters.push_back({"nodata", "xs:int", "204", {"204", "404"}, "The status of an answer without data."});
    return parameters;
}

// Makes a text fit for element content and for attributes in double quotes. Working character by
// character means that the ampersand which starts a replacement is never escaped a second time, as
// it could be with one replacement pass after another. Single quotes stay as they are, so the
// result must not be put in an attribute delimited by them.
std::string xml_text(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Appends to `out`, indented to sit inside the request element that write_query_resource has
// opened; the caller opens and closes that element.
void write_parameters(std::string& out, const std::vector<WADL_PARAMETER>& parameters) {
    for (const WADL_PARAMETER& parameter : parameters) {
        // Name and type go in unescaped, so they must stay free of XML's special characters;
        // defaults, docs and options pass through xml_text.
        out += "          <param name=\"" + std::string(parameter.name) + "\" style=\"query\" type=\"" +
               parameter.type + "\"";
        // nullptr leaves the attribute out altogether, which differs from an empty default.
        if (parameter.default_value) out += " default=\"" + xml_text(parameter.default_value) + "\"";
        out += ">\n            <doc>" + xml_text(parameter.doc) + "</doc>\n";
        for (const char* option : parameter.options)
            out += "            <option value=\"" + xml_text(option) + "\"/>\n";
        out += "          </param>\n";
    }
}

// The answers of a query method: its documents, no data, refusals (a
// method behind a login also 401 and 429).
void write_responses(std::string& out, const std::vector<const char*>& media_types, bool login) {
    out += "        <response status=\"200\">\n";
    // One representation for each format the method can answer in, all within the single 200
    // response.
    for (const char* media_type : media_types)
        out += "          <representation mediaType=\"" + std::string(media_type) + "\"/>\n";
    out += "        </response>\n";
    // Has no representation, because a 204 answer carries no body. With nodata=404 the same
    // outcome falls under the error statuses below instead.
    out += "        <response status=\"204\"/>\n";
    // WADL allows several statuses in one attribute, separated by spaces, so all refusals share
    // one response element and its plain text body.
    out += std::string("        <response status=\"") + (login ? "400 401 404 413 414 429 500 503" : "400 404 413 414 500 503") +
           "\">\n"
           "          <representation mediaType=\"text/plain\"/>\n"
           "        </response>\n";
}

// A resource answering GET with the parameters and POST with a body of
// key=value lines followed by selection lines.
void write_query_resource(std::string& out, const std::string& path, const std::vector<WADL_PARAMETER>& parameters,
                          const std::vector<const char*>& media_types, const std::string& limits_doc,
                          bool login = false) {
    // The path is written unescaped, here and in both method ids, so it must be plain text without
    // XML's special characters.
    out += "    <resource path=\"" + path + "\">\n";
    // The ids of a document must differ from each other, hence the suffix on the second method:
    // "query" for GET and "queryPOST" for POST. Two resources of one service therefore need
    // different paths.
    out += "      <method name=\"GET\" id=\"" + path + "\">\n";
    // An empty text leaves the element out rather than writing an empty one.
    if (!limits_doc.empty()) out += "        <doc title=\"Limits\">" + xml_text(limits_doc) + "</doc>\n";
    out += "        <request>\n";
    write_parameters(out, parameters);
    out += "        </request>\n";
    write_responses(out, media_types, login);
    out += "      </method>\n";
    out += "      <method name=\"POST\" id=\"" + path + "POST\">\n";
    // The body is described in words, since its lines are not query parameters and so cannot be
    // listed as param elements. The doc element stays open so that the limits can follow in it.
    out += "        <doc title=\"Selection by POST\">Parameters other than the codes and times as key=value lines, "
           "then one line per selection: NET STA LOC CHA STARTTIME ENDTIME, -- for the empty location.";
    if (!limits_doc.empty()) out += " " + xml_text(limits_doc);
    out += "</doc>\n";
    out += "        <request>\n          <representation mediaType=\"text/plain\"/>\n        </request>\n";
    write_responses(out, media_types, login);
    out += "      </method>\n";
    out += "    </resource>\n";
}

// "dataselect", "station", "availability": as in the services' paths.
const char* service_name(FDSN_SERVICE service) {
    // No default case, so that compilers which check enum switches can point here when a service
    // is added. The return after the switch is reached only by a value outside the enumeration.
    switch (service) {
    case FDSN_SERVICE::dataselect: return "dataselect";
    case FDSN_SERVICE::station: return "station";
    case FDSN_SERVICE::availability: return "availability";
    }
    return "";
}

}  // namespace

// For dataselect this gives "/fdsnws/dataselect/1", with no slash at the end. wadl() uses it as
// the base of the resources, to which "query" or "version" is relative.
std::string service_path(FDSN_SERVICE service) { return std::string("/fdsnws/") + service_name(service) + "/1"; }

// The full version; its first number is the one that ends service_path, so the two must change
// together.
std::string service_version(FDSN_SERVICE service) {
    switch (service) {
    case FDSN_SERVICE::dataselect: return "1.1.0";
    case FDSN_SERVICE::station: return "1.1.0";
    case FDSN_SERVICE::availability: return "1.0.0";
    }
    return "";
}

// Returns string literals, never nullptr, so callers may join the result to a text without a check
// and have nothing to free.
const char* status_reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    }
    // A code not listed still gets a phrase from its class: 418 gives "Client Error", 502 "Server
    // Error", and 302, outside both ranges, "Unknown Status".
    if (status >= 400 && status < 500) return "Client Error";
    if (status >= 500 && status < 600) return "Server Error";
    return "Unknown Status";
}

std::string error_document(int status, const std::string& detail, const std::string& request_url,
                           const std::string& documentation_url, int64_t now_us, const std::string& service_version) {
    // One blank line between the parts, whatever the detail ends with.
    std::string trimmed = detail;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
    // The first line carries code and phrase, for example "Error 404: Not Found". The parts that
    // follow are plain text, so detail and URLs go in as given, without xml_text.
    std::string text = "Error " + std::to_string(status) + ": " + status_reason(status) + "\n\n";
    text += trimmed + "\n\n";
    text += "Usage details are available from " + documentation_url + "\n\n";
    text += "Request:\n" + request_url + "\n\n";
    text += "Request Submitted:\n" + fdsn_time_text(now_us) + "\n\n";
    // This is the parameter, which hides the function of the same name here; the caller decides
    // which version is shown.
    text += "Service version:\n" + service_version + "\n";
    return text;
}

// Builds the whole document by appending in order: head, the resources of the service, then the
// two that all services share. Since every helper writes only its own piece, the elements opened
// here must be closed by the last block.
std::string wadl(FDSN_SERVICE service, const WADL_LIMITS& limits) {
    std::string body_limit;
    // Zero or less means that no body limit is stated: the text stays empty, and
    // write_query_resource then leaves it out wherever it would appear.
    if (limits.post_body_bytes > 0)
        body_limit = "POST bodies of at most " + std::to_string(limits.post_body_bytes) + " bytes.";

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<application xmlns=\"http://wadl.dev.java.net/2009/02\" "
                      "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n";
    out += "  <doc title=\"fdsnws-" + std::string(service_name(service)) + " " + service_version(service) +
           " of vesk serve\"/>\n";
    // A path without scheme or host, so the document does not depend on the address under which
    // the server is reached.
    out += "  <resources base=\"" + service_path(service) + "\">\n";
    switch (service) {
    // The braces give limits_doc a scope of its own; without them the later case labels would jump
    // past its initialisation, which C++ does not allow.
    case FDSN_SERVICE::dataselect: {
        // Unlike the body limit, a missing sample limit is stated in words, so this text is never
        // empty and both dataselect resources always have a Limits doc. With limits of 1000
        // samples and 2000 bytes, the two sentences follow each other with a space between.
        std::string limits_doc =
            limits.dataselect_samples > 0
                ? "A request may select at most " + std::to_string(limits.dataselect_samples) +
                      " samples; a larger one is refused with 413 before any data is sent."
                : "No limit on the samples a request selects.";
        if (!body_limit.empty()) limits_doc += " " + body_limit;
        write_query_resource(out, "query", dataselect_parameters(), {"application/vnd.fdsn.mseed"}, limits_doc);
        // The same behind an HTTP Digest login, restricted channels included.
        write_query_resource(out, "queryauth", dataselect_parameters(), {"application/vnd.fdsn.mseed"}, limits_doc,
                             true);
        break;
    }
    case FDSN_SERVICE::station:
        // Only the body limit applies here; without one, the resource has no Limits doc.
        write_query_resource(out, "query", station_parameters(), {"application/xml", "text/plain"}, body_limit);
        break;
    case FDSN_SERVICE::availability:
        // The flag chooses the parameter list: false for /query, true for /extent. The request
        // format needs no media type of its own, as it is answered as text/plain.
        write_query_resource(out, "query", availability_parameters(false),
                             {"text/plain", "text/csv", "application/json"}, body_limit);
        write_query_resource(out, "extent", availability_parameters(true),
                             {"text/plain", "text/csv", "application/json"}, body_limit);
        break;
    }
    // These two resources take no parameters and list no error statuses, so they are written out
    // directly instead of through write_query_resource. The block also closes the resources and
    // application elements opened above, so nothing may be appended after it.
    out += "    <resource path=\"version\">\n"
           "      <method name=\"GET\" id=\"version\">\n"
           "        <response status=\"200\">\n"
           "          <representation mediaType=\"text/plain\"/>\n"
           "        </response>\n"
           "      </method>\n"
           "    </resource>\n"
           "    <resource path=\"application.wadl\">\n"
           "      <method name=\"GET\" id=\"application.wadl\">\n"
           "        <response status=\"200\">\n"
           "          <representation mediaType=\"application/xml\"/>\n"
           "        </response>\n"
           "      </method>\n"
           "    </resource>\n"
           "  </resources>\n"
           "</application>\n";
    return out;
}

}  // namespace vesk::serve
