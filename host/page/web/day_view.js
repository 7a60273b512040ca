// The day plot (helicorder) of one channel, as vesk plot --day draws it:
// rows of the chosen minutes, each labelled with its UTC start, in
// alternating colours, each about its own level, on one scale (by default
// the 99.5th percentile of the columns' |amplitude| reaches 0.4 of the row
// spacing), clipped at one spacing, gaps blank. Each row is drawn from the
// server's envelope for exactly its width in device pixels; rows are asked
// for in runs that one request can carry. A click on a row opens its
// stretch in the station view.

import * as api from './api.js';
import { DAY_ROW_COLOURS, PLOT, amplitudeText, fillLegend, measureCanvas, sizedCanvas, text, viewCanvas } from './drawing.js';
import { MINUTE, clockText, dateTimeText, fdsnTime, spanText } from './time_axis.js';
import { filterParams, filterText, selectionParams } from './view_state.js';
import { unitsOf } from './station_view.js';

const LEFT = 58;
const RIGHT_MARGIN = 14;
const TOP = 10;
const AXIS = 60;
const MAX_COLUMNS = 8000;  // the envelope's most columns a request
const REACH = 0.4;         // of the row spacing, for the scale's amplitude
const PARALLEL = 4;        // requests at once

export class DayView {
  constructor(app) {
    this.app = app;
    this.layout = null;
  }

  mount(box) {
    this.box = box;
    this.canvas = viewCanvas(box, 'Day plot').canvas;
    this.canvas.addEventListener('click', (event) => this.click(event));
    this.canvas.addEventListener('pointermove', (event) => this.hover(event));
  }

  unmount() {
    this.layout = null;
  }

