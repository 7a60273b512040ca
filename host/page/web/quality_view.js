// The campaign's quality, as vesk qc computes it on the server: a row per
// channel and a column per UTC day, each day coloured by its availability
// as vesk qc's campaign picture colours it, clipped days with a bar along
// the top and dead or stuck days crossed; the pointer over a day shows that
// channel-day's metrics, a click opens the channel's probabilistic PSD
// below (the share of its windows in each 1-dB bin of each period bin,
// its mode and median, and Peterson's noise models where the densities are
// accelerations), periods in seconds across.

import * as api from './api.js';
import { PLOT, fillLegend, font, sideways, sizedCanvas, text, viewCanvas } from './drawing.js';
import { DAY, fdsnTime } from './time_axis.js';
import { cloneState } from './view_state.js';
import { viridis } from './spectrogram_view.js';

const LEFT = 150;      // the channels' names
const TOP = 12;
const ROW = 22;
const DAY_AXIS = 40;   // under the rows: the days
const PPSD_LEFT = 80;
const PPSD_RIGHT = 110; // the colour bar and its labels
const PPSD_TOP = 40;
const PPSD_HEIGHT = 380;
const PPSD_AXIS = 46;
const SHARE_TOP = 30;  // % of the windows at the colour scale's top, as ObsPy and vesk qc draw it

// The metrics a day shows, in vesk qc's order, with how to write them.
const METRICS = [
  ['percent_availability', '% available', (v) => v.toFixed(3)],
  ['num_gaps', 'gaps', String],
  ['max_gap', 'longest gap (s)', String],
  ['num_overlaps', 'overlaps', String],
  ['max_overlap', 'longest overlap (s)', String],
  ['sample_min', 'min', String],
  ['sample_max', 'max', String],
  ['sample_mean', 'mean', (v) => v.toPrecision(6)],
  ['sample_median', 'median', String],
  ['sample_rms', 'rms', (v) => v.toPrecision(6)],
  ['num_spikes', 'spikes', String],
  ['clipped_samples', 'clipped samples', String],
  ['max_constant_run', 'longest one value (s)', String],
  ['percent_counted_time', '% time counted', (v) => v.toFixed(3)],
  ['damaged_file_ends', 'damaged file ends', String],
  ['psd_windows', 'PSD windows', String],
  ['psd_windows_with_gaps', 'PSD windows with gaps', String],
  ['pct_below_nlnm', '% below NLNM', (v) => v.toFixed(1)],
  ['pct_above_nhnm', '% above NHNM', (v) => v.toFixed(1)],
];

export function metricText(name, value) {
  if (value === null || value === undefined) return '–';
  const entry = METRICS.find((m) => m[0] === name);
  return entry ? entry[2](value) : String(value);
}

// The colour of a day: the gap colour without data, else the first step
// whose `from` its availability reaches.
export function dayColour(colors, percent) {
  if (!(percent > 0)) return colors.none;
  return (colors.days.find((step) => percent >= step.from) ?? colors.days[colors.days.length - 1]).color;
}

const isDead = (day, quality) => day.samples > 0 && day.max_constant_run >= quality.dead_constant_s;

// Seconds as a period label: 0.1, 1, 10, 100, 1000 ...
const periodLabel = (p) => (p >= 1 ? String(Math.round(p)) : String(Number(p.toPrecision(1))));

export class QualityView {
  constructor(app) {
    this.app = app;
    this.layout = null;
    this.quality = null;
  }

  mount(box) {
    this.box = box;
    this.canvas = viewCanvas(box, 'Quality of the channels, day by day').canvas;
    this.ppsdCanvas = null;
    this.tip = document.createElement('div');
    this.tip.className = 'quality-tip';
    this.tip.hidden = true;
    box.append(this.tip);
    this.onMove = (event) => this.hover(event.offsetX, event.offsetY);
    this.onLeave = () => this.hover(null, null);
    this.onClick = (event) => this.click(event.offsetX, event.offsetY);
    this.canvas.addEventListener('pointermove', this.onMove);
    this.canvas.addEventListener('pointerleave', this.onLeave);
    this.canvas.addEventListener('click', this.onClick);
  }

