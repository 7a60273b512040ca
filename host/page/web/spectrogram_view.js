// The spectrogram of one channel for the window in view, computed by the
// server: the trace above it on the same UTC axis, power spectral density
// in dB on a perceptually even colour scale (viridis) spanning the chosen
// range below the strongest cell, and under it the amplitude spectrum (in
// counts) of a stretch selected by dragging, or of the whole window.

import * as api from './api.js';
import { PLOT, amplitudeText, amplitudeTicks, drawTimeAxis, fillLegend, measureCanvas, sideways, sizedCanvas, text, viewCanvas } from './drawing.js';
import { attachTimeGestures } from './gestures.js';
import { TimeScale, dateTimeText, durationText, fdsnTime, spanText } from './time_axis.js';
import { cloneState, filterParams, filterText, selectionParams } from './view_state.js';
import { drawChannel, drawPanelFrame, extremes } from './station_view.js';

const LEFT = 86;
const RIGHT_MARGIN = 84;   // the colour bar and its labels
const TOP = 24;
const TRACE = 84;
const BETWEEN = 10;
const SPECTROGRAM = 300;
const AXIS = 44;
const SPECTRUM_TOP_GAP = 26;
const SPECTRUM = 190;
const SPECTRUM_AXIS = 40;

// viridis (Stéfan van der Walt and Nathaniel Smith's colour map, released
// under CC0) at nine even stops.
const VIRIDIS = ['#440154', '#472d7b', '#3b528b', '#2c728e', '#21918c', '#28ae80', '#5ec962', '#addc30', '#fde725'].map((h) => [
  parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16),
]);

export function viridis(fraction) {
  const f = Math.min(1, Math.max(0, fraction)) * (VIRIDIS.length - 1);
  const i = Math.min(VIRIDIS.length - 2, Math.floor(f));
  const t = f - i;
  return VIRIDIS[i].map((c, k) => Math.round(c + (VIRIDIS[i + 1][k] - c) * t));
}

// The spectrogram's window in samples: a power of two from 16 to 65536,
// from the chosen seconds, or from the rate and the window's length.
export function windowSamples(seconds, rate, windowUs) {
  const samples = seconds > 0 ? seconds * rate : rate * 2.56;
  let power = 2 ** Math.round(Math.log2(Math.max(1, samples)));
  if (seconds <= 0) power = Math.min(power, 2 ** Math.floor(Math.log2(Math.max(16, (windowUs / 1e6) * rate / 8))));
  return Math.min(65536, Math.max(16, power));
}

export class SpectrogramView {
  constructor(app) {
    this.app = app;
    this.layout = null;
  }

  mount(box) {
    this.box = box;
    ({ canvas: this.canvas, box: this.selectBox } = viewCanvas(box, 'Spectrogram and spectrum', true));
    this.detach = attachTimeGestures(this.canvas, {
      scale: () => this.layout?.scale ?? null,
      area: (x, y) => this.layout && x >= this.layout.scale.left && x <= this.layout.scale.right && y <= this.layout.axisBottom,
      // The wheel zooms; a drag picks the stretch of the spectrum.
      window: (start, end, gesture) => {
        if (gesture === 'box') this.select(start, end);
        else this.app.setWindow(start, end, 'gesture');
      },
      zoomBox: () => true,
      box: this.selectBox,
      click: () => this.select(null, null),
      hover: (x, y) => this.hover(x, y),
    });
  }

  unmount() {
    this.detach?.();
    this.layout = null;
  }

  select(start, end) {
    const next = cloneState(this.app.state);
    next.selection = start === null ? null : [start, end];
    this.app.commit(next);
  }

