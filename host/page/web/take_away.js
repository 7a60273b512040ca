// Take it away: for the view in front, the dataselect URL of its window
// (miniSEED), a PNG or SVG of what is shown, drawn by the server's picture
// endpoint with the tools' own code (vesk plot's traces and day plot,
// vesk scan's availability, the spectrogram as the server computes it,
// the filter included), and the vesk convert command line of the same
// window, as the server writes it. A server that draws no pictures (the
// Windows build says so in its station list) gets the view's own canvas as
// the PNG, and no SVG.

import * as api from './api.js';
import { fdsnTime } from './time_axis.js';
import { filterParams, filterText, selectionParams, stationId } from './view_state.js';
import { isRestricted, login, restrictedStreams } from './login.js';
import { unitsOf } from './station_view.js';

const $ = (id) => document.getElementById(id);

function setLink(id, href, name, title = '') {
  const link = $(id);
  link.onclick = null;
  if (href) {
    link.href = href;
    link.removeAttribute('aria-disabled');
  } else {
    link.removeAttribute('href');
    link.setAttribute('aria-disabled', 'true');
  }
  if (name) link.download = name;
  link.title = title;
  return link;
}

// The picture endpoint's parameters for what the view shows.
function pictureParams(state, selection) {
  if (state.view === 'campaign') return { view: 'campaign', ...selection, ...(state.unfold ? { rows: 'channels' } : {}) };
  const params = { view: state.view, ...selection, ...filterParams(state.filter) };
  if (state.view === 'day') {
    params.row_minutes = state.rowMinutes;
    if (state.dayScale) params.scale = state.dayScale;
  }
  if (state.view === 'spectrogram') {
    // The window and columns the view asked the spectrogram for.
    const drawn = window.veskView.drawn?.spectrogram;
    if (drawn) {
      params.window = drawn.window;
      params.columns = drawn.columns;
    }
    params.range = state.colourRange;
  }
  return params;
}

// The canvas of the view as a PNG, made when the link is followed.
function canvasLink(id, name, title) {
  const link = setLink(id, '#', name, title);
  link.onclick = () => {
    const canvas = document.querySelector('#plot canvas');
    if (canvas) link.href = canvas.toDataURL('image/png');
  };
}

function pictureLinks(app, links, state, selection, name) {
  const file = state.view === 'station' || state.view === 'campaign' ? name : `${name}.${state.view}`;
  if (app.campaign?.pictures === false) {
    links.png = 'canvas';
    links.svg = null;
    canvasLink('get-png', `${file}.png`, 'the view as drawn here (this server draws no pictures)');
    setLink('get-svg', null, null, 'this server draws no pictures: the Linux build of vesk serve does');
    return;
  }
  const origin = location.origin;
  const picture = pictureParams(state, selection);
  links.png = `${origin}${api.url('/vesk/1/picture', { ...picture, format: 'png' })}`;
  links.svg = `${origin}${api.url('/vesk/1/picture', { ...picture, format: 'svg' })}`;
  const filter = state.view !== 'campaign' ? filterText(state.filter) : '';
  const title = `drawn by the server with the tools' own code${filter ? `, filtered: ${filter}` : ''}`;
  setLink('get-png', links.png, `${file}.png`, title);
  setLink('get-svg', links.svg, `${file}.svg`, title);
}

// The quality view: the server's picture of the channel's PPSD when one is
// open, else of the days (both vesk qc's own), the dataselect URL of the
// same, and the vesk qc command of the days over the files shown.
function qualityTakeAway(app, state, links) {
  const drawn = window.veskView.drawn;
  const origin = location.origin;
  const days = drawn?.window;
  if (!days) return;
  const stream = state.station ? app.chosenStreams(state)[0] : null;
  const selection = stream ? { ...selectionParams(state, [stream.channel]), ...days } : days;
  const name = stream ? `${stationId(state)}.${stream.channel}.ppsd` : 'quality';
  links.mseed = `${origin}${api.url('/fdsnws/dataselect/1/query', selection)}`;
  setLink('get-mseed', links.mseed, `${stream ? stationId(state) : 'campaign'}.mseed`, 'the days from the dataselect service');
  const path = stream ? '/vesk/1/ppsd' : '/vesk/1/quality';
  if (app.campaign?.pictures === false) {
    links.png = 'canvas';
    canvasLink('get-png', `${name}.png`, 'the view as drawn here (this server draws no pictures)');
    setLink('get-svg', null, null, 'this server draws no pictures: the Linux build of vesk serve does');
  } else {
    links.png = `${origin}${api.url(path, { ...selection, format: 'png' })}`;
    links.svg = `${origin}${api.url(path, { ...selection, format: 'svg' })}`;
    setLink('get-png', links.png, `${name}.png`, "vesk qc's picture, drawn by the server");
    setLink('get-svg', links.svg, `${name}.svg`, "vesk qc's picture, drawn by the server");
  }
  const stations = stream ? [app.stationOf(state)] : app.stations();
  const files = stations.flatMap((s) => s?.files ?? []);
  const last = new Date(Date.parse(days.end) - 1).toISOString().slice(0, 10);
  links.convert = `vesk qc --start ${days.start.slice(0, 10)} --end ${last}T23:59:59.999999 -o qc ${files.join(' ')}`;
  $('convert-line').textContent = links.convert;
}