  unmount() {
    this.canvas?.removeEventListener('pointermove', this.onMove);
    this.canvas?.removeEventListener('pointerleave', this.onLeave);
    this.canvas?.removeEventListener('click', this.onClick);
    this.layout = null;
  }

  // The whole UTC days that hold the window.
  static days(start, end) {
    const first = Math.floor(start / DAY) * DAY;
    const last = Math.floor((end - 1) / DAY) * DAY;
    return [first, last + DAY];
  }

  // An answer that the server is busy computing other stations is asked
  // again, a second later, while the view is still wanted.
  async fetchQuality(path, params, isCurrent, kind) {
    for (let attempt = 0; ; attempt++) {
      try {
        return await api.get(path, params, { slot: kind, kind });
      } catch (error) {
        if (!(error instanceof api.ApiError) || error.status !== 503 || attempt >= 300 || !isCurrent()) throw error;
        this.app.status(`the server is computing the quality of other stations; asking again (${attempt + 1})…`);
        await new Promise((resolve) => setTimeout(resolve, 1000));
        if (!isCurrent()) return null;
      }
    }
  }

  async render(state, { start, end, isCurrent }) {
    const [first, last] = QualityView.days(start, end);
    const window_ = { start: fdsnTime(first), end: fdsnTime(last) };
    document.getElementById('title').textContent = 'Quality by channel and UTC day';
    document.getElementById('subtitle').textContent = 'computing the daily metrics…';
    this.app.status('computing the daily metrics (vesk qc on the server)…');
    const quality = await this.fetchQuality('/vesk/1/quality', window_, isCurrent, 'quality');
    if (!isCurrent() || !quality) return null;
    this.quality = quality;
    const channel = state.station ? this.app.chosenStreams(state)[0] ?? null : null;
    document.getElementById('subtitle').textContent =
      `${quality.first_day} to ${quality.last_day}: point at a day for its metrics; click it for the channel's PPSD`;
    this.legend(quality);
    this.notes(quality);
    this.drawGrid(state, quality, channel);

    let ppsd = null;
    if (channel) {
      ppsd = await this.fetchQuality(
        '/vesk/1/ppsd',
        { net: state.network, sta: state.station, loc: channel.location === '' ? '--' : channel.location, cha: channel.channel, ...window_ },
        isCurrent,
        'ppsd',
      );
      if (!isCurrent()) return null;
    }
    const drawnPpsd = ppsd ? this.drawPpsd(ppsd) : this.clearPpsd();
    const layout = this.layout;
    return {
      kind: 'quality',
      days: quality.days,
      window: window_,
      canvas: { width: layout.width, height: layout.height },
      cell: layout.cell,
      rows: layout.rows.map((r) => ({ network: r.network, station: r.station, location: r.location, channel: r.channel, top: r.top })),
      cells: layout.rows.flatMap((r, i) =>
        r.days.map((day, d) => ({
          row: i,
          day: d,
          x: LEFT + layout.cell * (d + 0.5),
          y: r.top + ROW / 2,
          colour: dayColour(quality.colors, day.percent_availability),
          clipped: day.clipped_samples > 0,
          dead: isDead(day, quality),
        })),
      ),
      ppsd: drawnPpsd,
      hover: this.hovered ?? null,
      status: '',
    };
  }

  legend(quality) {
    const items = quality.colors.days.map((step) => ({ colour: step.color, label: step.label }));
    items.push({ colour: quality.colors.none, label: 'no data' });
    items.push({ colour: quality.colors.clipped, label: 'clipped samples (bar along the top)' });
    items.push({ colour: '#000000', label: `dead or stuck: one value ${quality.dead_constant_s / 3600} h or more (crossed)`, kind: 'cross' });
    fillLegend(document.getElementById('legend'), items);
  }

  notes(quality) {
    const errors = quality.stations.flatMap((s) => s.errors);
    const parts = [];
    if (errors.length) parts.push(`not read: ${errors.join('; ')}`);
    if (quality.restricted?.length) parts.push(`restricted, shown after a login: ${quality.restricted.join(', ')}`);
    document.getElementById('notes').textContent = parts.join(' · ');
    document.getElementById('details').replaceChildren();
  }

