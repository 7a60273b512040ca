// The view as the URL holds it, so that a view can be shared, reloaded and
// walked back and forth: which view, which station and channels, the window,
// the filter and each view's own settings. Times are microseconds since the
// epoch in the state and readable UTC text in the URL.

import { parseTime, shortTime } from './time_axis.js';

export const VIEWS = ['campaign', 'station', 'day', 'spectrogram', 'quality'];
export const FILTERS = ['none', 'highpass', 'lowpass', 'bandpass'];

export function defaultState() {
  return {
    view: 'campaign',
    network: '',
    station: '',
    location: '',
    channels: [],       // shown channels of the station; the day plot and spectrogram take the first
    start: null,        // the window; null: the whole span of what is shown
    end: null,
    filter: { type: 'none', low: 1, high: 10, order: 4 },
    units: 'counts',    // or 'reals' (the host's values) or 'ground' (counts / the channel's sensitivity)
    scale: 'panel',     // or 'common'
    unfold: false,      // campaign: one row per channel
    rowMinutes: 15,     // day plot
    day: null,          // day plot: the day's start
    dayScale: null,     // day plot: counts at 0.4 of the row spacing; null: from the data
    windowSeconds: 0,   // spectrogram: window length; 0: chosen from the window
    colourRange: 60,    // spectrogram: dB below the strongest cell that the colour scale spans
    selection: null,    // spectrogram: [start, end] of the stretch whose spectrum is shown
  };
}

const number = (text, fallback) => {
  const value = Number(text);
  return text !== null && text !== '' && Number.isFinite(value) ? value : fallback;
};

// The state a query string ("?view=station&...") describes; what it does
// not say keeps its default, what it says wrongly is ignored.
export function stateFromQuery(query) {
  const p = new URLSearchParams(query);
  const state = defaultState();
  if (VIEWS.includes(p.get('view'))) state.view = p.get('view');
  state.network = p.get('net') ?? '';
  state.station = p.get('sta') ?? '';
  state.location = p.get('loc') ?? '';
  if (state.location === '--') state.location = '';
  state.channels = (p.get('cha') ?? '').split(',').filter((c) => c !== '');
  const start = parseTime(p.get('start'));
  const end = parseTime(p.get('end'));
  if (start !== null && end !== null && end > start) {
    state.start = start;
    state.end = end;
  }
  const filter = p.get('filter');
  if (FILTERS.includes(filter)) state.filter.type = filter;
  state.filter.low = number(p.get('low'), state.filter.low);
  state.filter.high = number(p.get('high'), state.filter.high);
  state.filter.order = Math.min(8, Math.max(1, Math.round(number(p.get('order'), state.filter.order))));
  if (['reals', 'ground'].includes(p.get('units'))) state.units = p.get('units');
  if (p.get('scale') === 'common') state.scale = 'common';
  state.unfold = p.get('rows') === 'channels';
  const rowMinutes = number(p.get('minutes'), 15);
  if ([5, 10, 15, 20, 30, 60].includes(rowMinutes)) state.rowMinutes = rowMinutes;
  const day = parseTime(p.get('day'));
  if (day !== null) state.day = day;
  const dayScale = number(p.get('amp'), null);
  if (dayScale !== null && dayScale > 0) state.dayScale = dayScale;
  state.windowSeconds = Math.max(0, number(p.get('wlen'), 0));
  state.colourRange = Math.min(160, Math.max(10, number(p.get('range'), 60)));
  const from = parseTime(p.get('sel0'));
  const to = parseTime(p.get('sel1'));
  if (from !== null && to !== null && to > from) state.selection = [from, to];
  return state;
}

// The query string of a state: only what differs from the defaults, in a
// fixed order, so that equal views have equal URLs.
export function queryFromState(state) {
  const d = defaultState();
  const p = new URLSearchParams();
  p.set('view', state.view);
  if (state.view !== 'campaign' || state.station) {
    if (state.network) p.set('net', state.network);
    if (state.station) p.set('sta', state.station);
    if (state.location) p.set('loc', state.location);
    if (state.channels.length) p.set('cha', state.channels.join(','));
  }
  if (state.start !== null && state.end !== null) {
    p.set('start', shortTime(state.start));
    p.set('end', shortTime(state.end));
  }
  if (state.filter.type !== 'none') {
    p.set('filter', state.filter.type);
    if (state.filter.type !== 'lowpass') p.set('low', String(state.filter.low));
    if (state.filter.type !== 'highpass') p.set('high', String(state.filter.high));
    p.set('order', String(state.filter.order));
  }
  if (state.units !== d.units) p.set('units', state.units);
  if (state.scale !== d.scale) p.set('scale', state.scale);
  if (state.unfold) p.set('rows', 'channels');
  if (state.view === 'day') {
    if (state.rowMinutes !== d.rowMinutes) p.set('minutes', String(state.rowMinutes));
    if (state.day !== null) p.set('day', shortTime(state.day).slice(0, 10));
    if (state.dayScale !== null) p.set('amp', String(state.dayScale));
  }
  if (state.view === 'spectrogram') {
    if (state.windowSeconds) p.set('wlen', String(state.windowSeconds));
    if (state.colourRange !== d.colourRange) p.set('range', String(state.colourRange));
    if (state.selection) {
      p.set('sel0', shortTime(state.selection[0]));
      p.set('sel1', shortTime(state.selection[1]));
    }
  }
  return `?${p.toString()}`;
}

export function cloneState(state) {
  return {
    ...state,
    channels: [...state.channels],
    filter: { ...state.filter },
    selection: state.selection ? [...state.selection] : null,
  };
}

// The stream id of the state's station: "XX.KAR1" or "XX.KAR1.00".
export function stationId(state) {
  return [state.network, state.station].concat(state.location ? [state.location] : []).join('.');
}

// The filter as the page's interface takes it: { filter, low, high, order }
// or nothing.
export function filterParams(filter) {
  if (!filter || filter.type === 'none') return {};
  const params = { filter: filter.type, order: filter.order };
  if (filter.type !== 'lowpass') params.low = filter.low;
  if (filter.type !== 'highpass') params.high = filter.high;
  return params;
}

// "band-pass 1-10 Hz, order 4"
export function filterText(filter) {
  if (!filter || filter.type === 'none') return '';
  const names = { highpass: 'high-pass', lowpass: 'low-pass', bandpass: 'band-pass' };
  const corners =
    filter.type === 'highpass' ? `${filter.low} Hz` : filter.type === 'lowpass' ? `${filter.high} Hz` : `${filter.low}-${filter.high} Hz`;
  return `${names[filter.type]} ${corners}, order ${filter.order}`;
}

// The selection parameters of a station's streams: { net, sta, loc, cha }.
export function selectionParams(state, channels) {
  return {
    net: state.network,
    sta: state.station,
    loc: state.location === '' ? '--' : state.location,
    cha: channels.join(','),
  };
}
