// Restricted stations on the page. The station list marks the streams
// whose samples need a login (`restricted`); a request for them without one
// is answered 401 with a digest challenge, which the browser answers by
// asking its user in its own dialog, and once answered it signs the page's
// later requests itself. The page cannot see whether the browser holds a
// login, so it counts one as soon as a request for restricted samples came
// back answered. Until then it says before each such request that a login
// comes, asks once (one request, so that the browser asks once, not once a
// panel), and after a refusal shows what happened with a button that asks
// again: never a blank view, and never a request repeated on its own.

import { lockIcon } from './drawing.js';

// What this page knows of its login: whether a restricted request came back
// answered, and the realm the server named in its challenge.
export const login = { answered: false, realm: null };

export function isRestricted(thing) {
  return thing?.restricted === true;
}

export function restrictedStreams(streams) {
  return streams.filter((s) => isRestricted(s));
}

// "XX.BRE"
export function stationName(state) {
  return `${state.network}.${state.station}`;
}

// The realm of a challenge ("Digest realm=\"vesk\", ..."), or null.
export function realmOf(challenge) {
  const m = /realm="([^"]*)"/i.exec(challenge ?? '');
  return m ? m[1] : null;
}

function realmText() {
  return login.realm ? ` of realm "${login.realm}"` : '';
}

// The line under the title of a restricted station's view: before the
// login, what is coming; after it, that the view shows what the login opened.
export function loginNote(name) {
  return login.answered
    ? `${name} is restricted: shown to your login${realmText()}`
    : `${name} is restricted: your browser asks for a login${realmText()} before its samples, pictures and vesk convert line are shown`;
}

// The plot area's message after the server refused a restricted request
// (`error` the page's ApiError: 401 without a login, 429 after too many
// failed ones). `retry` asks again when the button is pressed.
export function loginMessage(name, error, retry) {
  const box = document.createElement('div');
  box.className = 'login-needed';
  box.setAttribute('role', 'alert');
  const head = document.createElement('p');
  head.className = 'head';
  head.append(lockIcon(), document.createTextNode(` ${name} is restricted: log in to see its samples`));
  const why = document.createElement('p');
  why.textContent =
    error.status === 429
      ? `The server takes no login from this address for now: ${error.message}.`
      : `The server asked for a login${realmText()} and got none it accepts: the browser's login dialog was ` +
        'cancelled, or the name or password was wrong. Stations without the lock need no login.';
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'login-retry';
  button.textContent = 'Log in and try again';
  button.addEventListener('click', retry);
  box.append(head, why, button);
  return { box, message: head.textContent.trim() };
}