  drawGrid(state, quality, chosen) {
    const rows = [];
    for (const station of quality.stations)
      for (const channel of station.channels) {
        const [network, code, location, name] = channel.target.split('.');
        rows.push({ network, station: code, location, channel: name, target: channel.target, days: channel.days, channelQuality: channel });
      }
    const days = quality.days.length;
    const height = TOP + ROW * Math.max(rows.length, 1) + DAY_AXIS;
    const sized = sizedCanvas(this.box, height, this.canvas);
    const { context, width } = sized;
    const cell = Math.max(3, Math.min(64, (width - LEFT - 20) / Math.max(days, 1)));
    rows.forEach((row, i) => {
      row.top = TOP + ROW * i;
      const open = chosen && row.network === state.network && row.station === state.station &&
        row.location === chosen.location && row.channel === chosen.channel;
      text(context, `${row.network}.${row.station}${row.location ? `.${row.location}` : ''} ${row.channel}`, LEFT - 8, row.top + ROW / 2,
        { align: 'right', baseline: 'middle', size: 11, bold: Boolean(open) });
      row.days.forEach((day, d) => {
        const x = LEFT + cell * d;
        context.fillStyle = dayColour(quality.colors, day.percent_availability);
        context.fillRect(x + 0.5, row.top + 2, cell - 1, ROW - 4);
        if (isDead(day, quality)) {
          context.strokeStyle = '#000000';
          context.lineWidth = 1.5;
          context.beginPath();
          context.moveTo(x + 1, row.top + 3);
          context.lineTo(x + cell - 1, row.top + ROW - 3);
          context.moveTo(x + 1, row.top + ROW - 3);
          context.lineTo(x + cell - 1, row.top + 3);
          context.stroke();
        }
        if (day.clipped_samples > 0) {
          context.fillStyle = quality.colors.clipped;
          context.fillRect(x + 0.5, row.top + 2, cell - 1, 4);
        }
      });
      if (open) {
        context.strokeStyle = PLOT.frame;
        context.lineWidth = 1;
        context.strokeRect(LEFT - 0.5, row.top + 1.5, cell * days, ROW - 3);
      }
    });
    // The days under the rows: the first and about one every 90 pixels.
    const axisY = TOP + ROW * Math.max(rows.length, 1) + 4;
    const every = Math.max(1, Math.ceil(90 / cell));
    context.strokeStyle = PLOT.frame;
    for (let d = 0; d < days; d += every) {
      const x = LEFT + cell * (d + 0.5);
      context.beginPath();
      context.moveTo(x, axisY);
      context.lineTo(x, axisY + 4);
      context.stroke();
      text(context, quality.days[d], x, axisY + 16, { align: 'center', size: 11 });
    }
    text(context, 'UTC days', LEFT + cell * days, axisY + 32, { align: 'right', size: 11 });
    this.layout = { rows, cell, days, width, height };
  }

  // The row and day under a point of the grid, or null.
  at(x, y) {
    const layout = this.layout;
    if (!layout || x === null) return null;
    const row = Math.floor((y - TOP) / ROW);
    const day = Math.floor((x - LEFT) / layout.cell);
    if (row < 0 || row >= layout.rows.length || day < 0 || day >= layout.days) return null;
    return { row: layout.rows[row], day };
  }

  hover(x, y) {
    const found = this.at(x, y);
    if (!found) {
      this.tip.hidden = true;
      this.hovered = null;
      if (window.veskView.drawn) window.veskView.drawn.hover = null;
      return;
    }
    const day = found.row.days[found.day];
    const metrics = Object.fromEntries(METRICS.map(([name]) => [name, day[name]]));
    this.tip.replaceChildren();
    const head = document.createElement('div');
    head.className = 'head';
    head.textContent = `${found.row.target} ${day.date}`;
    const table = document.createElement('table');
    for (const [name, label] of METRICS) {
      if (day[name] === null && name.startsWith('pct_')) continue;
      const line = table.insertRow();
      line.insertCell().textContent = label;
      const value = line.insertCell();
      value.textContent = metricText(name, day[name]);
      value.dataset.metric = name;
    }
    this.tip.append(head, table);
    this.tip.hidden = false;
    const boxWidth = this.box.clientWidth;
    const left = x + 16 + 260 > boxWidth ? x - 16 - 260 : x + 16;
    this.tip.style.left = `${Math.max(0, left)}px`;
    this.tip.style.top = `${y + 12}px`;
    this.hovered = { target: found.row.target, date: day.date, samples: day.samples, metrics };
    if (window.veskView.drawn) window.veskView.drawn.hover = this.hovered;
  }

