// The page of vesk serve: loads the campaign, keeps the view in the URL
// (pushState on each step, popstate walks back and forth), wires the
// toolbar and the keyboard, and hands drawing to the view in front. What
// the page shows and the requests it made are in window.veskView.

import * as api from './api.js';
import { cloneState, queryFromState, selectionParams, stateFromQuery, stationId } from './view_state.js';
import { DAY, dateTimeText, dayStart, parseTime, spanText } from './time_axis.js';
import { CampaignView } from './campaign_view.js';
import { StationView } from './station_view.js';
import { DayView } from './day_view.js';
import { SpectrogramView } from './spectrogram_view.js';
import { QualityView } from './quality_view.js';
import { lockedTakeAway, updateTakeAway } from './take_away.js';
import { lockIcon } from './drawing.js';
import { isRestricted, login, loginMessage, loginNote, realmOf, restrictedStreams, stationName } from './login.js';

const $ = (id) => document.getElementById(id);

// What the tests and a curious user can read.
const exposed = {
  state: null,       // the view's state, as the URL holds it
  view: null,        // 'campaign' | 'station' | 'day' | 'spectrogram'
  window: null,      // { start_us, end_us, start, end } shown
  url: null,         // the query string
  requests: api.requests,
  drawn: null,       // what the view drew, and where
  ready: false,      // the latest drawing is complete
  draws: 0,          // drawings completed
  errors: [],        // errors shown to the user
  campaign: null,    // the /vesk/1/stations answer
  login,             // { answered, realm }: whether a restricted station's request came back answered
};
window.veskView = exposed;

class App {
  constructor() {
    this.state = stateFromQuery(location.search);
    this.campaign = null;
    this.views = {
      campaign: new CampaignView(this),
      station: new StationView(this),
      day: new DayView(this),
      spectrogram: new SpectrogramView(this),
      quality: new QualityView(this),
    };
    this.mounted = null;
    this.generation = 0;
    this.renderTimer = null;
    this.lastGesture = 0;
    this.campaignAt = 0;
  }

  // --- the campaign and its stations ---

  stations() {
    return this.campaign?.stations ?? [];
  }

  stationOf(state) {
    return this.stations().find((s) => s.network === state.network && s.station === state.station) ?? null;
  }

  // The station's streams of the state's location, and those chosen.
  streamsOf(state) {
    const station = this.stationOf(state);
    if (!station) return [];
    return station.streams.filter((s) => s.location === state.location);
  }

  chosenStreams(state) {
    const streams = this.streamsOf(state);
    const chosen = streams.filter((s) => state.channels.includes(s.channel));
    return chosen.length ? chosen : streams;
  }

  // The span of the data a state's view is about.
  dataSpan(state) {
    if (state.view === 'campaign' || state.view === 'quality' || !state.station)
      return [this.campaign?.start_us ?? 0, this.campaign?.end_us ?? DAY];
    const streams = this.chosenStreams(state);
    let start = Infinity;
    let end = -Infinity;
    for (const stream of streams)
      for (const span of stream.spans) {
        start = Math.min(start, span[0]);
        end = Math.max(end, span[1]);
      }
    if (!Number.isFinite(start)) {
      const station = this.stationOf(state);
      return station ? [station.start_us, station.end_us] : [0, DAY];
    }
    return [start, end];
  }

  // The restricted streams the state's view reads samples of: the station
  // view's chosen streams, the first of them for the others; none for the
  // campaign and the quality of the whole campaign.
  lockedStreams(state) {
    if (state.view === 'campaign' || !state.station) return [];
    const streams = this.chosenStreams(state);
    return restrictedStreams(state.view === 'station' ? streams : streams.slice(0, 1));
  }

  highestRate(state) {
    let rate = 1;
    for (const stream of state.view === 'campaign' || state.view === 'quality' ? [] : this.chosenStreams(state))
      for (const span of stream.spans) rate = Math.max(rate, span[3]);
    return rate;
  }

