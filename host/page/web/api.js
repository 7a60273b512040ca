// Requests to the server that serves this page (never another origin):
// the FDSN services and the page's interface under /vesk/1/. Every request
// is logged in `requests` (what the tests read through window.veskView); a
// request that a newer one of the same slot replaces is aborted.

export const requests = [];
const slots = new Map();

// `challenge`: the WWW-Authenticate of a 401 (a restricted station asked
// for without a login), else null.
export class ApiError extends Error {
  constructor(status, message, url, challenge = null) {
    super(message);
    this.status = status;
    this.url = url;
    this.challenge = challenge;
  }
}

// "/vesk/1/envelope?net=XX&..." from a path and parameters; undefined, null
// and '' parameters are left out.
export function url(path, params = {}) {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null || value === '') continue;
    query.set(key, String(value));
  }
  const text = query.toString();
  return text ? `${path}?${text}` : path;
}

// The detail line of an FDSN error document ("Error 400: Bad Request\n\n
// the parameter ... "), for the status line.
function errorDetail(body) {
  const lines = body.split('\n').map((l) => l.trim()).filter((l) => l !== '');
  if (lines.length > 1 && /^Error \d+/.test(lines[0])) return lines[1];
  return lines[0] ?? '';
}

// Fetches `path` with `params` as `as` ('json', 'text', 'bytes'); `slot`
// names a kind of request of which only the latest counts: an earlier one
// still running is aborted. Answers null for 204 (no data).
export async function get(path, params = {}, { as = 'json', slot = null, kind = null } = {}) {
  const target = url(path, params);
  const entry = { url: target, kind: kind ?? path.split('/').pop(), params: { ...params }, status: null, time: performance.now() };
  requests.push(entry);
  if (requests.length > 2000) requests.splice(0, requests.length - 2000);
  let controller = null;
  if (slot) {
    slots.get(slot)?.abort();
    controller = new AbortController();
    slots.set(slot, controller);
  }
  try {
    // Same-origin credentials: the browser answers a restricted station's
    // digest challenge with the login its user gave it.
    const response = await fetch(target, {
      signal: controller?.signal,
      credentials: 'same-origin',
      headers: { Accept: as === 'json' ? 'application/json' : '*/*' },
    });
    entry.status = response.status;
    if (response.status === 204) return null;
    if (!response.ok) {
      const body = await response.text();
      throw new ApiError(response.status, errorDetail(body) || `${response.status} ${response.statusText}`, target,
        response.headers.get('WWW-Authenticate'));
    }
    if (as === 'json') return await response.json();
    if (as === 'text') return await response.text();
    return new Uint8Array(await response.arrayBuffer());
  } catch (error) {
    if (error.name === 'AbortError') entry.status = 'aborted';
    throw error;
  } finally {
    if (slot && slots.get(slot) === controller) slots.delete(slot);
  }
}

export function isAbort(error) {
  return error?.name === 'AbortError';
}
