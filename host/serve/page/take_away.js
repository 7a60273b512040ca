// Take it away: for the view in front, the dataselect URL of its window
// (miniSEED), a PNG or SVG of what is shown (drawn by the server's picture
// endpoint with vesk plot's code; the campaign and the spectrogram, which
// that endpoint does not draw, as this page's own PNG) and the vesk convert
// command line of the same window, as the server writes it.

import * as api from './api.js';
import { fdsnTime } from './time_axis.js';
import { selectionParams, stationId } from './view_state.js';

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

// The canvas of the view as a PNG, made when the link is followed.
function canvasLink(id, name, title) {
  const link = setLink(id, '#', name, title);
  link.onclick = () => {
    const canvas = document.querySelector('#plot canvas');
    if (canvas) link.href = canvas.toDataURL('image/png');
  };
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
    canvasLink('get-png', 'campaign.png', 'the availability as drawn here');
    links.png = 'canvas';
    setLink('get-svg', null, null, 'the server draws pictures of one station: open a station for an SVG');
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
  const unfiltered = state.filter.type !== 'none' ? ' (unfiltered: the server draws pictures without a filter)' : '';
  if (state.view === 'spectrogram') {
    canvasLink('get-png', `${name}.spectrogram.png`, 'the spectrogram as drawn here');
    links.png = 'canvas';
    const svg = `${origin}${api.url('/vesk/1/picture', { ...selection, format: 'svg' })}`;
    links.svg = svg;
    setLink('get-svg', svg, `${name}.svg`, `the trace of the window, drawn by the server${unfiltered}`);
  } else {
    const picture = { ...selection };
    if (state.view === 'day') {
      picture.day = 1;
      picture.row_minutes = state.rowMinutes;
      if (state.dayScale) picture.scale = state.dayScale;
    }
    links.png = `${origin}${api.url('/vesk/1/picture', { ...picture, format: 'png' })}`;
    links.svg = `${origin}${api.url('/vesk/1/picture', { ...picture, format: 'svg' })}`;
    setLink('get-png', links.png, `${name}.png`, `drawn by the server with vesk plot's code${unfiltered}`);
    setLink('get-svg', links.svg, `${name}.svg`, `drawn by the server with vesk plot's code${unfiltered}`);
  }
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