  // The window a state shows: its own, or the whole span of its data.
  windowOf(state) {
    if (state.view === 'day') {
      const day = state.day ?? dayStart(this.dataSpan(state)[0]);
      return [day, day + DAY];
    }
    if (state.start !== null && state.end !== null) return [state.start, state.end];
    return this.dataSpan(state);
  }

  // A window kept within reason: at least a few samples long, at most a
  // hundred times the data's span, and never wholly beside the data.
  clampWindow(state, start, end) {
    const [dataStart, dataEnd] = this.dataSpan(state);
    const dataSpan = Math.max(1000, dataEnd - dataStart);
    const shortest = Math.max(1000, Math.round(5e6 / this.highestRate(state)));
    let span = Math.min(Math.max(end - start, shortest), 100 * dataSpan);
    const middle = (start + end) / 2;
    start = Math.round(middle - span / 2);
    end = start + Math.round(span);
    const keep = Math.min(span, dataSpan) * 0.1;
    if (end < dataStart + keep) {
      end = Math.round(dataStart + keep);
      start = end - Math.round(span);
    }
    if (start > dataEnd - keep) {
      start = Math.round(dataEnd - keep);
      end = start + Math.round(span);
    }
    return [start, end];
  }

  // --- changing the view ---

  // Puts `next` in place. how: 'push' (a step of its own in the history),
  // 'replace', 'gesture' (a wheel or drag: the first of a run pushes, the
  // rest replace, and drawing waits for a pause), 'none' (from popstate).
  commit(next, how = 'push') {
    this.state = this.complete(next);
    const query = queryFromState(this.state);
    const now = performance.now();
    if (how === 'gesture') {
      if (now - this.lastGesture > 700) history.pushState(null, '', query);
      else history.replaceState(null, '', query);
      this.lastGesture = now;
    } else if (how === 'push') {
      if (query !== location.search) history.pushState(null, '', query);
    } else if (how === 'replace') {
      history.replaceState(null, '', query);
    }
    this.showState();
    if (how === 'gesture') {
      this.current()?.preview?.(this.state);
      this.scheduleRender(150);
    } else {
      this.scheduleRender(0);
    }
  }

  setWindow(start, end, how = 'push') {
    const next = cloneState(this.state);
    [next.start, next.end] = this.clampWindow(next, start, end);
    this.commit(next, how);
  }

  // Fills in what a state leaves open and the campaign decides: a station
  // for the views that need one, known channels only.
  complete(state) {
    const next = cloneState(state);
    // The quality view shows the campaign, and a channel's PPSD when one is chosen.
    if (next.view === 'quality' && next.station && !this.stationOf(next)) next.station = '';
    if (next.view !== 'campaign' && next.view !== 'quality' && !this.stationOf(next)) {
      const first = this.stations()[0];
      if (!first) {
        next.view = 'campaign';
        return next;
      }
      next.network = first.network;
      next.station = first.station;
      next.location = first.streams[0]?.location ?? '';
      next.channels = [];
    }
    if (next.station) {
      const known = this.streamsOf(next).map((s) => s.channel);
      next.channels = next.channels.filter((c) => known.includes(c));
    }
    return next;
  }

  current() {
    return this.views[this.state.view];
  }

  scheduleRender(delay) {
    exposed.ready = false;
    clearTimeout(this.renderTimer);
    this.renderTimer = setTimeout(() => this.render(), delay);
  }