  async render(state, { start, end, isCurrent }) {
    const stream = this.app.chosenStreams(state)[0];
    const station = this.app.stationOf(state);
    const rate = stream.spans.find((s) => s[1] > start && s[0] < end)?.[3] ?? stream.sample_rates_hz?.[0] ?? 1;
    const id = `${state.network}.${state.station}.${stream.location}.${stream.channel}`;
    document.getElementById('title').textContent = `${id}   ${spanText(start, end)}`;
    const height = TOP + TRACE + BETWEEN + SPECTROGRAM + AXIS + SPECTRUM_TOP_GAP + SPECTRUM + SPECTRUM_AXIS;
    const { ratio, width } = measureCanvas(this.box);
    const left = Math.round(LEFT * ratio) / ratio;
    const right = Math.round((width - RIGHT_MARGIN) * ratio) / ratio;
    const pixelColumns = Math.round((right - left) * ratio);
    const scale = new TimeScale(start, end, left, right);
    const window = windowSamples(state.windowSeconds, rate, end - start);
    const selection = state.selection
      ? [Math.max(start, state.selection[0]), Math.min(end, state.selection[1])]
      : [start, end];
    const hasSelection = state.selection && selection[1] > selection[0];
    const spectrumSpan = hasSelection ? selection : [start, end];
    const selectionSamples = ((spectrumSpan[1] - spectrumSpan[0]) / 1e6) * rate;
    const spectrumWindow = Math.min(65536, Math.max(16, 2 ** Math.floor(Math.log2(Math.max(16, selectionSamples / 4)))));

    const base = { ...selectionParams(state, [stream.channel]), ...filterParams(state.filter) };
    const [trace, spectrogram, spectrum] = await Promise.all([
      api.get('/vesk/1/envelope', { ...base, start: fdsnTime(start), end: fdsnTime(end), columns: pixelColumns },
        { slot: 'spectrogram-trace', kind: 'envelope' }),
      api.get('/vesk/1/spectrogram',
        { ...base, start: fdsnTime(start), end: fdsnTime(end), window, columns: Math.min(4000, pixelColumns) },
        { slot: 'spectrogram', kind: 'spectrogram' }),
      api.get('/vesk/1/spectrum',
        { ...base, start: fdsnTime(spectrumSpan[0]), end: fdsnTime(spectrumSpan[1]), window: spectrumWindow },
        { slot: 'spectrum', kind: 'spectrum' }),
    ]);
    if (!isCurrent()) return null;
    const filter = filterText(state.filter);
    document.getElementById('subtitle').textContent =
      `window ${window} samples (${durationText((window / rate) * 1e6)}), Hann; ${spectrogram?.unit ?? 'dB'}` +
      (filter ? `; filtered: ${filter}` : '') + '; drag to pick the stretch of the spectrum below';

    // The trace.
    const sized = sizedCanvas(this.box, height, this.canvas);
    const { context } = sized;
    const tracePanel = { top: TOP, bottom: TOP + TRACE };
    const channel = trace?.channels?.[0];
    const range = channel ? extremes(channel) : null;
    let [low, high] = range ?? [-1, 1];
    if (high - low < 2) {
      low -= 1;
      high += 1;
    }
    const pad = (high - low) * 0.05;
    if (channel) drawChannel(context, ratio, scale, tracePanel, trace, channel, low - pad, high + pad);
    drawPanelFrame(context, scale, tracePanel, low - pad, high + pad, 1);
    text(context, id, left + 2, TOP - 5, { bold: true, size: 12 });
    if (range) text(context, `${amplitudeText(range[0])} .. ${amplitudeText(range[1])} counts`, right - 2, TOP - 5, { align: 'right', size: 11 });

    // The spectrogram.
    const sTop = TOP + TRACE + BETWEEN;
    const sBottom = sTop + SPECTROGRAM;
    const drawnSpectrogram = this.drawSpectrogram(context, ratio, spectrogram, state, { left, right, top: sTop, bottom: sBottom }, scale);
    drawTimeAxis(context, scale, sBottom + 4, { gridTop: [[TOP, TOP + TRACE]] });

    // The selected stretch.
    if (hasSelection) {
      const x0 = scale.x(selection[0]);
      const x1 = scale.x(selection[1]);
      context.save();
      context.strokeStyle = '#ffffff';
      context.lineWidth = 1;
      context.setLineDash([4, 3]);
      context.strokeRect(x0 + 0.5, sTop + 0.5, Math.max(1, x1 - x0 - 1), SPECTROGRAM - 1);
      context.fillStyle = 'rgba(48, 107, 176, 0.15)';
      context.fillRect(x0, TOP, x1 - x0, TRACE);
      context.restore();
    }

    // The spectrum.
    const pTop = sBottom + AXIS + SPECTRUM_TOP_GAP;
    const drawnSpectrum = this.drawSpectrum(context, spectrum, { left, right, top: pTop, bottom: pTop + SPECTRUM }, spectrumSpan, hasSelection);

    fillLegend(document.getElementById('legend'), []);
    const frames = spectrogram?.frames?.length ? Math.max(...spectrogram.frames) : 0;
    document.getElementById('notes').textContent =
      frames > 1 ? `each column of the spectrogram is the mean power of up to ${frames} frames` : '';
    this.layout = { scale, axisBottom: sBottom + AXIS };
    return {
      kind: 'spectrogram',
      scale: { start, end, left, right },
      canvas: { width, height, pixelWidth: sized.pixelWidth, ratio },
      trace: { top: TOP, bottom: TOP + TRACE, columns: pixelColumns, mode: channel?.mode ?? 'none' },
      spectrogram: drawnSpectrogram,
      spectrum: drawnSpectrum,
      selection: hasSelection ? selection : null,
      status: '',
    };
  }

