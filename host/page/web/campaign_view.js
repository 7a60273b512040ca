// The campaign: one row per station (and per channel when unfolded), time
// across on a UTC axis, drawn as vesk scan's availability picture: a bar
// where there is data, questionable times, blocks past the plug-in's reach
// and damaged ends in their own colours, gaps left open with a red mark
// under them, overlaps marked above. A restricted station (its samples
// need a login) carries a padlock before its name, in the table too, and its
// availability is drawn as any station's. Wheel and drag pan and zoom in
// time; a click on a row opens the station.

import { AVAILABILITY, PLOT, drawLock, drawTimeAxis, fillLegend, font, lockIcon, sizedCanvas, text, viewCanvas } from './drawing.js';
import { attachTimeGestures } from './gestures.js';
import { TimeScale, dateTimeText, durationText, spanText } from './time_axis.js';
import { isRestricted, login } from './login.js';

const ROW = 24;       // CSS pixels a row
const BAR = 14;       // the bar's height
const MARK = 3;       // gap and overlap marks
const TOP = 8;
const AXIS = 44;      // below the rows: ticks, labels, the date and "UTC"
const LOCK = 11;      // the padlock's height, and the room it takes before a name
const LOCK_ROOM = LOCK + 5;

// A restricted row: the station's, or a restricted stream's.
const rowRestricted = ({ station, stream }) => (stream ? isRestricted(stream) : isRestricted(station));
const RESTRICTED_LABEL = 'restricted: login needed for its samples';

const KIND_COLOURS = {
  data: AVAILABILITY.data,
  questionable: AVAILABILITY.questionable,
  past_reach: AVAILABILITY.past_reach,
  damaged: AVAILABILITY.damaged,
};

export class CampaignView {
  constructor(app) {
    this.app = app;
    this.layout = null;
  }

  mount(box) {
    this.box = box;
    this.canvas = viewCanvas(box, 'Availability of the stations').canvas;
    this.detach = attachTimeGestures(this.canvas, {
      scale: () => this.layout?.scale ?? null,
      area: (x, y) => this.layout && y < this.layout.rowsBottom + AXIS && x >= this.layout.scale.left - 4,
      window: (start, end) => this.app.setWindow(start, end, 'gesture'),
      click: (x, y) => this.click(x, y),
      hover: (x, y) => this.hover(x, y),
    });
    this.canvas.addEventListener('dblclick', (event) => event.preventDefault());
  }

  unmount() {
    this.detach?.();
    this.layout = null;
  }

  // The rows to draw: each station, then its streams when unfolded.
  rows(state) {
    const rows = [];
    for (const station of this.app.stations()) {
      rows.push({ station, stream: null });
      if (state.unfold) for (const stream of station.streams) rows.push({ station, stream });
    }
    return rows;
  }

  async render(state, { start, end }) {
    const campaign = this.app.campaign;
    const rows = this.rows(state);
    document.getElementById('title').textContent =
      `Availability of ${campaign.stations.length} station${campaign.stations.length === 1 ? '' : 's'}: ${spanText(start, end)}`;
    document.getElementById('subtitle').textContent = campaign.stations.length
      ? 'drag or wheel to pan and zoom in time; click a row to open the station'
      : 'no recordings are served';
    fillLegend(document.getElementById('legend'), [
      { colour: AVAILABILITY.data, label: 'data' },
      { colour: AVAILABILITY.questionable, label: 'questionable time (counted back or following)' },
      { colour: AVAILABILITY.past_reach, label: "past the plug-in's reach" },
      { colour: AVAILABILITY.damaged, label: "damaged: where a file's walk ended" },
      { colour: AVAILABILITY.gap, label: 'gap (left open)' },
      { colour: AVAILABILITY.overlap, label: 'overlap' },
      ...(campaign.stations.some((s) => isRestricted(s)) ? [{ kind: 'lock', label: RESTRICTED_LABEL }] : []),
    ]);
    this.notes(campaign);
    this.table(campaign);
    this.draw(state, rows, start, end);
    const layout = this.layout;
    return {
      kind: 'campaign',
      scale: { start: layout.scale.start, end: layout.scale.end, left: layout.scale.left, right: layout.scale.right },
      canvas: { width: layout.width, height: layout.height, pixelWidth: layout.pixelWidth },
      rows: layout.rows.map((r) => ({
        network: r.station.network,
        station: r.station.station,
        channel: r.stream?.channel ?? null,
        restricted: rowRestricted(r),
        top: r.top,
        barTop: r.barTop,
        barBottom: r.barTop + BAR,
      })),
      gaps: layout.gaps,
      status: '',
    };
  }

  // Preview during a gesture: the same drawing, at once (nothing to fetch).
  preview(state) {
    const [start, end] = this.app.windowOf(state);
    this.draw(state, this.rows(state), start, end);
  }