  async render() {
    const generation = ++this.generation;
    const state = cloneState(this.state);
    const view = this.views[state.view];
    exposed.ready = false;
    if (this.mounted !== view) {
      this.mounted?.unmount();
      $('plot').replaceChildren();
      view.mount($('plot'));
      this.mounted = view;
    }
    this.showToolbar(state);
    const [start, end] = this.windowOf(state);
    exposed.state = cloneState(state);
    exposed.view = state.view;
    exposed.url = queryFromState(state);
    exposed.window = { start_us: start, end_us: end, start: dateTimeText(start, 6), end: dateTimeText(end, 6) };
    const isCurrent = () => generation === this.generation;
    this.status('loading…');
    const locked = this.lockedStreams(state);
    this.showLoginNote(state, locked);
    try {
      // The server looks at its files again every few seconds: the
      // campaign view asks anew for what it serves.
      if (state.view === 'campaign' && performance.now() - this.campaignAt > 5000) await this.loadCampaign();
      if (!isCurrent()) return;
      if (locked.length && !login.answered) {
        this.status(loginNote(stationName(state)));
        await this.askLogin(state, locked);
        if (!isCurrent()) return;
      }
      const drawn = await view.render(state, { start, end, isCurrent });
      if (locked.length && isCurrent()) {
        login.answered = true;
        this.showLoginNote(state, locked);
      }
      document.title = `${$('title').textContent} · vesk serve`;
      if (!isCurrent()) return;
      exposed.drawn = drawn;
      this.status(drawn?.status ?? '');
      updateTakeAway(this, state, [start, end], isCurrent).catch((error) => {
        if (!api.isAbort(error) && isCurrent()) this.status(`take it away: ${error.message}`, true);
      });
    } catch (error) {
      if (api.isAbort(error) || !isCurrent()) return;
      if (error instanceof api.ApiError && (error.status === 401 || error.status === 429)) {
        this.showLoginNeeded(state, error);
      } else {
        console.warn(error);
        exposed.drawn = null;
        this.status(error.message, true);
      }
    }
    if (!isCurrent()) return;
    exposed.draws += 1;
    exposed.ready = true;
  }

  // One request for the restricted streams before the view's own (which
  // may be many at once): the browser meets one challenge and asks its
  // user once. The convert line is the cheapest such answer. A refusal
  // goes to the view's message; any other failure is the view's to meet.
  async askLogin(state, locked) {
    try {
      await api.get('/vesk/1/convert', selectionParams(state, locked.map((s) => s.channel)), {
        as: 'text', slot: 'login', kind: 'login',
      });
    } catch (error) {
      if (api.isAbort(error) || (error instanceof api.ApiError && [401, 429].includes(error.status))) throw error;
      return;
    }
    login.answered = true;
  }

  // The line under the title that marks a restricted station's view.
  showLoginNote(state, locked) {
    const note = $('login-note');
    note.hidden = locked.length === 0;
    if (note.hidden) note.replaceChildren();
    else note.replaceChildren(lockIcon(), document.createTextNode(` ${loginNote(stationName(state))}`));
  }

  // Instead of the view: the server refused its restricted samples. Says
  // so with a button that asks again; the view is mounted anew then.
  showLoginNeeded(state, error) {
    if (error.status === 401) {
      login.answered = false;
      login.realm = realmOf(error.challenge) ?? login.realm;
    }
    this.mounted?.unmount();
    this.mounted = null;
    const name = state.station ? stationName(state) : 'the campaign';
    const { box, message } = loginMessage(name, error, () => this.scheduleRender(0));
    $('title').textContent = `${state.station ? stationId(state) : 'Quality by channel and UTC day'}   ${spanText(...this.windowOf(state))}`;
    $('subtitle').textContent = '';
    $('plot').replaceChildren(box);
    $('legend').replaceChildren();
    $('notes').textContent = '';
    this.showLoginNote(state, this.lockedStreams(state));
    exposed.drawn = { kind: 'login', station: name, status: error.status, message };
    this.status(message, true);
    lockedTakeAway(state, name);
  }

  status(text, error = false) {
    const line = $('status');
    line.textContent = text;
    line.className = error ? 'error' : '';
    if (error) exposed.errors.push(text);
  }

  // --- the toolbar and the crumbs ---

