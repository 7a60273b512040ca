// The station: one panel per channel on one UTC axis, as vesk plot draws
// its trace panels: gaps shaded grey, overlaps orange, questionable times
// yellow, a file's cut end a red dashed line with its note. Each panel is
// drawn from the server's envelope for exactly its width in device pixels
// (the smallest and largest count of each column), and once a column holds
// fewer than two samples from the samples themselves, a line with a mark
// on each sample when they lie far apart. Wheel, drag and keys pan and
// zoom; the zoom box (or shift+drag) picks a stretch.

import * as api from './api.js';
import { PLOT, amplitudeText, amplitudeTicks, drawTimeAxis, fillLegend, measureCanvas, sizedCanvas, text, viewCanvas } from './drawing.js';
import { attachTimeGestures } from './gestures.js';
import { TimeScale, dateTimeText, fdsnTime, spanText } from './time_axis.js';
import { filterParams, filterText, selectionParams, stationId } from './view_state.js';

const LEFT = 86;       // room for the amplitude labels
const RIGHT_MARGIN = 14;
const TOP = 24;        // room for the cut-end notes, when the station has any
const HEADER = 17;     // above each panel: its stream and its range
const GAP = 6;         // between panels
const AXIS = 44;

// The factor from counts to the host's reals, where the station list gives
// one for a stream (`reals_per_count`); null otherwise, and the page then
// draws counts and says so.
export function realsFactor(stream) {
  const factor = stream?.reals_per_count ?? null;
  return typeof factor === 'number' && factor > 0 ? factor : null;
}

// The ground scale of a stream, where the station list gives its
// sensitivity (`ground`: the unit, and the unit's value of one count, one
// over the sensitivity); null otherwise.
export function groundScale(stream) {
  const ground = stream?.ground ?? null;
  return ground && typeof ground.per_count === 'number' && ground.per_count > 0 && ground.unit ? ground : null;
}

// How the streams' amplitudes are drawn in `units`: per stream the factor
// from counts and the unit's name, or null for each when not every stream
// has what the units need (the page then draws counts and says why).
export function unitsOf(units, streams) {
  if (units === 'reals') {
    const factors = streams.map((s) => realsFactor(s));
    if (factors.every((f) => f !== null)) return factors.map((factor) => ({ factor, unit: "host's reals" }));
  }
  if (units === 'ground') {
    const grounds = streams.map((s) => groundScale(s));
    if (grounds.every((g) => g !== null)) return grounds.map((g) => ({ factor: g.per_count, unit: g.unit }));
  }
  return null;
}

// Offers in the units selector what the shown streams allow: the host's
// reals where a factor is known, ground units (naming them) where every
// stream's sensitivity is; answers a note on what is missing for the units chosen.
export function offerUnits(units, streams) {
  const select = document.getElementById('units');
  const reals = streams.every((s) => realsFactor(s) !== null);
  const grounds = streams.map((s) => groundScale(s));
  const ground = streams.length > 0 && grounds.every((g) => g !== null);
  select.querySelector('option[value="reals"]').disabled = !reals;
  const groundOption = select.querySelector('option[value="ground"]');
  groundOption.disabled = !ground;
  groundOption.textContent = ground ? [...new Set(grounds.map((g) => g.unit))].join(', ') : 'ground units';
  select.title = [
    reals ? '' : "the server gives no scale for the host's reals",
    ground ? '' : 'ground units where the station metadata give every channel shown its sensitivity (vesk serve --stations)',
  ].filter(Boolean).join('; ');
  if (units === 'reals' && !reals) return "amplitudes in counts: the server gives no scale from counts to the host's reals";
  if (units === 'ground' && !ground) {
    const missing = streams.filter((s, i) => !grounds[i]).map((s) => s.channel);
    return `amplitudes in counts: no sensitivity known for ${missing.join(', ')}`;
  }
  return '';
}

// The extremes of what a channel's answer holds: [low, high] or null.
export function extremes(channel) {
  let low = Infinity;
  let high = -Infinity;
  if (channel.mode === 'samples') {
    for (const count of channel.counts) {
      if (count < low) low = count;
      if (count > high) high = count;
    }
  } else {
    for (let i = 0; i < channel.min.length; i++) {
      if (channel.min[i] !== null && channel.min[i] < low) low = channel.min[i];
      if (channel.max[i] !== null && channel.max[i] > high) high = channel.max[i];
    }
  }
  return Number.isFinite(low) ? [low, high] : null;
}

