// The page's quality view: vesk qc's daily metrics of the stations a
// selection names and a channel's PPSD, computed from the index's files by
// the same routines as the command, so that the page and vesk qc --format
// json show the same numbers (and, with the server's station metadata, as
// vesk qc --stations). A station's quality reads every sample of the
// window, so results are kept per station (the station's plan, which a
// change of its files replaces, and the window's days) in one cache of
// bounded size, and at most a few requests compute at once: any other
// request that needs a station not yet known is told to ask again (503)
// instead of waiting for a thread.
#pragma once

#include "answer.h"
#include "fdsn_query.h"
#include "http_server.h"
#include "page_settings.h"
#include "serve_index.h"

namespace vesk::serve {

// /vesk/1/quality: format=json|png|svg. JSON: the window, its first and last
// day, and per station vesk qc's station JSON of the selected channels; PNG
// and SVG: vesk qc's campaign picture of the same.
OUTCOME answer_quality(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                       HTTP_ANSWER& answer, QUERY_ERROR& error);

// /vesk/1/ppsd: one stream, format=json|png|svg. JSON: the histogram (hits
// per period bin and dB bin), its mode and median, the noise models at each
// period; PNG and SVG: vesk qc's PPSD picture of the channel.
OUTCOME answer_ppsd(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                    HTTP_ANSWER& answer, QUERY_ERROR& error);

// The cache's figures, for the tests: results held, computations under way.
struct QUALITY_CACHE_FIGURES {
    std::size_t held = 0;
    int computing = 0;
    int64_t computed = 0;  // stations computed since the process began
};
QUALITY_CACHE_FIGURES quality_cache_figures();

}  // namespace vesk::serve