  showToolbar(state) {
    const keys = {
      campaign: 'drag or wheel: pan and zoom in time · arrows, + and −: the same from the keyboard · click a row: open the station',
      station: 'drag or wheel: pan and zoom · shift+drag or the zoom box: zoom to a stretch · arrows, + and −, 0: the same from the keyboard',
      day: 'click a row: open it in the station view · arrows: the day before or after',
      spectrogram: 'drag: the stretch of the spectrum · click: the whole window · wheel, arrows, + and −: pan and zoom',
      quality: 'point at a day: its metrics · click a day: the channel\'s PPSD · from and to: the days',
    };
    $('keys').textContent = keys[state.view];
    $('details').replaceChildren();
    const groups = {
      'time-tools': state.view !== 'day',
      'campaign-tools': state.view === 'campaign',
      'station-tools': state.view === 'station',
      'day-tools': state.view === 'day',
      'spectrogram-tools': state.view === 'spectrogram',
      'filter-tools': state.view !== 'campaign' && state.view !== 'quality',
    };
    for (const [id, shown] of Object.entries(groups)) $(id).hidden = !shown;
    for (const button of document.querySelectorAll('#views button')) {
      button.setAttribute('aria-pressed', String(button.dataset.view === state.view));
      button.disabled = button.dataset.view !== 'campaign' && this.stations().length === 0;
    }
    this.showState();
  }

  // The controls show the state.
  showState() {
    const state = this.state;
    const [start, end] = this.windowOf(state);
    // Decimals only where a window's end needs them.
    const digits = start % 1e6 || end % 1e6 ? (start % 1e3 || end % 1e3 ? 6 : 3) : 0;
    for (const [id, time] of [['window-start', start], ['window-end', end]]) {
      const input = $(id);
      if (document.activeElement !== input) input.value = dateTimeText(time, digits);
      input.size = Math.max(16, input.value.length);
      input.classList.remove('bad');
    }
    $('unfold').checked = state.unfold;
    $('units').value = state.units;
    $('scale').value = state.scale;
    $('row-minutes').value = String(state.rowMinutes);
    $('day-scale').value = state.dayScale ?? '';
    $('window-seconds').value = String(state.windowSeconds);
    $('colour-range').value = String(state.colourRange);
    $('filter-type').value = state.filter.type;
    $('filter-low').value = String(state.filter.low);
    $('filter-high').value = String(state.filter.high);
    $('filter-order').value = String(state.filter.order);
    $('filter-low-label').hidden = !['highpass', 'bandpass'].includes(state.filter.type);
    $('filter-high-label').hidden = !['lowpass', 'bandpass'].includes(state.filter.type);
    $('filter-order-label').hidden = state.filter.type === 'none';
    this.showChannels(state);
    this.showCrumbs(state);
  }

  showChannels(state) {
    const streams = this.streamsOf(state);
    const chosen = this.chosenStreams(state).map((s) => s.channel);
    const boxes = $('channel-boxes');
    const key = streams.map((s) => `${s.channel}${isRestricted(s) ? '*' : ''}`).join(',');
    if (boxes.dataset.key !== key) {
      boxes.replaceChildren();
      for (const stream of streams) {
        const label = document.createElement('label');
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.value = stream.channel;
        box.addEventListener('change', () => this.chooseChannels());
        label.append(box, document.createTextNode(` ${stream.channel}`));
        if (isRestricted(stream)) label.append(' ', lockIcon(`${stream.channel} is restricted: login needed`));
        boxes.append(label);
      }
      boxes.dataset.key = key;
    }
    for (const box of boxes.querySelectorAll('input')) box.checked = chosen.includes(box.value);
    for (const id of ['day-channel', 'spectrogram-channel']) {
      const select = $(id);
      if (select.dataset.key !== key) {
        select.replaceChildren(...streams.map((s) => new Option(isRestricted(s) ? `${s.channel} (restricted)` : s.channel, s.channel)));
        select.dataset.key = key;
      }
      if (chosen.length) select.value = chosen[0];
    }
  }