// Draws one channel's answer `data` (an envelope or samples over
// [data.start_us, data.end_us)) into `panel` ({ top, bottom }, CSS pixels)
// on `scale`, with amplitudes from `low` to `high`. The envelope's columns
// are drawn one device pixel each when the scale is the data's own window,
// and stretched onto the scale otherwise (a preview while new columns come).
// Answers { mode, sampleMarks }.
export function drawChannel(context, ratio, scale, panel, data, channel, low, high, { colour = PLOT.trace, shade = true } = {}) {
  const top = panel.top * ratio;
  const height = (panel.bottom - panel.top) * ratio;
  const y = (count) => top + ((high - count) / (high - low)) * height;
  const span = data.end_us - data.start_us;
  const columns = data.columns;
  const columnX = (i) => scale.x(data.start_us + (i * span) / columns) * ratio;
  context.save();
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.beginPath();
  context.rect(scale.left * ratio, top, (scale.right - scale.left) * ratio, height);
  context.clip();

  // Gaps, overlaps and questionable times behind the trace.
  if (shade) {
    for (const [bit, fill] of [[8, PLOT.questionable], [4, PLOT.overlap], [2, PLOT.gap]]) {
      context.fillStyle = fill;
      for (const [first, count, bits] of channel.marks ?? []) {
        if (!(bits & bit)) continue;
        const x0 = columnX(first);
        const x1 = columnX(first + count);
        context.fillRect(Math.floor(x0), top, Math.max(1, Math.ceil(x1) - Math.floor(x0)), height);
      }
    }
  }

  let sampleMarks = false;
  context.fillStyle = colour;
  context.strokeStyle = colour;
  if (channel.mode === 'samples') {
    const count = channel.counts.length;
    const lines = [...(channel.lines ?? [0]), count];
    const pixelsPerSample = count > 1 ? (((scale.right - scale.left) * ratio) / (span / 1e6)) / channel.sample_rate_hz : Infinity;
    sampleMarks = pixelsPerSample >= 6 * ratio;
    context.lineWidth = Math.max(1, ratio);
    context.lineJoin = 'round';
    for (let l = 0; l + 1 < lines.length; l++) {
      context.beginPath();
      for (let i = lines[l]; i < lines[l + 1]; i++) {
        const x = scale.x(data.start_us + channel.offsets_us[i]) * ratio;
        if (i === lines[l]) context.moveTo(x, y(channel.counts[i]));
        else context.lineTo(x, y(channel.counts[i]));
      }
      if (lines[l + 1] - lines[l] === 1) {
        const x = scale.x(data.start_us + channel.offsets_us[lines[l]]) * ratio;
        context.lineTo(x + ratio, y(channel.counts[lines[l]]));
      }
      context.stroke();
    }
    if (sampleMarks) {
      const r = 2.2 * ratio;
      for (let i = 0; i < count; i++) {
        const x = scale.x(data.start_us + channel.offsets_us[i]) * ratio;
        context.beginPath();
        context.arc(x, y(channel.counts[i]), r, 0, 2 * Math.PI);
        context.fill();
      }
    }
  } else {
    // Each column from its smallest to its largest count, reaching the
    // neighbour before it so that a steep trace stays joined.
    const { min, max } = channel;
    let previous = null;
    for (let i = 0; i < columns; i++) {
      if (min[i] === null) {
        previous = null;
        continue;
      }
      let a = y(max[i]);
      let b = y(min[i]);
      if (previous) {
        a = Math.min(a, previous[1]);
        b = Math.max(b, previous[0]);
      }
      previous = [y(max[i]), y(min[i])];
      const x0 = columnX(i);
      const x1 = columnX(i + 1);
      const left = Math.floor(x0);
      const width = Math.max(1, Math.round(x1) - left);
      context.fillRect(left, Math.floor(a), width, Math.max(1, Math.ceil(b) - Math.floor(a)));
    }
  }
  context.restore();
  return { mode: channel.mode, sampleMarks };
}

// The amplitude labels at a panel's left, and its frame.
export function drawPanelFrame(context, scale, panel, low, high, factor) {
  const ticks = amplitudeTicks(low * factor, high * factor, Math.max(3, Math.floor((panel.bottom - panel.top) / 34)));
  context.save();
  context.strokeStyle = PLOT.frame;
  context.lineWidth = 1;
  for (const value of ticks) {
    const y = panel.top + ((high - value / factor) / (high - low)) * (panel.bottom - panel.top);
    if (y < panel.top + 5 || y > panel.bottom - 5) continue;
    context.beginPath();
    context.moveTo(scale.left - 4, Math.round(y) + 0.5);
    context.lineTo(scale.left, Math.round(y) + 0.5);
    context.stroke();
    text(context, amplitudeText(value), scale.left - 7, y, { align: 'right', baseline: 'middle', size: 11 });
  }
  context.strokeRect(scale.left + 0.5, panel.top + 0.5, scale.right - scale.left - 1, panel.bottom - panel.top - 1);
  context.restore();
  return ticks;
}