// In place of a view the server refused for want of a login: nothing to
// take away until the login is given.
export function lockedTakeAway(state, name) {
  const links = { mseed: null, png: null, svg: null, convert: null, locked: name };
  window.veskView.takeAway = links;
  const title = `${name} is restricted: log in first`;
  for (const id of ['get-mseed', 'get-png', 'get-svg']) setLink(id, null, null, title);
  $('convert-line').textContent = `# ${name} is restricted: log in to see its vesk convert line`;
}

export async function updateTakeAway(app, state, [start, end], isCurrent) {
  const exposed = window.veskView;
  const origin = location.origin;
  const window_ = { start: fdsnTime(start), end: fdsnTime(end) };
  const links = { mseed: null, png: null, svg: null, convert: null };
  exposed.takeAway = links;
  if (state.view === 'quality') {
    qualityTakeAway(app, state, links);
    return;
  }

  if (state.view === 'campaign') {
    links.mseed = `${origin}${api.url('/fdsnws/dataselect/1/query', window_)}`;
    setLink('get-mseed', links.mseed, 'campaign.mseed',
      app.stations().some((s) => isRestricted(s))
        ? 'every open stream in the window, from the dataselect service (restricted ones: open the station and log in)'
        : 'every stream in the window, from the dataselect service');
    pictureLinks(app, links, state, window_, 'campaign');
    // One vesk convert line per station that recorded in the window; a
    // restricted station's only once the browser holds a login, so that
    // the campaign view never asks its user for one.
    const stations = app.stations().filter((s) => s.start_us < end && s.end_us > start).slice(0, 16);
    $('convert-line').textContent = 'asking the server…';
    const lines = await Promise.all(
      stations.map((s) => {
        if (isRestricted(s) && !login.answered)
          return `# ${s.network}.${s.station} is restricted: open it and log in to see its vesk convert line`;
        return api
          .get('/vesk/1/convert', { net: s.network, sta: s.station, ...window_ }, { as: 'text', kind: 'convert' })
          .then((answer) => (answer ?? '').split('\n')[0])
          .catch((error) => `# ${s.station}: ${error.message}`);
      }),
    );
    if (!isCurrent()) return;
    links.convert = lines.filter((l) => l).join('\n');
    $('convert-line').textContent = links.convert || 'no station recorded in the window';
    return;
  }

  const streams = app.chosenStreams(state);
  const channels = state.view === 'station' ? streams.map((s) => s.channel) : [streams[0].channel];
  const selection = { ...selectionParams(state, channels), ...window_ };
  const name = stationId(state);
  // Restricted streams come from queryauth, behind the same login.
  const restricted = restrictedStreams(streams.filter((s) => channels.includes(s.channel))).length > 0;
  const service = restricted ? '/fdsnws/dataselect/1/queryauth' : '/fdsnws/dataselect/1/query';
  links.mseed = `${origin}${api.url(service, selection)}`;
  setLink('get-mseed', links.mseed, `${name}.mseed`,
    restricted ? 'the window from the dataselect service, behind your login (queryauth)' : 'the window from the dataselect service');
  // The picture in the units the view draws in (counts where the streams
  // lack what the units need, as the view then draws them).
  const drawn = streams.filter((s) => channels.includes(s.channel));
  const units = state.units !== 'counts' && unitsOf(state.units, drawn) ? { units: state.units } : {};
  pictureLinks(app, links, state, { ...selection, ...units }, name);
  $('convert-line').textContent = 'asking the server…';
  const answer = await api.get('/vesk/1/convert', selection, { as: 'text', slot: 'convert', kind: 'convert' });
  if (!isCurrent()) return;
  links.convert = (answer ?? '').split('\n')[0];
  $('convert-line').textContent = links.convert;
}

// The copy button.
document.getElementById('copy-convert').addEventListener('click', async () => {
  const code = $('convert-line');
  try {
    await navigator.clipboard.writeText(code.textContent);
    $('status').textContent = 'copied the command line';
  } catch {
    // Without the clipboard (a plain-HTTP origin other than localhost):
    // select the text for Ctrl-C.
    const range = document.createRange();
    range.selectNodeContents(code);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    $('status').textContent = 'the command line is selected: Ctrl-C copies it';
  }
});
