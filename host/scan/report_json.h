// The scan's report as JSON, for scripts: the same facts as the text report,
// every time both as UTC text and as microseconds since the epoch.
#pragma once

#include <nlohmann/json.hpp>

#include "archive_scan.h"

namespace vesk::scan {

// The whole report; with `gaps_only`, each station's span and its gaps and
// overlaps alone.
nlohmann::ordered_json report_json(const ARCHIVE_SCAN& scan, bool gaps_only);

}  // namespace vesk::scan