  chooseChannels() {
    const next = cloneState(this.state);
    const boxes = [...$('channel-boxes').querySelectorAll('input')];
    const ticked = boxes.filter((b) => b.checked).map((b) => b.value);
    next.channels = ticked.length === boxes.length ? [] : ticked;
    if (!ticked.length) next.channels = [boxes[0].value];
    this.commit(next);
  }

  showCrumbs(state) {
    const crumbs = $('crumbs');
    crumbs.replaceChildren();
    const link = (text, change) => {
      const a = document.createElement('a');
      const target = cloneState(state);
      change(target);
      a.href = queryFromState(target);
      a.textContent = text;
      a.addEventListener('click', (event) => {
        event.preventDefault();
        this.commit(target);
      });
      return a;
    };
    const sep = () => Object.assign(document.createElement('span'), { className: 'sep', textContent: '›' });
    crumbs.append(link(`Campaign (${this.stations().length} stations)`, (s) => {
      s.view = 'campaign';
      s.start = s.end = null;
    }));
    if (state.view === 'quality') {
      crumbs.append(sep(), document.createTextNode('quality'));
      const stream = state.station ? this.chosenStreams(state)[0] : null;
      if (stream) crumbs.append(sep(), document.createTextNode(`${stationId(state)} ${stream.channel} PPSD`));
    } else if (state.view !== 'campaign' && state.station) {
      crumbs.append(sep(), link(stationId(state), (s) => (s.view = 'station')));
      if (isRestricted(this.stationOf(state))) crumbs.append(' ', lockIcon(`${stationName(state)} is restricted: login needed`));
      const names = { station: 'traces', day: 'day plot', spectrogram: 'spectrogram' };
      const channel = state.view === 'station' ? '' : `${this.chosenStreams(state)[0]?.channel ?? ''} `;
      crumbs.append(sep(), document.createTextNode(`${channel}${names[state.view]}`));
    }
  }

