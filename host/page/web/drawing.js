// Drawing on canvas: a canvas sized to its box in device pixels, the
// colours of vesk scan's and vesk plot's pictures, the UTC axis, and small
// text helpers.

import { timeTicks } from './time_axis.js';

// vesk scan's availability picture.
export const AVAILABILITY = {
  data: '#306bb0',
  questionable: '#f5a821',
  past_reach: '#9e80c7',
  damaged: '#8c1f78',
  gap: '#db1414',
  overlap: '#333333',
};

// vesk plot's trace panels and day rows.
export const PLOT = {
  trace: '#000000',
  frame: '#404040',
  gap: '#dbdbdb',
  overlap: '#ffc280',
  questionable: '#ffed8c',
  cut: '#cc0000',
  text: '#1a1a1a',
  grid: '#e3e3e3',
  band: '#f4f4f4',
};
export const DAY_ROW_COLOURS = ['#b3000f', '#004d12', '#857300', '#0d00ff'];

export const FONT = '"DejaVu Sans", "WenQuanYi Micro Hei", sans-serif';

// A view's canvas, focusable for the keyboard and named for assistive
// tools, put into `box`; with `boxed`, a hidden zoom or selection box beside
// it. Returns { canvas, box } (box null without `boxed`).
export function viewCanvas(box, label, boxed = false) {
  const canvas = document.createElement('canvas');
  canvas.tabIndex = 0;
  canvas.setAttribute('aria-label', label);
  let frame = null;
  if (boxed) {
    frame = document.createElement('div');
    frame.className = 'zoom-box';
    frame.hidden = true;
  }
  box.append(...(frame ? [canvas, frame] : [canvas]));
  return { canvas, box: frame };
}

// The width a canvas filling `box` takes, in CSS and device pixels: what
// a view needs to know to ask for its columns, before it draws anything.
export function measureCanvas(box) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(200, Math.floor(box.clientWidth));
  return { width, ratio, pixelWidth: Math.round(width * ratio) };
}

// A canvas filling `box`'s width and `height` CSS pixels, drawn in CSS
// pixels on a backing store of device pixels, cleared to white. Returns {
// canvas, context, width, height, pixelWidth, ratio }. Views call it once
// their data is there, so that what was drawn stays until then.
export function sizedCanvas(box, height, existing) {
  const canvas = existing ?? document.createElement('canvas');
  if (!existing) box.appendChild(canvas);
  const { width, ratio, pixelWidth } = measureCanvas(box);
  const pixelHeight = Math.round(height * ratio);
  if (canvas.width !== pixelWidth) canvas.width = pixelWidth;
  if (canvas.height !== pixelHeight) canvas.height = pixelHeight;
  canvas.style.height = `${height}px`;
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, width, height);
  return { canvas, context, width, height, pixelWidth, ratio };
}

export function font(size, bold = false) {
  return `${bold ? 'bold ' : ''}${size}px ${FONT}`;
}

export function text(context, value, x, y, { size = 12, bold = false, align = 'left', baseline = 'alphabetic', colour = PLOT.text } = {}) {
  context.font = font(size, bold);
  context.textAlign = align;
  context.textBaseline = baseline;
  context.fillStyle = colour;
  context.fillText(value, x, y);
  return context.measureText(value).width;
}

// The UTC axis under a plot area: major ticks labelled, minor ticks between,
// the date the labels leave out at the right end under "UTC", and light
// grid lines from `gridTop` down to the axis (or in the [top, bottom]
// bands `gridTop` lists) when asked.
export function drawTimeAxis(context, scale, y, { gridTop = null, minLabelSpacing = 90 } = {}) {
  const width = scale.right - scale.left;
  const ticks = timeTicks(scale.start, scale.end, Math.max(2, Math.floor(width / minLabelSpacing)));
  context.save();
  if (gridTop !== null) {
    // One band from gridTop down to the axis, or the given [top, bottom] bands.
    const bands = Array.isArray(gridTop) ? gridTop : [[gridTop, y]];
    context.strokeStyle = PLOT.grid;
    context.lineWidth = 1;
    context.beginPath();
    for (const tick of ticks.major) {
      const x = Math.round(scale.x(tick.time)) + 0.5;
      for (const [top, bottom] of bands) {
        context.moveTo(x, top);
        context.lineTo(x, bottom);
      }
    }
    context.stroke();
  }
  context.strokeStyle = PLOT.frame;
  context.lineWidth = 1;
  context.beginPath();
  context.moveTo(scale.left, y + 0.5);
  context.lineTo(scale.right, y + 0.5);
  for (const time of ticks.minorTimes) {
    const x = Math.round(scale.x(time)) + 0.5;
    context.moveTo(x, y);
    context.lineTo(x, y + 3);
  }
  for (const tick of ticks.major) {
    const x = Math.round(scale.x(tick.time)) + 0.5;
    context.moveTo(x, y);
    context.lineTo(x, y + 6);
  }
  context.stroke();
  const canvasWidth = context.canvas.clientWidth || context.canvas.width;
  for (const tick of ticks.major) {
    context.font = font(11);
    const half = context.measureText(tick.label).width / 2;
    const x = Math.min(canvasWidth - half - 2, Math.max(half + 2, scale.x(tick.time)));
    text(context, tick.label, x, y + 18, { align: 'center', size: 11 });
  }
  text(context, 'UTC', scale.right, y + 33, { align: 'right', size: 11 });
  if (ticks.date) text(context, ticks.date, scale.left, y + 33, { align: 'left', size: 11, colour: '#5a5a5a' });
  context.restore();
  return ticks;
}

