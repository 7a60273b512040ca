// The UTC time axis of every view, as vesk plot draws it: instants in
// microseconds since the epoch mapped onto pixel columns, and ticks at the
// smallest round step (a millisecond to thousands of days) that keeps the
// labels apart, clock times labelled, midnights labelled with their date.

export const MS = 1000;
export const SECOND = 1000 * MS;
export const MINUTE = 60 * SECOND;
export const HOUR = 60 * MINUTE;
export const DAY = 24 * HOUR;

// Major step and the minor step between its ticks.
const STEPS = [
  [1 * MS, 200], [2 * MS, 500], [5 * MS, 1 * MS], [10 * MS, 2 * MS], [20 * MS, 5 * MS],
  [50 * MS, 10 * MS], [100 * MS, 20 * MS], [200 * MS, 50 * MS], [500 * MS, 100 * MS],
  [SECOND, 200 * MS], [2 * SECOND, 500 * MS], [5 * SECOND, SECOND], [10 * SECOND, 2 * SECOND],
  [15 * SECOND, 5 * SECOND], [30 * SECOND, 10 * SECOND], [MINUTE, 10 * SECOND],
  [2 * MINUTE, 30 * SECOND], [5 * MINUTE, MINUTE], [10 * MINUTE, 2 * MINUTE],
  [15 * MINUTE, 5 * MINUTE], [30 * MINUTE, 10 * MINUTE], [HOUR, 10 * MINUTE],
  [2 * HOUR, 30 * MINUTE], [3 * HOUR, HOUR], [6 * HOUR, HOUR], [12 * HOUR, 3 * HOUR],
  [DAY, 6 * HOUR], [2 * DAY, 12 * HOUR], [5 * DAY, DAY], [10 * DAY, 2 * DAY],
  [20 * DAY, 5 * DAY], [50 * DAY, 10 * DAY], [100 * DAY, 20 * DAY], [200 * DAY, 50 * DAY],
  [500 * DAY, 100 * DAY], [1000 * DAY, 200 * DAY], [2000 * DAY, 500 * DAY],
];

const pad = (value, digits = 2) => String(value).padStart(digits, '0');

// "2025-12-22"
export function dateText(us) {
  const d = new Date(Math.floor(us / MS));
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
}

// "2025-12-22 08:30:15", with `digits` decimals of the second.
export function dateTimeText(us, digits = 0) {
  return `${dateText(us)} ${clockText(us, digits)}`;
}

// "08:30:15" or "08:30:15.250".
export function clockText(us, digits = 0) {
  const dayUs = us - dayStart(us);
  const hours = Math.floor(dayUs / HOUR);
  const minutes = Math.floor((dayUs % HOUR) / MINUTE);
  const seconds = Math.floor((dayUs % MINUTE) / SECOND);
  let text = `${pad(hours)}:${pad(minutes)}:${pad(seconds)}`;
  if (digits > 0) {
    const fraction = Math.floor((dayUs % SECOND) / 10 ** (6 - digits));
    text += `.${pad(fraction, digits)}`;
  }
  return text;
}

export function dayStart(us) {
  return Math.floor(us / DAY) * DAY;
}

// FDSN time text, as the services take it: "2025-12-22T08:30:15.250000".
export function fdsnTime(us) {
  const whole = Math.floor(us / SECOND) * SECOND;
  const micros = us - whole;
  const text = `${dateText(whole)}T${clockText(whole)}`;
  return micros ? `${text}.${pad(micros, 6)}` : text;
}

// Shortest readable UTC text for a URL: "2025-12-22T08:30" when the
// seconds are zero, otherwise with seconds and only the decimals needed.
export function shortTime(us) {
  const micros = ((us % SECOND) + SECOND) % SECOND;
  const base = `${dateText(us)}T${clockText(us)}`;
  if (micros === 0) return base.endsWith(':00') && base.length > 16 ? base.slice(0, 16) : base;
  return `${base}.${pad(micros, 6).replace(/0+$/, '')}`;
}