  async render(state, { start, end, isCurrent }) {
    const stream = this.app.chosenStreams(state)[0];
    const station = this.app.stationOf(state);
    const rowUs = state.rowMinutes * MINUTE;
    const rowCount = Math.round((end - start) / rowUs);
    // As vesk plot: 16 pixels a row, all rows within 320 to 1600.
    const spacing = Math.max(320 / rowCount, Math.min(1600 / rowCount, 16));
    const height = TOP + rowCount * spacing + spacing + AXIS;
    const { ratio, width } = measureCanvas(this.box);
    const left = Math.round(LEFT * ratio) / ratio;
    const right = Math.round((width - RIGHT_MARGIN) * ratio) / ratio;
    const columns = Math.round((right - left) * ratio);
    const id = `${state.network}.${state.station}.${stream.location}.${stream.channel}`;
    document.getElementById('title').textContent = `${id}   ${spanText(start, end)}`;

    // Rows that hold data of the stream, in runs of consecutive rows.
    const rows = [];
    for (let r = 0; r < rowCount; r++) {
      const from = start + r * rowUs;
      const to = from + rowUs;
      rows.push({ index: r, start_us: from, end_us: to, hasData: stream.spans.some(([a, b]) => a < to && b > from) });
    }
    const perRequest = Math.max(1, Math.floor(MAX_COLUMNS / columns));
    const runs = [];
    for (const row of rows) {
      if (!row.hasData) continue;
      const last = runs[runs.length - 1];
      if (last && last.rows[last.rows.length - 1].index === row.index - 1 && last.rows.length < perRequest) last.rows.push(row);
      else runs.push({ rows: [row] });
    }
    const base = { ...selectionParams(state, [stream.channel]), ...filterParams(state.filter) };
    const fetchRun = async (run) => {
      const first = run.rows[0];
      const last = run.rows[run.rows.length - 1];
      const answer = await api.get(
        '/vesk/1/envelope',
        { ...base, start: fdsnTime(first.start_us), end: fdsnTime(last.end_us), columns: columns * run.rows.length },
        { kind: 'envelope' },
      );
      const channel = answer?.channels?.[0];
      run.rows.forEach((row, k) => {
        row.channel = channel;
        row.offset = k * columns;
        row.runStart = first.start_us;
      });
    };
    // A few at a time; a newer drawing stops asking.
    const queue = [...runs];
    await Promise.all(
      Array.from({ length: Math.min(PARALLEL, queue.length) }, async () => {
        while (queue.length && isCurrent()) await fetchRun(queue.shift());
      }),
    );
    if (!isCurrent()) return null;

    // Each row's level (the mean of its columns' middles) and the scale.
    const amplitudes = [];
    for (const row of rows) {
      const c = row.channel;
      if (c && c.mode === 'samples') {
        // Rows so short that they come as samples: the level of the run's.
        row.level = c.counts.length ? c.counts.reduce((a, b) => a + b, 0) / c.counts.length : 0;
        for (const count of c.counts) amplitudes.push(Math.abs(count - row.level));
        continue;
      }
      if (!c) continue;
      let sum = 0;
      let n = 0;
      for (let i = row.offset; i < row.offset + columns; i++) {
        if (c.min[i] === null) continue;
        sum += (c.min[i] + c.max[i]) / 2;
        n += 1;
      }
      row.level = n ? sum / n : 0;
      row.columnsWithData = n;
      for (let i = row.offset; i < row.offset + columns; i++)
        if (c.min[i] !== null) amplitudes.push(Math.max(Math.abs(c.max[i] - row.level), Math.abs(c.min[i] - row.level)));
    }
    amplitudes.sort((a, b) => a - b);
    const percentile = amplitudes.length ? amplitudes[Math.min(amplitudes.length - 1, Math.floor(0.995 * amplitudes.length))] : 1;
    const scale = state.dayScale ?? Math.max(1, percentile);
    const shown = unitsOf(state.units, [stream])?.[0] ?? null;
    const scaleText = shown ? `${amplitudeText(scale * shown.factor)} ${shown.unit === "host's reals" ? "(host's reals)" : shown.unit}` : `${amplitudeText(Math.round(scale))} counts`;
    const filter = filterText(state.filter);
    document.getElementById('subtitle').textContent =
      `rows of ${state.rowMinutes} min; ${scaleText}${state.dayScale ? '' : " (the 99.5th percentile of the columns' |amplitude|)"} reach 0.4 of the row spacing` +
      (filter ? `; filtered: ${filter}` : '');

    // The rows.
    const sized = sizedCanvas(this.box, height, this.canvas);
    const { context } = sized;
    const pixel = (cssY) => cssY * ratio;
    context.save();
    context.setTransform(1, 0, 0, 1, 0, 0);
    const drawnRows = [];
    for (const row of rows) {
      const centre = TOP + spacing / 2 + row.index * spacing + spacing / 2;
      const colour = DAY_ROW_COLOURS[row.index % DAY_ROW_COLOURS.length];
      let clipped = 0;
      let drawn = 0;
      const c = row.channel;
      context.fillStyle = colour;
      context.strokeStyle = colour;
      if (c && c.mode === 'envelope') {
        const y = (count) => {
          const value = centre - ((count - row.level) / scale) * spacing * REACH;
          return Math.min(centre + spacing, Math.max(centre - spacing, value));
        };
        for (let i = 0; i < columns; i++) {
          const k = row.offset + i;
          if (c.min[k] === null) continue;
          const a = y(c.max[k]);
          const b = y(c.min[k]);
          if (a <= centre - spacing || b >= centre + spacing) clipped += 1;
          drawn += 1;
          const top = Math.floor(pixel(a));
          context.fillRect(Math.round(left * ratio) + i, top, 1, Math.max(1, Math.ceil(pixel(b)) - top));
        }
      } else if (c && c.mode === 'samples') {
        // Rows so short that each column holds less than two samples.
        const before = row.start_us - row.runStart;
        context.lineWidth = ratio;
        context.beginPath();
        let moved = false;
        for (let i = 0; i < c.counts.length; i++) {
          const offset = c.offsets_us[i] - before;
          if (offset < 0 || offset >= rowUs) continue;
          const x = (left + ((right - left) * offset) / rowUs) * ratio;
          const yv = centre - ((c.counts[i] - row.level) / scale) * spacing * REACH;
          const yc = Math.min(centre + spacing, Math.max(centre - spacing, yv));
          if (!moved) context.moveTo(x, pixel(yc));
          else context.lineTo(x, pixel(yc));
          moved = true;
          drawn += 1;
        }
        context.stroke();
      }
      drawnRows.push({
        index: row.index,
        start_us: row.start_us,
        label: clockText(row.start_us).slice(0, 5),
        centre,
        hasData: row.hasData,
        drawnColumns: drawn,
        clippedColumns: clipped,
        colour,
      });
    }
    context.restore();

    // Row labels: every row while they fit, else every other or fourth.
    const labelEvery = spacing >= 12 ? 1 : spacing >= 7 ? 2 : 4;
    for (const row of drawnRows) {
      if (row.index % labelEvery) continue;
      text(context, row.label, left - 8, row.centre, { align: 'right', baseline: 'middle', size: Math.min(11, spacing + 2) });
    }

    // The minutes axis.
    const axisY = TOP + rowCount * spacing + spacing + 6;
    context.strokeStyle = PLOT.frame;
    context.lineWidth = 1;
    context.beginPath();
    context.moveTo(left, axisY + 0.5);
    context.lineTo(right, axisY + 0.5);
    const step = [1, 2, 5, 10, 15, 30].find((s) => state.rowMinutes / s <= 12) ?? 60;
    for (let m = 0; m <= state.rowMinutes; m += step) {
      const x = Math.round(left + ((right - left) * m) / state.rowMinutes) + 0.5;
      context.moveTo(x, axisY);
      context.lineTo(x, axisY + 5);
    }
    context.stroke();
    for (let m = 0; m <= state.rowMinutes; m += step)
      text(context, String(m), left + ((right - left) * m) / state.rowMinutes, axisY + 17, { align: 'center', size: 11 });
    text(context, "minutes after the row's start (UTC)", (left + right) / 2, axisY + 34, { align: 'center', size: 11 });

    // Cut ends: a red mark on the row where the file ends.
    const cuts = [];
    for (const [at, byte, reason, file] of station.damaged ?? []) {
      if (at < start || at >= end) continue;
      const index = Math.floor((at - start) / rowUs);
      const x = Math.round(left + ((right - left) * (at - start - index * rowUs)) / rowUs) + 0.5;
      const centre = drawnRows[index].centre;
      context.strokeStyle = PLOT.cut;
      context.lineWidth = 2;
      context.beginPath();
      context.moveTo(x, centre - spacing / 2);
      context.lineTo(x, centre + spacing / 2);
      context.stroke();
      cuts.push({ time_us: at, row: index, x, note: `${file.split('/').pop()}: ${reason}` });
    }
    const legend = [];
    if (cuts.length) legend.push({ colour: PLOT.cut, label: 'cut end of file', kind: 'cut' });
    fillLegend(document.getElementById('legend'), legend);
    document.getElementById('notes').textContent = cuts.map((c) => `${c.note} (${dateTimeText(c.time_us)} UTC)`).join('; ');

    this.layout = { start, rowUs, rows: drawnRows, spacing, left, right, top: TOP + spacing / 2 };
    return {
      kind: 'day',
      day_us: start,
      rowMinutes: state.rowMinutes,
      columns,
      canvas: { width, height, pixelWidth: sized.pixelWidth, ratio },
      plot: { left, right },
      spacing,
      scale,
      scaleText,
      rows: drawnRows,
      cuts,
      requests: runs.length,
      status: rows.some((r) => r.hasData) ? '' : `no data of ${stream.channel} on this day`,
    };
  }

  rowAt(event) {
    if (!this.layout) return null;
    const rect = this.canvas.getBoundingClientRect();
    const x = event.clientX - rect.left;
    const y = event.clientY - rect.top;
    const { rows, spacing, top, left, right } = this.layout;
    if (x < left || x > right) return null;
    const index = Math.floor((y - top) / spacing);
    const row = rows[index];
    return row ? { row, minute: ((x - left) / (right - left)) * this.app.state.rowMinutes } : null;
  }

  click(event) {
    const hit = this.rowAt(event);
    if (!hit) return;
    const { row } = hit;
    this.app.openView('station', (next) => {
      next.start = row.start_us;
      next.end = row.start_us + this.layout.rowUs;
    });
  }

  hover(event) {
    const hit = this.rowAt(event);
    if (!hit) return;
    const status = document.getElementById('status');
    status.className = '';
    status.textContent = `row ${hit.row.label} UTC, minute ${hit.minute.toFixed(1)}: click to open it in the station view`;
  }
}