// "1234567", "-2.5e+6" kept short for an amplitude label.
export function amplitudeText(value) {
  if (value === 0) return '0';
  const size = Math.abs(value);
  if (size >= 1e7 || size < 1e-3) return value.toExponential(2).replace(/\.?0+e/, 'e');
  if (Number.isInteger(value)) return String(value);
  return String(Number(value.toPrecision(4)));
}

// Round steps (1, 2, 2.5 or 5 times a power of ten) for an amplitude axis
// between `low` and `high`: the finest that gives at most `count` + 1 ticks.
export function amplitudeTicks(low, high, count) {
  const span = high - low;
  if (!(span > 0)) return [low];
  const most = Math.max(2, count) + 1;
  let power = 10 ** Math.floor(Math.log10(span / most));
  let step = power;
  for (let tries = 0; tries < 8; tries++) {
    step = [1, 2, 2.5, 5].map((m) => m * power).find((s) => Math.floor(high / s) - Math.ceil(low / s) + 1 <= most);
    if (step) break;
    power *= 10;
  }
  const ticks = [];
  for (let v = Math.ceil(low / step) * step; v <= high + step * 1e-9; v += step) ticks.push(Math.abs(v) < step * 1e-9 ? 0 : v);
  return ticks;
}

// The mark of a restricted station: a padlock `size` CSS pixels high
// whose top left corner is (x, y), in `colour`. Drawn, not a glyph, so
// that it shows with any font.
export function drawLock(context, x, y, size, colour = LOCK_COLOUR) {
  const bodyTop = y + size * 0.45;
  const half = size * 0.28;
  context.save();
  context.strokeStyle = colour;
  context.fillStyle = colour;
  context.lineWidth = Math.max(1.2, size * 0.14);
  context.beginPath();
  context.arc(x + size * 0.4, bodyTop, half, Math.PI, 0);
  context.stroke();
  context.fillRect(x, bodyTop, size * 0.8, size * 0.55);
  context.restore();
}
export const LOCK_COLOUR = '#8a5a00';

// The same padlock as an inline SVG in a span whose tooltip is `title`,
// for the legend, the station table and the selectors. The words stay in
// attributes, out of the text around it.
export function lockIcon(title = 'restricted: login needed') {
  const ns = 'http://www.w3.org/2000/svg';
  const holder = document.createElement('span');
  holder.className = 'lock';
  holder.title = title;
  holder.setAttribute('role', 'img');
  holder.setAttribute('aria-label', title);
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 10 12');
  svg.setAttribute('width', '10');
  svg.setAttribute('height', '12');
  const shackle = document.createElementNS(ns, 'path');
  shackle.setAttribute('d', 'M2.2 5.5V3.8a2.8 2.8 0 0 1 5.6 0v1.7');
  shackle.setAttribute('fill', 'none');
  shackle.setAttribute('stroke', LOCK_COLOUR);
  shackle.setAttribute('stroke-width', '1.5');
  const body = document.createElementNS(ns, 'rect');
  body.setAttribute('x', '0.5');
  body.setAttribute('y', '5.5');
  body.setAttribute('width', '9');
  body.setAttribute('height', '6.5');
  body.setAttribute('fill', LOCK_COLOUR);
  svg.append(shackle, body);
  holder.append(svg);
  return holder;
}

// Legend items: [{ colour, label, kind }] where kind 'cut' is a thin line
// and kind 'lock' the padlock of restricted stations.
export function fillLegend(box, items) {
  box.replaceChildren();
  for (const item of items) {
    const entry = document.createElement('span');
    entry.className = 'item';
    if (item.kind === 'lock') {
      entry.classList.add('restricted');
      entry.append(lockIcon(item.label), document.createTextNode(item.label));
      box.append(entry);
      continue;
    }
    const swatch = document.createElement('span');
    // A cut is a thin bar in its colour; a cross is drawn by the style sheet.
    swatch.className = `swatch${item.kind ? ` ${item.kind}` : ''}`;
    if (item.kind !== 'cross') swatch.style.background = item.colour;
    entry.append(swatch, document.createTextNode(item.label));
    box.append(entry);
  }
}

// Text turned a quarter to the left, centred on (x, y): an axis's name.
export function sideways(context, value, x, y, options = {}) {
  context.save();
  context.translate(x, y);
  context.rotate(-Math.PI / 2);
  text(context, value, 0, 0, { ...options, align: 'center', baseline: 'middle' });
  context.restore();
}