// Reads "2025-12-22", "2025-12-22T08:30", "2025-12-22 08:30:15.5", with or
// without "Z", as UTC; microseconds, or null when it is no such time.
export function parseTime(text) {
  if (typeof text !== 'string') return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,6}))?)?)?Z?$/.exec(text.trim());
  if (!m) return null;
  const [, y, mo, d, h = '0', mi = '0', s = '0', f = ''] = m;
  if (+mo < 1 || +mo > 12 || +d < 1 || +d > 31 || +h > 23 || +mi > 59 || +s > 60) return null;
  const ms = Date.UTC(+y, +mo - 1, +d, +h, +mi, +s);
  if (Number.isNaN(ms)) return null;
  return ms * MS + (f ? Number(f.padEnd(6, '0')) : 0);
}

export function tickLabel(us, step) {
  if (step >= DAY || us === dayStart(us)) return dateText(us);
  if (step >= MINUTE) return clockText(us).slice(0, 5);
  if (step >= SECOND) return clockText(us);
  const digits = step >= 100 * MS ? 1 : step >= 10 * MS ? 2 : 3;
  return clockText(us, digits);
}

// The ticks of [start, end] for at most `maxLabels` labels: { step, minor,
// major: [{ time, label }], minorTimes: [time], date } where `date` is the
// day the clock labels leave out ('' when a label says it).
export function timeTicks(start, end, maxLabels) {
  maxLabels = Math.max(2, Math.floor(maxLabels));
  const span = Math.max(1, end - start);
  let chosen = STEPS[STEPS.length - 1];
  for (const step of STEPS) {
    if (Math.floor(span / step[0]) + 1 <= maxLabels) {
      chosen = step;
      break;
    }
  }
  const [step, minor] = chosen;
  const major = [];
  for (let t = Math.ceil(start / step) * step; t <= end; t += step) major.push({ time: t, label: tickLabel(t, step) });
  const minorTimes = [];
  for (let t = Math.ceil(start / minor) * minor; t <= end; t += minor) if (t % step !== 0) minorTimes.push(t);
  const firstIsDate = major.length > 0 && major[0].label === dateText(major[0].time);
  const date = step < DAY && !firstIsDate ? dateText(start) : '';
  return { step, minor, major, minorTimes, date };
}

// "2025-12-22 00:00:00 - 01:00:00 UTC", the day written once when both ends
// share it; decimals when the span is short.
export function spanText(start, end) {
  const span = end - start;
  const digits = span < 10 * SECOND ? 3 : span < 10 * MINUTE && (start % SECOND || end % SECOND) ? 1 : 0;
  const from = dateTimeText(start, digits);
  const to = dayStart(start) === dayStart(end) ? clockText(end, digits) : dateTimeText(end, digits);
  return `${from} - ${to} UTC`;
}

// A length of time for people: "1 d 02:00:00", "15 min", "2.5 s", "40 ms".
export function durationText(us) {
  if (us >= DAY) {
    const days = Math.floor(us / DAY);
    const rest = us - days * DAY;
    return rest ? `${days} d ${clockText(rest)}` : `${days} d`;
  }
  if (us >= HOUR) return us % HOUR ? `${(us / HOUR).toFixed(1).replace(/\.0$/, '')} h` : `${us / HOUR} h`;
  if (us >= MINUTE) return `${(us / MINUTE).toFixed(1).replace(/\.0$/, '')} min`;
  if (us >= SECOND) return `${(us / SECOND).toPrecision(3).replace(/\.?0+$/, '')} s`;
  return `${(us / MS).toPrecision(3).replace(/\.?0+$/, '')} ms`;
}

// Pixels and instants, for a canvas whose plot area runs from `left` to
// `right` (CSS pixels).
export class TimeScale {
  constructor(start, end, left, right) {
    this.start = start;
    this.end = end;
    this.left = left;
    this.right = right;
  }
  get span() {
    return Math.max(1, this.end - this.start);
  }
  x(time) {
    return this.left + ((this.right - this.left) * (time - this.start)) / this.span;
  }
  time(x) {
    return this.start + Math.round(((x - this.left) / Math.max(1, this.right - this.left)) * this.span);
  }
}
