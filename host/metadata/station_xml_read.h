// Reading one StationXML document into the station metadata.
#pragma once

#include <string>

#include "station_metadata.h"

namespace vesk::metadata {

// Adds the networks of the StationXML document `text` to `metadata` and
// fills `file`'s header fields; false, with `error` as "PATH:LINE: reason"
// and nothing added, when the document is refused.
bool read_station_xml(const std::string& text, const std::string& path, STATION_METADATA& metadata,
                      METADATA_FILE& file, std::string& error);

}  // namespace vesk::metadata
