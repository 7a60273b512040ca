// /vesk/1/picture: a PNG or SVG of what a view of the page shows, drawn on
// the server by the tools' own code: the trace panels and the day plot of
// vesk plot (unfiltered, the same picture vesk plot draws of the
// station's files; filtered, from the same filtered read as the envelope),
// vesk scan's availability picture of the campaign cut to the window, and
// the spectrogram computed as /vesk/1/spectrogram answers it.
#pragma once

#include "answer.h"
#include "fdsn_query.h"
#include "http_server.h"
#include "page_settings.h"
#include "serve_index.h"

namespace vesk::serve {

OUTCOME answer_picture(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                       HTTP_ANSWER& answer, QUERY_ERROR& error);

}  // namespace vesk::serve