  notes(campaign) {
    const notes = document.getElementById('notes');
    const parts = [];
    for (const left of campaign.left_out ?? []) parts.push(`${left.path}: ${left.reason}`);
    notes.textContent = parts.length ? `not served: ${parts.join('; ')}` : '';
  }

  // The stations as vesk scan's closing table has them; a click on a row
  // opens the station.
  table(campaign) {
    const table = document.createElement('table');
    const head = table.createTHead().insertRow();
    const columns = [
      ['station', ''], ['files', 'number'], ['from (UTC)', ''], ['to (UTC)', ''], ['recorded', 'number'], ['%', 'number'],
      ['channels', ''], ['rates (Hz)', 'number'], ['gaps', 'number'], ['overlaps', 'number'], ['damaged', 'number'],
      ['untimed', 'number'], ['past reach', 'number'],
    ];
    for (const [name, kind] of columns) {
      const cell = document.createElement('th');
      cell.textContent = name;
      cell.className = kind;
      head.append(cell);
    }
    const body = table.createTBody();
    for (const station of campaign.stations) {
      let recorded = 0;
      for (const [from, to, kind] of station.stretches) if (kind !== 'damaged') recorded += to - from;
      const span = Math.max(1, station.end_us - station.start_us);
      const rates = [...new Set(station.streams.flatMap((s) => s.sample_rates_hz))].join(', ');
      const summary = station.summary ?? {};
      const values = [
        `${station.network}.${station.station}`, summary.files ?? station.files.length,
        dateTimeText(station.start_us), dateTimeText(station.end_us), durationText(recorded),
        ((100 * recorded) / span).toFixed(1), station.streams.map((s) => s.channel).join(' '), rates,
        summary.gaps ?? 0, summary.overlaps ?? 0, summary.damaged ?? 0, summary.untimed ?? 0, summary.past_plugin_reach ?? 0,
      ];
      const row = body.insertRow();
      values.forEach((value, i) => {
        const cell = row.insertCell();
        cell.textContent = String(value);
        cell.className = columns[i][1];
        if (i >= 8 && value) cell.classList.add('warn');
      });
      const restricted = isRestricted(station);
      if (restricted) {
        row.classList.add('restricted');
        row.cells[0].prepend(lockIcon(`${station.network}.${station.station} is ${RESTRICTED_LABEL}`));
      }
      row.title = `open ${station.station}${restricted ? ` (${RESTRICTED_LABEL})` : ''}`;
      row.addEventListener('click', () => this.open(station, null, station.start_us, station.end_us));
    }
    document.getElementById('details').replaceChildren(table);
  }