// The station's cut ends inside the window: red dashed lines with a note
// above the first panel.
export function drawCuts(context, scale, station, top, bottom) {
  const cuts = [];
  for (const [at, byte, reason, file] of station.damaged ?? []) {
    if (at < scale.start || at > scale.end) continue;
    const x = Math.round(scale.x(at)) + 0.5;
    context.save();
    context.strokeStyle = PLOT.cut;
    context.lineWidth = 1.5;
    context.setLineDash([5, 3]);
    context.beginPath();
    context.moveTo(x, top);
    context.lineTo(x, bottom);
    context.stroke();
    context.setLineDash([]);
    context.fillStyle = PLOT.cut;
    context.beginPath();
    context.moveTo(x - 5, top - 7);
    context.lineTo(x + 5, top - 7);
    context.lineTo(x, top);
    context.closePath();
    context.fill();
    const name = file.split('/').pop();
    const note = `${name}: ${reason}${byte !== undefined && !reason.includes('byte') ? ` at byte ${byte}` : ''}`;
    const rightOf = x < (scale.left + scale.right) / 2;
    text(context, note, rightOf ? x + 8 : x - 8, top - 10, { align: rightOf ? 'left' : 'right', size: 11, colour: PLOT.cut });
    context.restore();
    cuts.push({ time_us: at, x, file, reason });
  }
  return cuts;
}

export class StationView {
  constructor(app) {
    this.app = app;
    this.layout = null;
    this.data = null;  // the latest envelope answer, with its state
  }

  mount(box) {
    this.box = box;
    ({ canvas: this.canvas, box: this.zoomBox } = viewCanvas(box, 'Traces of the station', true));
    this.detach = attachTimeGestures(this.canvas, {
      scale: () => this.layout?.scale ?? null,
      area: (x, y) => this.layout && x >= this.layout.scale.left && y <= this.layout.bottom + AXIS,
      window: (start, end, gesture) => this.app.setWindow(start, end, gesture === 'box' ? 'push' : 'gesture'),
      zoomBox: () => document.getElementById('zoom-box').checked,
      box: this.zoomBox,
      hover: (x, y) => this.hover(x, y),
    });
  }

  unmount() {
    this.detach?.();
    this.layout = null;
    this.data = null;
  }

  panelHeight(count) {
    const room = window.innerHeight - 330;
    return Math.max(96, Math.min(230, Math.floor(room / Math.max(1, count)) - GAP));
  }

  // The canvas laid out for `count` panels: the plot area's width decides
  // the columns to ask for. Cleared for drawing only when `paint`.
  layOut(state, count, paint = true) {
    const panelHeight = this.panelHeight(count);
    const top = this.app.stationOf(state)?.damaged?.length ? TOP : 4;
    const height = top + count * (HEADER + panelHeight + GAP) - GAP + AXIS;
    const sized = paint ? sizedCanvas(this.box, height, this.canvas) : { ...measureCanvas(this.box), height };
    const ratio = sized.ratio;
    // The plot area on whole device pixels.
    const left = Math.round(LEFT * ratio) / ratio;
    const right = Math.round((sized.width - RIGHT_MARGIN) * ratio) / ratio;
    const columns = Math.round((right - left) * ratio);
    const panels = [];
    for (let i = 0; i < count; i++) {
      const panelTop = top + i * (HEADER + panelHeight + GAP) + HEADER;
      panels.push({ top: panelTop, bottom: panelTop + panelHeight });
    }
    return { ...sized, top, left, right, columns, panels, bottom: panels.length ? panels[panels.length - 1].bottom : top };
  }

  async render(state, { start, end, isCurrent }) {
    const station = this.app.stationOf(state);
    const streams = this.app.chosenStreams(state);
    document.getElementById('title').textContent = `${stationId(state)}   ${spanText(start, end)}`;
    const filter = filterText(state.filter);
    document.getElementById('subtitle').textContent = filter ? `filtered: ${filter} (zero-phase Butterworth, on the server)` : '';
    const probe = this.layOut(state, streams.length, false);
    const params = {
      ...selectionParams(state, streams.map((s) => s.channel)),
      start: fdsnTime(start),
      end: fdsnTime(end),
      columns: probe.columns,
      ...filterParams(state.filter),
    };
    const answer = await api.get('/vesk/1/envelope', params, { slot: 'station-envelope', kind: 'envelope' });
    if (!isCurrent()) return null;
    this.data = { state, answer, streams, station };
    return this.draw(state, start, end);
  }

  preview(state) {
    if (!this.data || this.data.state.station !== state.station) return;
    const [start, end] = this.app.windowOf(state);
    this.draw(state, start, end, true);
  }