  drawSpectrogram(context, ratio, answer, state, area, scale) {
    const { left, right, top, bottom } = area;
    if (!answer || !answer.rows) {
      text(context, 'no data for a spectrogram in the window', (left + right) / 2, (top + bottom) / 2, { align: 'center' });
      return null;
    }
    const { rows, columns, power_db: power, frequencies_hz: frequencies } = answer;
    let strongest = -Infinity;
    const rowMeans = [];
    for (let r = 0; r < rows; r++) {
      let sum = 0;
      let n = 0;
      for (let c = 0; c < columns; c++) {
        const v = power[r * columns + c];
        if (v === null) continue;
        if (v > strongest) strongest = v;
        sum += v;
        n += 1;
      }
      rowMeans.push(n ? sum / n : -Infinity);
    }
    const weakest = strongest - state.colourRange;
    // One image pixel per cell, row 0 (0 Hz) at the bottom, stretched onto
    // the area; columns without a frame stay white.
    const image = new ImageData(columns, rows);
    for (let r = 0; r < rows; r++) {
      const y = rows - 1 - r;
      for (let c = 0; c < columns; c++) {
        const v = power[r * columns + c];
        const at = (y * columns + c) * 4;
        if (v === null) {
          image.data.set([255, 255, 255, 255], at);
          continue;
        }
        const [red, green, blue] = viridis((v - weakest) / Math.max(1, strongest - weakest));
        image.data.set([red, green, blue, 255], at);
      }
    }
    const bitmap = document.createElement('canvas');
    bitmap.width = columns;
    bitmap.height = rows;
    bitmap.getContext('2d').putImageData(image, 0, 0);
    // The frequency of row r is r's centre: the rows' edges lie half a row
    // below and above.
    const nyquist = frequencies[frequencies.length - 1];
    const step = rows > 1 ? frequencies[1] - frequencies[0] : nyquist;
    const fLow = -step / 2;
    const fHigh = nyquist + step / 2;
    const yOf = (f) => bottom - ((f - fLow) / (fHigh - fLow)) * (bottom - top);
    // The answer's columns span its own window: place them on the scale.
    const x0 = scale.x(answer.start_us);
    const x1 = scale.x(answer.end_us);
    context.save();
    context.imageSmoothingEnabled = false;
    context.drawImage(bitmap, x0, top, x1 - x0, bottom - top);
    context.restore();
    context.strokeStyle = PLOT.frame;
    context.strokeRect(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    // The frequency axis.
    for (const f of amplitudeTicks(0, nyquist, 6)) {
      const y = yOf(f);
      context.beginPath();
      context.moveTo(left - 4, Math.round(y) + 0.5);
      context.lineTo(left, Math.round(y) + 0.5);
      context.stroke();
      text(context, amplitudeText(f), left - 7, y, { align: 'right', baseline: 'middle', size: 11 });
    }
    sideways(context, 'frequency (Hz)', 16, (top + bottom) / 2, { size: 11 });
    // The colour bar.
    const barLeft = right + 14;
    const barWidth = 14;
    for (let y = top; y < bottom; y++) {
      const [red, green, blue] = viridis((bottom - y) / (bottom - top));
      context.fillStyle = `rgb(${red},${green},${blue})`;
      context.fillRect(barLeft, y, barWidth, 1);
    }
    context.strokeRect(barLeft + 0.5, top + 0.5, barWidth - 1, bottom - top - 1);
    for (const value of amplitudeTicks(weakest, strongest, 5)) {
      const y = bottom - ((value - weakest) / (strongest - weakest)) * (bottom - top);
      text(context, `${Math.round(value)}`, barLeft + barWidth + 4, y, { baseline: 'middle', size: 10 });
    }
    sideways(context, 'dB', barLeft + barWidth + 46, (top + bottom) / 2, { size: 11 });

    this.cells = { answer, top, bottom, fLow, fHigh, x0, x1 };
    let brightestRow = 0;
    for (let r = 1; r < rows; r++) if (rowMeans[r] > rowMeans[brightestRow]) brightestRow = r;
    return {
      top, bottom, left, right,
      rows, columns, window: answer.window,
      frequencyLow: fLow, frequencyHigh: fHigh,
      strongest_db: strongest, weakest_db: weakest,
      brightestRowHz: frequencies[brightestRow],
    };
  }

  // The time, frequency and power under the pointer.
  hover(x, y) {
    const cells = this.cells;
    if (x === null || !cells || !this.layout || y < cells.top || y > cells.bottom || x < cells.x0 || x > cells.x1) return;
    const { answer } = cells;
    const hz = cells.fLow + ((cells.bottom - y) / (cells.bottom - cells.top)) * (cells.fHigh - cells.fLow);
    const row = Math.min(answer.rows - 1, Math.max(0, Math.round(hz / (answer.frequencies_hz[1] - answer.frequencies_hz[0]))));
    const column = Math.min(answer.columns - 1, Math.floor(((x - cells.x0) / (cells.x1 - cells.x0)) * answer.columns));
    const power = answer.power_db[row * answer.columns + column];
    const status = document.getElementById('status');
    status.className = '';
    status.textContent = `${dateTimeText(this.layout.scale.time(x), 1)} UTC, ${answer.frequencies_hz[row].toPrecision(4)} Hz: ` +
      (power === null ? 'no frame' : `${power} dB`);
  }

  drawSpectrum(context, answer, area, span, selected) {
    const { left, right, top, bottom } = area;
    const channel = answer?.channels?.[0];
    context.strokeStyle = PLOT.frame;
    context.strokeRect(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    const what = `amplitude spectrum of ${selected ? 'the selected stretch' : 'the window'}, ${spanText(span[0], span[1])}`;
    text(context, what, left, top - 8, { size: 11, bold: true });
    if (!channel || !channel.frames) {
      text(context, 'the stretch is too short for a spectrum', (left + right) / 2, (top + bottom) / 2, { align: 'center' });
      return null;
    }
    const f = channel.frequencies_hz;
    const a = channel.amplitude;
    let peak = 1;
    for (let i = 1; i < a.length; i++) if (a[i] > a[peak]) peak = i;
    const highest = Math.max(1e-9, a[peak]);
    const lowest = highest / 1e5;
    const logTop = Math.log10(highest) + 0.2;
    const logBottom = Math.log10(lowest);
    const y = (v) => top + ((logTop - Math.log10(Math.max(lowest, v))) / (logTop - logBottom)) * (bottom - top);
    const nyquist = f[f.length - 1];
    const x = (hz) => left + ((right - left) * hz) / nyquist;
    context.save();
    context.beginPath();
    context.rect(left, top, right - left, bottom - top);
    context.clip();
    context.strokeStyle = PLOT.grid;
    context.beginPath();
    for (let p = Math.ceil(logBottom); p <= Math.floor(logTop); p++) {
      context.moveTo(left, Math.round(y(10 ** p)) + 0.5);
      context.lineTo(right, Math.round(y(10 ** p)) + 0.5);
    }
    context.stroke();
    context.strokeStyle = '#306bb0';
    context.lineWidth = 1.2;
    context.beginPath();
    for (let i = 1; i < f.length; i++) {
      if (i === 1) context.moveTo(x(f[i]), y(a[i]));
      else context.lineTo(x(f[i]), y(a[i]));
    }
    context.stroke();
    context.restore();
    for (let p = Math.ceil(logBottom); p <= Math.floor(logTop); p++)
      text(context, amplitudeText(10 ** p), left - 7, y(10 ** p), { align: 'right', baseline: 'middle', size: 11 });
    sideways(context, 'amplitude (counts)', 16, (top + bottom) / 2, { size: 11 });
    context.strokeStyle = PLOT.frame;
    context.beginPath();
    for (const hz of amplitudeTicks(0, nyquist, 10)) {
      const px = Math.round(x(hz)) + 0.5;
      context.moveTo(px, bottom);
      context.lineTo(px, bottom + 5);
      text(context, amplitudeText(hz), px, bottom + 17, { align: 'center', size: 11 });
    }
    context.stroke();
    text(context, 'frequency (Hz)', (left + right) / 2, bottom + 32, { align: 'center', size: 11 });
    // The peak, labelled.
    const px = x(f[peak]);
    const py = y(a[peak]);
    context.fillStyle = PLOT.cut;
    context.beginPath();
    context.arc(px, py, 3, 0, 2 * Math.PI);
    context.fill();
    const label = `${amplitudeText(f[peak])} Hz: ${amplitudeText(a[peak])} counts`;
    const rightOf = px < (left + right) * 0.7;
    text(context, label, rightOf ? px + 7 : px - 7, py + 4, { align: rightOf ? 'left' : 'right', size: 11, colour: PLOT.cut });
    return { top, bottom, left, right, window: answer.window, frames: channel.frames, peakHz: f[peak], peakAmplitude: a[peak] };
  }
}