  draw(state, rows, start, end) {
    const context0 = this.canvas.getContext('2d');
    context0.font = font(12, false);
    let labelWidth = 60;
    for (const { station, stream } of rows) {
      const label = stream ? `   ${stream.location ? `${stream.location}.` : ''}${stream.channel}` : station.station;
      labelWidth = Math.max(labelWidth, context0.measureText(label).width + (station.untimed?.length && !stream ? 70 : 0) +
        (rowRestricted({ station, stream }) ? LOCK_ROOM : 0));
    }
    const height = TOP + rows.length * ROW + AXIS;
    const { context, width, pixelWidth } = sizedCanvas(this.box, height, this.canvas);
    const left = Math.round(12 + labelWidth + 14);
    const right = width - 26;
    const scale = new TimeScale(start, end, left, right);
    const rowsBottom = TOP + rows.length * ROW;
    const gaps = [];
    const laid = [];

    // Bands and labels.
    rows.forEach(({ station, stream }, index) => {
      const top = TOP + index * ROW;
      if (index % 2 === 1) {
        context.fillStyle = PLOT.band;
        context.fillRect(0, top, width, ROW);
      }
      // The padlock before a restricted row's name.
      let x = stream ? 30 : 12;
      if (rowRestricted({ station, stream })) {
        drawLock(context, x, top + (ROW - LOCK) / 2, LOCK);
        x += LOCK_ROOM;
      }
      if (stream) {
        text(context, `${stream.location ? `${stream.location}.` : ''}${stream.channel}`, x, top + ROW / 2, {
          baseline: 'middle', colour: '#5a5a5a', size: 11,
        });
      } else {
        const w = text(context, station.station, x, top + ROW / 2, { baseline: 'middle', size: 12 });
        if (station.untimed?.length)
          text(context, `+${station.untimed.length} untimed`, x + w + 8, top + ROW / 2, {
            baseline: 'middle', size: 10, colour: '#777777',
          });
      }
      laid.push({ station, stream, top, barTop: top + (ROW - BAR) / 2 });
    });

    drawTimeAxis(context, scale, rowsBottom + 4, { gridTop: TOP });

    context.save();
    context.beginPath();
    context.rect(left, 0, right - left, rowsBottom + 2);
    context.clip();
    // On whole pixels, at least one wide, so that a short stretch shows
    // in its own colour and not blended with its neighbour's.
    const span = (from, to, y, h, colour) => {
      if (to < start || from > end) return;
      const x0 = Math.floor(scale.x(Math.max(from, start - 1)));
      const x1 = Math.max(x0 + 1, Math.round(scale.x(Math.min(to, end + 1))));
      context.fillStyle = colour;
      context.fillRect(x0, y, x1 - x0, h);
    };
    // Data first: the rarer kinds go on top.
    const byKind = (stretches) => [...stretches].sort((a, b) => (a[2] === 'data' ? 0 : 1) - (b[2] === 'data' ? 0 : 1));
    for (const row of laid) {
      const { station, stream, barTop } = row;
      if (!stream) {
        for (const [from, to, kind] of byKind(station.stretches)) span(from, to, barTop, BAR, KIND_COLOURS[kind] ?? AVAILABILITY.data);
        for (const [from, to] of station.gaps) {
          span(from, to, barTop + BAR + 1, MARK, AVAILABILITY.gap);
          gaps.push({ station: station.station, channel: null, start_us: from, end_us: to, x0: scale.x(from), x1: scale.x(to), y: barTop + BAR / 2 });
        }
        for (const [from, to] of station.overlaps) span(from, to, barTop - MARK - 1, MARK, AVAILABILITY.overlap);
        continue;
      }
      // A stream: its spans as data, the station's other kinds inside them,
      // and the room between its spans as gaps.
      const spans = [...stream.spans].sort((a, b) => a[0] - b[0]);
      for (const [from, to] of spans) span(from, to, barTop + 2, BAR - 4, AVAILABILITY.data);
      for (const [from, to, kind] of station.stretches) {
        if (kind === 'data') continue;
        for (const [a, b] of spans) {
          const s = Math.max(from, a);
          const e = Math.min(to, b);
          if (e > s) span(s, e, barTop + 2, BAR - 4, KIND_COLOURS[kind]);
        }
        if (kind === 'damaged') span(from, to, barTop + 2, BAR - 4, KIND_COLOURS[kind]);
      }
      for (let i = 1; i < spans.length; i++) {
        const from = spans[i - 1][1];
        const to = spans[i][0];
        if (to > from) {
          span(from, to, barTop + BAR - 1, MARK - 1, AVAILABILITY.gap);
          gaps.push({ station: station.station, channel: stream.channel, start_us: from, end_us: to, x0: scale.x(from), x1: scale.x(to), y: barTop + BAR / 2 });
        }
      }
    }
    context.restore();
    // The frame of the plot area's right end, as the picture has.
    context.strokeStyle = PLOT.grid;
    context.beginPath();
    context.moveTo(right + 0.5, TOP);
    context.lineTo(right + 0.5, rowsBottom);
    context.stroke();

    this.layout = { scale, rows: laid, rowsBottom, width, height, pixelWidth, gaps };
  }

  rowAt(y) {
    if (!this.layout) return null;
    const index = Math.floor((y - TOP) / ROW);
    return this.layout.rows[index] ?? null;
  }

  click(x, y) {
    const row = this.rowAt(y);
    if (!row) return;
    const [start, end] = this.app.windowOf(this.app.state);
    this.open(row.station, row.stream, start, end);
  }

  // The station (or one stream of it) over the part of [start, end) it
  // recorded, or all of it.
  open(station, stream, start, end) {
    const from = Math.max(start, station.start_us);
    const to = Math.min(end, station.end_us);
    this.app.openView('station', (next) => {
      next.network = station.network;
      next.station = station.station;
      next.location = stream ? stream.location : station.streams[0]?.location ?? '';
      next.channels = stream ? [stream.channel] : [];
      if (to > from && (from > station.start_us || to < station.end_us)) {
        next.start = from;
        next.end = to;
      } else {
        next.start = next.end = null;
      }
    });
  }

  hover(x, y) {
    const status = document.getElementById('status');
    if (x === null || !this.layout) return;
    const row = this.rowAt(y);
    const { scale } = this.layout;
    if (!row || x < scale.left || x > scale.right) return;
    const time = scale.time(x);
    const { station, stream } = row;
    let what = 'no data';
    for (const [from, to] of station.gaps)
      if (time >= from && time < to) what = `gap of ${durationText(to - from)} from ${dateTimeText(from)} to ${dateTimeText(to)} UTC`;
    for (const [from, to, kind] of station.stretches)
      if (time >= from && time < to) what = kind.replace('_', ' ');
    const lock = rowRestricted(row) ? ` · ${login.answered ? 'restricted: shown to your login' : RESTRICTED_LABEL}` : '';
    status.className = '';
    status.textContent = `${station.station}${stream ? ` ${stream.channel}` : ''}  ${dateTimeText(time)} UTC: ${what}${lock}`;
  }
}