  click(x, y) {
    const found = this.at(x, y);
    if (!found) return;
    const next = cloneState(this.app.state);
    next.network = found.row.network;
    next.station = found.row.station;
    next.location = found.row.location;
    next.channels = [found.row.channel];
    this.app.commit(next);
  }

  clearPpsd() {
    this.ppsdCanvas?.remove();
    this.ppsdCanvas = null;
    return null;
  }

  // The PPSD of one channel, as vesk qc's picture draws it.
  drawPpsd(ppsd) {
    if (!this.ppsdCanvas) {
      this.ppsdCanvas = viewCanvas(this.box, 'Probabilistic power spectral density').canvas;
      this.ppsdCanvas.classList.add('ppsd');
    }
    const height = PPSD_TOP + PPSD_HEIGHT + PPSD_AXIS;
    const { context, width } = sizedCanvas(this.box, height, this.ppsdCanvas);
    const left = PPSD_LEFT;
    const right = width - PPSD_RIGHT;
    const top = PPSD_TOP;
    const bottom = PPSD_TOP + PPSD_HEIGHT;
    const id = ppsd.target.replace(/\.D$/, '');
    text(context, `${id}  PPSD ${ppsd.first_day} to ${ppsd.last_day}`, left, 16, { bold: true, size: 13 });
    text(context, `${ppsd.windows} one-hour windows every half hour (${ppsd.windows_with_gaps} with gaps left out), ${ppsd.unit}`,
      left, 32, { size: 11, colour: '#5a5a5a' });
    const periods = ppsd.period_s;
    const edge = 2 ** (1 / 16);
    const drawn = { target: ppsd.target, windows: ppsd.windows, left, right, top, bottom, acceleration: ppsd.acceleration };
    if (!periods.length || ppsd.windows === 0) {
      context.strokeStyle = PLOT.frame;
      context.strokeRect(left + 0.5, top + 0.5, right - left, bottom - top);
      text(context, 'no window without gaps', (left + right) / 2, (top + bottom) / 2, { align: 'center', baseline: 'middle' });
      return { ...drawn, empty: true };
    }
    const xLow = Math.log10(periods[0] / edge);
    const xHigh = Math.log10(periods[periods.length - 1] * edge);
    const rows = ppsd.hits[0].length;
    let yLow = ppsd.db_low;
    let yHigh = ppsd.db_high;
    if (!ppsd.acceleration && rows > 0) {
      yLow = Math.max(ppsd.db_low, Math.floor((ppsd.hits_from_db - 10) / 10) * 10);
      yHigh = Math.min(ppsd.db_high, Math.ceil((ppsd.hits_from_db + rows + 10) / 10) * 10);
    }
    const xOf = (period) => left + ((Math.log10(period) - xLow) / (xHigh - xLow)) * (right - left);
    const yOf = (db) => bottom - ((db - yLow) / (yHigh - yLow)) * (bottom - top);
    Object.assign(drawn, { xLow, xHigh, yLow, yHigh });

    // The cells: each period bin 1/8 octave wide around its centre, each dB bin 1 dB.
    for (let p = 0; p < periods.length; p++) {
      const x0 = xOf(periods[p] / edge);
      const x1 = xOf(periods[p] * edge);
      ppsd.hits[p].forEach((hits, b) => {
        if (hits === 0) return;
        const low = ppsd.hits_from_db + b;
        const [red, green, blue] = viridis((100 * hits) / ppsd.windows / SHARE_TOP);
        context.fillStyle = `rgb(${red},${green},${blue})`;
        context.fillRect(x0, yOf(low + 1), x1 - x0, yOf(low) - yOf(low + 1));
      });
    }
    context.save();
    context.beginPath();
    context.rect(left, top, right - left, bottom - top);
    context.clip();
    const curve = (values, colour, lineWidth) => {
      context.strokeStyle = colour;
      context.lineWidth = lineWidth;
      context.beginPath();
      let drawing = false;
      values.forEach((v, p) => {
        if (v === null) {
          drawing = false;
          return;
        }
        if (drawing) context.lineTo(xOf(periods[p]), yOf(v));
        else context.moveTo(xOf(periods[p]), yOf(v));
        drawing = true;
      });
      context.stroke();
    };
    if (ppsd.acceleration) {
      curve(ppsd.nlnm_db, '#737373', 2);
      curve(ppsd.nhnm_db, '#737373', 2);
    }
    curve(ppsd.median_db, '#ffffff', 2.5);
    curve(ppsd.median_db, '#d91a1a', 1.2);
    curve(ppsd.mode_db, '#000000', 1.2);
    context.restore();
    context.strokeStyle = PLOT.frame;
    context.lineWidth = 1;
    context.strokeRect(left + 0.5, top + 0.5, right - left, bottom - top);

    // Periods at the decades with the minor ticks between; dB every 10.
    context.beginPath();
    for (let decade = Math.ceil(xLow); decade <= Math.floor(xHigh); decade++) {
      const x = xOf(10 ** decade);
      context.moveTo(x, bottom);
      context.lineTo(x, bottom + 6);
      text(context, periodLabel(10 ** decade), x, bottom + 18, { align: 'center', size: 11 });
      for (let minor = 2; minor <= 9; minor++) {
        const period = minor * 10 ** decade;
        if (Math.log10(period) < xHigh) {
          context.moveTo(xOf(period), bottom);
          context.lineTo(xOf(period), bottom + 3);
        }
      }
    }
    for (let minor = 2; minor <= 9; minor++) {
      const period = minor * 10 ** (Math.ceil(xLow) - 1);
      if (Math.log10(period) > xLow) {
        context.moveTo(xOf(period), bottom);
        context.lineTo(xOf(period), bottom + 3);
      }
    }
    for (let db = Math.ceil(yLow / 10) * 10; db <= yHigh; db += 10) {
      context.moveTo(left - 5, yOf(db));
      context.lineTo(left, yOf(db));
      text(context, String(db), left - 8, yOf(db), { align: 'right', baseline: 'middle', size: 11 });
    }
    context.strokeStyle = PLOT.frame;
    context.stroke();
    text(context, 'Period (s)', (left + right) / 2, bottom + 36, { align: 'center', size: 12 });
    sideways(context, ppsd.acceleration ? 'dB re 1 (m/s²)²/Hz' : 'dB re 1 count²/Hz', 18, (top + bottom) / 2, { size: 12 });

    // The colour bar: the share of the windows, 0 to 30 %.
    const barLeft = right + 24;
    for (let y = top; y < bottom; y++) {
      const [red, green, blue] = viridis((bottom - y) / (bottom - top));
      context.fillStyle = `rgb(${red},${green},${blue})`;
      context.fillRect(barLeft, y, 14, 1);
    }
    context.strokeRect(barLeft + 0.5, top + 0.5, 14, bottom - top);
    for (const share of [0, 10, 20, 30])
      text(context, `${share} %`, barLeft + 20, bottom - (share / SHARE_TOP) * (bottom - top), { baseline: 'middle', size: 11 });
    sideways(context, 'share of the windows', barLeft + 66, (top + bottom) / 2, { size: 11 });

    // The curves' key, above the plot at its right.
    const legend = [['mode', '#000000'], ['median', '#d91a1a']];
    if (ppsd.acceleration) legend.push(['NLNM and NHNM (Peterson)', '#737373']);
    else legend.push(["no noise models: densities in counts (the models need the channel's response)", null]);
    context.font = font(11);
    let x = right;
    for (const [label, colour] of [...legend].reverse()) {
      x -= context.measureText(label).width;
      text(context, label, x, 16, { size: 11, colour: colour ? PLOT.text : '#5a5a5a' });
      if (colour) {
        x -= 22;
        context.fillStyle = colour;
        context.fillRect(x, 11, 16, 3);
      }
      x -= 16;
    }
    return drawn;
  }
}
