// The elements of the user's StationXML written back as the user wrote
// them, for the station service to serve as given: a network, station or
// channel with the children the answer leaves out removed, its own
// DataAvailability put in, and the answer's children added at its end.
#pragma once

#include <string>
#include <vector>

#include "station_metadata.h"

namespace vesk::metadata {

struct SOURCE_EDIT {
    std::vector<std::string> left_out;  // children dropped, by StationXML's local name ("Channel", "Response")
    std::string availability;           // a DataAvailability element to put in (replacing the file's); empty: none
    std::string appended;               // XML put in after the children kept, before the closing tag
    std::string restricted_status;      // replaces the restrictedStatus attribute; empty: as given
    std::string start_date;             // a startDate for an element without one; empty: none added
    int depth = 0;                      // the element's indentation, two spaces a level
};

// The element as XML text, ending with a new line, declaring the namespaces
// its ancestors in the file declared (but StationXML's own default one,
// which the answer declares), so that it reads the same standing alone;
// what StationXML 1.0 allowed and later versions do not (a Channel's
// StorageFormat, a Polynomial stage's StageGain) is left out. Empty when
// `source` holds no element.
std::string source_element_text(const XML_SOURCE& source, const SOURCE_EDIT& edit);

}  // namespace vesk::metadata
