// The page's own interface under /vesk/1/, versioned beside the FDSN
// services: the station list with the scan's report, envelopes of a window
// for exactly the columns a view draws, samples, spectrograms, spectra,
// filters and pictures, all computed on the server from the index, with the
// services' validation, limits and error documents.
#pragma once

#include "answer.h"
#include "fdsn_query.h"
#include "http_server.h"
#include "page_settings.h"
#include "serve_index.h"

namespace vesk::serve {

// Answers a request whose path begins with /vesk/1/: OUTCOME::document
// with `answer` filled, or OUTCOME::refused with `error` (400 naming the
// parameter, 404 for a path it does not know, 413 over the limit).
OUTCOME answer_page_api(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                        HTTP_ANSWER& answer, QUERY_ERROR& error);

}  // namespace vesk::serve
