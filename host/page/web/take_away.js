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

export async function updateTakeAway(app, state, [start, end], isCurrent) {
  const exposed = window.veskView;
  const origin = location.origin;
  const window_ = { start: fdsnTime(start), end: fdsnTime(end) };
  const links = { mseed: null, png: null, svg: null, convert: null };
  exposed.takeAway = links;

  if (state.view === 'campaign') {
    links.mseed = `${origin}${api.url('/fdsnws/dataselect/1/query', window_)}`;
    setLink('get-mseed', links.mseed, 'campaign.mseed', 'every stream in the window, from the dataselect service');
    pictureLinks(app, links, state, window_, 'campaign');
    // One vesk convert line per station that recorded in the window.
    const stations = app.stations().filter((s) => s.start_us < end && s.end_us > start).slice(0, 16);
    $('convert-line').textContent = 'asking the server…';
    const lines = await Promise.all(
      stations.map((s) =>
        api
          .get('/vesk/1/convert', { net: s.network, sta: s.station, ...window_ }, { as: 'text', kind: 'convert' })
          .then((answer) => (answer ?? '').split('\n')[0])
          .catch((error) => `# ${s.station}: ${error.message}`),
      ),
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
  links.mseed = `${origin}${api.url('/fdsnws/dataselect/1/query', selection)}`;
  setLink('get-mseed', links.mseed, `${name}.mseed`, 'the window from the dataselect service');
  pictureLinks(app, links, state, selection, name);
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