  draw(state, start, end, preview = false) {
    const { answer, streams, station } = this.data;
    const layout = this.layOut(state, streams.length);
    const { context, ratio } = layout;
    const scale = new TimeScale(start, end, layout.left, layout.right);
    const byChannel = new Map((answer?.channels ?? []).map((c) => [c.channel, c]));
    const shown = unitsOf(state.units, streams);
    const unitOf = (index) => (shown ? shown[index].unit : 'counts');
    const unit = shown ? [...new Set(shown.map((s) => s.unit))].join(', ') : 'counts';

    // Amplitude ranges: each panel's own, or one for all.
    const ranges = streams.map((s) => {
      const channel = byChannel.get(s.channel);
      return channel ? extremes(channel) : null;
    });
    let common = null;
    for (const range of ranges)
      if (range) common = common ? [Math.min(common[0], range[0]), Math.max(common[1], range[1])] : [...range];
    const drawnPanels = [];
    // The axis's grid lines run through the panels, under the traces.
    drawTimeAxis(context, scale, layout.bottom + 4, { gridTop: layout.panels.map((p) => [p.top, p.bottom]) });
    streams.forEach((stream, index) => {
      const panel = layout.panels[index];
      const channel = byChannel.get(stream.channel);
      const range = state.scale === 'common' ? common : ranges[index];
      let [low, high] = range ?? [-1, 1];
      if (high - low < 2) {
        low -= 1;
        high += 1;
      }
      const pad = (high - low) * 0.05;
      const drawLow = low - pad;
      const drawHigh = high + pad;
      const factor = shown ? shown[index].factor : 1;
      let drawnInfo = { mode: channel?.mode ?? 'none', sampleMarks: false };
      if (channel) drawnInfo = drawChannel(context, ratio, scale, panel, answer, channel, drawLow, drawHigh);
      drawPanelFrame(context, scale, panel, drawLow, drawHigh, factor);
      const id = `${stream.network ?? state.network}.${state.station}.${stream.location}.${stream.channel}`;
      text(context, id, scale.left + 2, panel.top - 5, { bold: true, size: 12 });
      const own = ranges[index];
      const rangeText = own
        ? `${amplitudeText(own[0] * factor)} .. ${amplitudeText(own[1] * factor)} ${unitOf(index)}`
        : 'no data in the window';
      const modeText = channel?.mode === 'samples' ? `${channel.samples} samples, ` : '';
      text(context, `${modeText}${rangeText}`, scale.right - 2, panel.top - 5, { align: 'right', size: 11 });
      drawnPanels.push({
        channel: stream.channel,
        mode: drawnInfo.mode,
        sampleMarks: drawnInfo.sampleMarks,
        samples: channel?.samples ?? 0,
        top: panel.top,
        bottom: panel.bottom,
        low: drawLow,
        high: drawHigh,
        dataLow: own ? own[0] : null,
        dataHigh: own ? own[1] : null,
        unit: unitOf(index),
        factor,
        rangeText,
      });
    });
    const cuts = drawCuts(context, scale, station, layout.top, layout.bottom);
    this.layout = { scale, bottom: layout.bottom, panels: drawnPanels };

    const legend = [
      { colour: PLOT.gap, label: 'gap' },
      { colour: PLOT.overlap, label: 'overlap' },
      { colour: PLOT.questionable, label: 'time counted back or following' },
    ];
    if (station.damaged?.length) legend.push({ colour: PLOT.cut, label: 'cut end of file', kind: 'cut' });
    fillLegend(document.getElementById('legend'), legend);
    const notes = [];
    const unitsNote = offerUnits(state.units, streams);
    if (unitsNote) notes.push(unitsNote);
    if (answer?.filter?.margin_s !== undefined) notes.push(`filter margin ${Number(answer.filter.margin_s).toPrecision(3)} s read on each side`);
    document.getElementById('notes').textContent = notes.join('; ');

    return {
      kind: 'station',
      preview,
      scale: { start: scale.start, end: scale.end, left: scale.left, right: scale.right },
      canvas: { width: layout.width, height: layout.height, pixelWidth: layout.pixelWidth, ratio },
      columns: answer?.columns ?? layout.columns,
      plotPixelWidth: layout.columns,
      units: unit,
      panels: drawnPanels,
      cuts,
      filter: answer?.filter ?? null,
      status: '',
    };
  }

  hover(x, y) {
    if (x === null || !this.layout) return;
    const { scale, panels } = this.layout;
    if (x < scale.left || x > scale.right) return;
    const panel = panels.find((p) => y >= p.top && y <= p.bottom);
    const status = document.getElementById('status');
    status.className = '';
    status.textContent = `${dateTimeText(scale.time(x), 3)} UTC${panel ? `  ${panel.channel}` : ''}`;
  }
}