  wireToolbar() {
    const change = (id, apply, how = 'push') => {
      $(id).addEventListener('change', () => {
        const next = cloneState(this.state);
        if (apply(next, $(id)) === false) return;
        this.commit(next, how);
      });
    };
    for (const button of document.querySelectorAll('#views button'))
      button.addEventListener('click', () => this.openView(button.dataset.view));
    $('home').addEventListener('click', (event) => {
      event.preventDefault();
      this.openView('campaign');
    });
    $('zoom-in').addEventListener('click', () => this.zoom(0.5));
    $('zoom-out').addEventListener('click', () => this.zoom(2));
    $('pan-left').addEventListener('click', () => this.pan(-0.25));
    $('pan-right').addEventListener('click', () => this.pan(0.25));
    $('zoom-all').addEventListener('click', () => this.wholeSpan());
    for (const [id, which] of [['window-start', 0], ['window-end', 1]]) {
      $(id).addEventListener('change', () => {
        const time = parseTime($(id).value.trim().replace(/ UTC$/, ''));
        const window = this.windowOf(this.state);
        if (time === null) {
          $(id).classList.add('bad');
          return;
        }
        window[which] = time;
        if (window[1] <= window[0]) {
          $(id).classList.add('bad');
          return;
        }
        this.setWindow(window[0], window[1]);
      });
    }
    change('unfold', (s, box) => (s.unfold = box.checked));
    change('units', (s, select) => (s.units = select.value));
    change('scale', (s, select) => (s.scale = select.value));
    change('row-minutes', (s, select) => (s.rowMinutes = Number(select.value)));
    change('day-scale', (s, input) => {
      const value = Number(input.value);
      if (input.value.trim() !== '' && !(value > 0)) {
        input.classList.add('bad');
        return false;
      }
      s.dayScale = input.value.trim() === '' ? null : value;
    });
    change('day-channel', (s, select) => (s.channels = [select.value]));
    change('spectrogram-channel', (s, select) => {
      s.channels = [select.value];
      s.selection = null;
    });
    change('window-seconds', (s, select) => (s.windowSeconds = Number(select.value)));
    change('colour-range', (s, select) => (s.colourRange = Number(select.value)));
    change('filter-type', (s, select) => (s.filter.type = select.value));
    change('filter-order', (s, select) => (s.filter.order = Number(select.value)));
    for (const [id, key] of [['filter-low', 'low'], ['filter-high', 'high']]) {
      change(id, (s, input) => {
        const value = Number(input.value);
        if (!(value > 0)) {
          input.classList.add('bad');
          return false;
        }
        s.filter[key] = value;
      });
    }
    $('day-before').addEventListener('click', () => this.stepDay(-1));
    $('day-after').addEventListener('click', () => this.stepDay(1));
    document.addEventListener('keydown', (event) => this.key(event));
    window.addEventListener('popstate', () => {
      this.state = this.complete(stateFromQuery(location.search));
      this.showState();
      this.scheduleRender(0);
    });
    // A new width asks for new columns; a new height alone (a toolbar
    // wrapping, a full-page capture) keeps the drawing.
    let resizeTimer = null;
    let drawnWidth = $('plot').clientWidth;
    window.addEventListener('resize', () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        if ($('plot').clientWidth === drawnWidth) return;
        drawnWidth = $('plot').clientWidth;
        this.scheduleRender(0);
      }, 200);
    });
  }

  openView(view, change = () => {}) {
    const next = cloneState(this.state);
    if (view === 'day' && this.state.view !== 'day') {
      const [start] = this.windowOf(this.state);
      next.day = this.state.view === 'campaign' ? null : dayStart(start);
    }
    next.view = view;
    if (view === 'campaign') next.start = next.end = null;
    // The quality of the campaign's days, or of the days the campaign view shows.
    if (view === 'quality' && !['campaign', 'quality'].includes(this.state.view)) next.start = next.end = null;
    change(next);
    this.commit(next);
  }

  zoom(factor, how = 'push') {
    const [start, end] = this.windowOf(this.state);
    const middle = (start + end) / 2;
    const half = ((end - start) * factor) / 2;
    this.setWindow(Math.round(middle - half), Math.round(middle + half), how);
  }

  pan(fraction, how = 'push') {
    const [start, end] = this.windowOf(this.state);
    const shift = Math.round((end - start) * fraction);
    this.setWindow(start + shift, end + shift, how);
  }

  wholeSpan() {
    const next = cloneState(this.state);
    next.start = next.end = null;
    this.commit(next);
  }

  stepDay(days) {
    const next = cloneState(this.state);
    next.day = this.windowOf(this.state)[0] + days * DAY;
    this.commit(next);
  }

  key(event) {
    const target = event.target;
    if (target instanceof HTMLInputElement && target.type !== 'checkbox') return;
    if (target instanceof HTMLSelectElement || event.ctrlKey || event.metaKey || event.altKey) return;
    const day = this.state.view === 'day';
    const keys = {
      ArrowLeft: () => (day ? this.stepDay(-1) : this.pan(-0.25)),
      ArrowRight: () => (day ? this.stepDay(1) : this.pan(0.25)),
      '+': () => !day && this.zoom(0.5),
      '=': () => !day && this.zoom(0.5),
      '-': () => !day && this.zoom(2),
      _: () => !day && this.zoom(2),
      0: () => !day && this.wholeSpan(),
    };
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  }

  async loadCampaign() {
    this.campaign = await api.get('/vesk/1/stations', {}, { kind: 'stations' });
    this.campaignAt = performance.now();
    exposed.campaign = this.campaign;
  }

  async start() {
    this.wireToolbar();
    this.status('loading the campaign…');
    try {
      await this.loadCampaign();
    } catch (error) {
      this.status(`the campaign could not be read: ${error.message}`, true);
      exposed.ready = true;
      return;
    }
    this.state = this.complete(this.state);
    history.replaceState(null, '', queryFromState(this.state));
    this.showToolbar(this.state);
    this.scheduleRender(0);
  }
}

new App().start();
