// The answers of fdsnws-availability: /query lists the stretches of
// continuous samples of each selected stream, /extent the first and last
// sample of each and how many stretches lie between. Both are the index's
// spans cut at the sample to each selection line's window, exactly as
// dataselect cuts them, so that what availability lists is what dataselect
// returns, gap for gap. Every record is written with quality D, so every
// row is of quality D.
#pragma once

#include <cstdint>

#include "answer.h"
#include "fdsn_query.h"
#include "restriction.h"
#include "serve_index.h"

namespace vesk::serve {

// The answer to `query` from `index`, `now_us` being when the request came
// in (the "created" time of JSON answers): a document in the format asked
// (text/plain, text/csv for geocsv, application/json, text/plain for
// request), no_data when nothing is selected, or refused with `error` set
// for values no parser should have let through (a limit below 1, negative
// mergegaps).
//
// A span starts at its first sample and ends just after its last one. The
// request format gives, for each stream, windows from a first sample to a
// last one (overlapping windows joined), so that POSTing them to dataselect
// returns exactly the spans listed, without a sample twice.
//
// Channels `restriction` says are closed are listed only with
// includerestricted=true, their /extent rows saying RESTRICTED.
OUTCOME answer_availability(const SERVE_INDEX& index, const AVAILABILITY_QUERY& query, int64_t now_us,
                            DOCUMENT& document, QUERY_ERROR& error, const RESTRICTION* restriction = nullptr);

}  // namespace vesk::serve
