// Behaviour of the shutdown overlay: a countdown (of the usual length unless the
// host asks for another) that ends in a power-off or a restart, and the
// buttons that act at once instead.
//
// This is a classic script on purpose: the host drives the page by evaluating
// calls of its global functions (startCountdown, resetCountdown, showRequest,
// showRefusal, showUnsaved, showNotAllowed, setOffers, setHolders, setOthers, setUpdates). The page never
// starts a countdown by itself: the host starts
// one per showing, once the page is ready and the window is on screen.
"use strict";

// The countdown's usual length and its bounds are the program's, handed over with the texts; a
// plain browser counts with these.
const COUNTDOWN = (window.dorvaneText && window.dorvaneText.countdown) || {
  usual: 15,
  min: 5,
  max: 300,
};
const COUNTDOWN_SECONDS = COUNTDOWN.usual;
const MIN_SECONDS = COUNTDOWN.min;
const MAX_SECONDS = COUNTDOWN.max;
const RADIUS = 70;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;
const PAUSE_MS = 2000;
// The ring's slide after each tick is drawn at as few frames a second as keep its end moving by
// RING_STEP_PX at the most, and at no more than RING_MAX_FPS.
const RING_STEP_PX = 2.5;
const RING_MAX_FPS = 12;
// How long Later's choices hold the count when none is chosen. Long enough to read them and
// choose; short enough that someone who opened them and walked away still gets the power-off
// they started, with the card saying when all the while.
const LATER_HOLD_SECONDS = 30;
// A screen reader hears the seconds left at the start and at these.
const ANNOUNCE_AT = [10, 5];

// --- Texts -----------------------------------------------------------------

// The program hands the page its texts in the user's language before any script of the page
// runs: { lang, dir, strings: { key: text }, secondsLeft: [text for 0, 1, ...] }. Without them
// (a plain browser) the page keeps its English.
const TEXT = window.dorvaneText || null;

function text(key, english) {
  const strings = TEXT && TEXT.strings;
  return strings && typeof strings[key] === "string" ? strings[key] : english;
}

function secondsLeftText(n) {
  const forms = TEXT && TEXT.secondsLeft;
  if (Array.isArray(forms) && typeof forms[n] === "string") {
    return forms[n];
  }
  return n === 1 ? "1 second left" : n + " seconds left";
}

// A text with a count, in the form the user's language gives that number: the program hands
// the page one text per number, `TEXT.counts[key][n]`.
function countText(key, n, english) {
  const tables = TEXT && TEXT.counts;
  const forms = tables && tables[key];
  if (Array.isArray(forms) && typeof forms[n] === "string") {
    return forms[n];
  }
  return english.replace("%d", String(n));
}

// "4:05": the minutes and seconds of a countdown longer than a minute.
function clockOf(n) {
  return Math.floor(n / 60) + ":" + String(n % 60).padStart(2, "0");
}

// Texts go in as text, never as markup.
function applyText() {
  if (!TEXT) {
    return;
  }
  const root = document.documentElement;
  root.lang = TEXT.lang || "en";
  root.dir = TEXT.dir === "rtl" ? "rtl" : "ltr";
  document.title = text("document-title", document.title);
  for (const el of document.querySelectorAll("[data-text]")) {
    el.textContent = text(el.dataset.text, el.textContent);
  }
  for (const el of document.querySelectorAll("[data-label]")) {
    el.title = text(el.dataset.label, el.title);
    if (el.hasAttribute("aria-label")) {
      el.setAttribute("aria-label", el.title);
    }
  }
  for (const el of document.querySelectorAll("[data-alt]")) {
    el.alt = text(el.dataset.alt, el.alt);
  }
}
const ANNOUNCE_MS = 500;

// The toggle button always offers the other action, the one a click runs now.
const COPY = {
  shutdown: {
    title: text("title-shutdown", "Your PC is shutting down"),
    toggle: text("toggle-restart", "Restart"),
    requested: text("title-requested-shutdown", "Shutting down\u2026"),
    inMinutes: text("in-minutes-shutdown", "Shutting down in %s"),
  },
  restart: {
    title: text("title-restart", "Your PC is restarting"),
    toggle: text("toggle-shutdown", "Shut down"),
    requested: text("title-requested-restart", "Restarting\u2026"),
    inMinutes: text("in-minutes-restart", "Restarting in %s"),
  },
};

// The heading and the line under it in each state of the card but counting, which says how
// long is left.
const STATE_TEXT = {
  paused: {
    title: text("title-paused", "Countdown paused"),
    line: text("line-paused", "Windows are closing; the countdown goes on in a moment"),
  },
  unsaved: {
    title: text("title-unsaved", "Held for unsaved work"),
    line: text("line-unsaved", "Save your work, then try again"),
  },
  refused: { line: text("line-refused", "Nothing has been done") },
  requested: { line: text("line-requested", "Waiting for the system") },
};

// What the system says about this computer, in words.
const SYSTEM_TEXT = {
  hibernate: text("hibernate", "Hibernate"),
  sleep: text("sleep", "Sleep"),
  sleepUnavailable: text("sleep-unavailable", "Sleep is not available on this computer"),
  password: text("password", "A password will be asked"),
  notAllowed: {
    shutdown: text("not-allowed-shutdown", "This computer does not allow you to shut it down"),
    restart: text("not-allowed-restart", "This computer does not allow you to restart it"),
  },
  busyHeading: text("busy-heading", "Still busy:"),
  unsavedHeading: text("unsaved-heading", "These applications have unsaved work:"),
};

// The request that a session manager refused, or that unsaved work held up, made all the same.
const ANYWAY = {
  shutdown: text("anyway-shutdown", "Shut down anyway"),
  restart: text("anyway-restart", "Restart anyway"),
};

// The icons of the third button, by the action it runs.
const SLEEP_ICON = { hibernate: "\u2744", suspend: "\u263E" };

// The length of the current showing's countdown.
let countdownSeconds = COUNTDOWN_SECONDS;
let remaining = countdownSeconds;
let intervalId = null;
let pauseTimeoutId = null;
let action = "shutdown";
// What the card is doing, for its heading: "counting", "paused", "later", "refused", "unsaved"
// or "requested"; "idle" while hidden.
let stage = "idle";
// The action of the refusal shown, which may be another than the countdown's (Hibernate).
let refusedAction = "shutdown";
// This showing's heading while it counts, where the host gives one: a schedule's
// "Shutting down at 23:30". Empty for the usual title.
let scheduledHeading = "";
// Seconds left before Later's choices close by themselves, while they hold the count.
let laterLeft = 0;
let laterTimerId = null;
// The showing the host last put the page in. Every request the page makes names it, so that one
// made in a showing that has been cancelled or replaced since is told apart and dropped.
let showing = 0;
// What the system offers, until it says otherwise: everything, as before it was asked.
let offers = { shutdown: "yes", restart: "yes", sleep: { action: "hibernate", challenge: false } };

const titleEl = document.getElementById("title");
const statusEl = document.getElementById("status");
const cancelEl = document.getElementById("cancel");
const choicesEl = document.querySelector(".choices");
const ringEl = document.getElementById("ring");
const countEl = document.getElementById("count");
const avatarEl = document.getElementById("power-now");
const toggleEl = document.getElementById("toggle-action");
const toggleLabelEl = toggleEl.querySelector(".toggle-label");
const toggleIconEls = toggleEl.querySelectorAll(".toggle-icon");
const hibernateEl = document.getElementById("hibernate");
const sleepIconEl = hibernateEl.querySelector(".sleep-icon");
const sleepLabelEl = hibernateEl.querySelector(".sleep-label");
const noteEl = document.getElementById("note");
const holdersEl = document.getElementById("holders");
const closeWindowsEl = document.getElementById("close-windows");
const freeSpaceEl = document.getElementById("free-space");
const hintEl = document.getElementById("hint");
const refusalEl = document.getElementById("refusal");
const anywayEl = document.getElementById("anyway");
const othersEl = document.getElementById("others");
const updatesEl = document.getElementById("updates");
const installUpdatesEl = document.getElementById("install-updates");
const batteryLowEl = document.getElementById("battery-low");
const announceEl = document.getElementById("announce");
const laterEl = document.getElementById("later");
const laterMenuEl = document.getElementById("later-menu");
const laterWhenDoneEl = laterMenuEl.querySelector('[data-later="when-done"]');
const laterWhenIdleEl = laterMenuEl.querySelector('[data-later="when-idle"]');

// Each choice under "Later", by the host command that puts the countdown off until then: the
// program's list, handed over with the texts, with the one for "When they are done".
const LATER_COMMANDS = Object.assign(
  {},
  (TEXT && TEXT.later) || {
    15: "later_15",
    30: "later_30",
    60: "later_60",
    "when-idle": "later_when_idle",
  },
  { "when-done": "later_when_done" },
);

// --- Page bridge -----------------------------------------------------------

// Calls a host command. The page never waits for an answer and ignores
// failures: a refused command leaves the page as the input left it. Outside
// the program (a plain browser) there is no bridge, and the page still counts.
function callHost(command, args) {
  const bridge = window.dorvane;
  if (bridge && typeof bridge.invoke === "function") {
    bridge.invoke(command, args).catch(() => {});
  }
}

// A power request or a cancel, for the showing the page is in.
function askHost(command) {
  callHost(command, { showing: showing });
}

function adoptShowing(n) {
  if (Number.isSafeInteger(n) && n > 0) {
    showing = n;
  }
}

// --- Countdown -------------------------------------------------------------

// Said by a screen reader when it next has a moment; each call is one announcement.
function announce(n) {
  announceEl.textContent = secondsLeftText(n);
}

// A new showing starts with nothing focused, so a key pressed by chance does not act.
function dropFocus() {
  const focused = document.activeElement;
  if (focused && focused !== document.body && typeof focused.blur === "function") {
    focused.blur();
  }
}

// The toggle offers the other action, with that action's icon.
function applyAction(next) {
  action = next === "restart" ? "restart" : "shutdown";
  toggleLabelEl.textContent = COPY[action].toggle;
  const offered = action === "restart" ? "shutdown" : "restart";
  for (const icon of toggleIconEls) {
    icon.hidden = icon.dataset.for !== offered;
  }
  showPasswordNote();
  showState();
}

// "Shutting down in 12 seconds", or "Shutting down in 4:05" past a minute.
function timeLeftText(n) {
  if (n > 60) {
    return COPY[action].inMinutes.replace("%s", clockOf(n));
  }
  const english = action === "restart" ? "Restarting in %d seconds" : "Shutting down in %d seconds";
  return countText("in-seconds-" + action, n, english);
}

// The heading and the line under it follow the state; the hint to press Esc goes once the
// request is made, as nothing is left to count down then.
function showState() {
  let title = COPY[action].title;
  let line = "";
  switch (stage) {
    case "counting":
      title = scheduledHeading || title;
      line = timeLeftText(remaining);
      break;
    case "paused":
      title = STATE_TEXT.paused.title;
      line = STATE_TEXT.paused.line;
      break;
    case "later":
      // The title stays, so that the card keeps its size as the choices open.
      line = countText(
        "later-hold",
        laterLeft,
        "Choose a time, or the countdown goes on in %d seconds"
      );
      break;
    case "refused":
      title = REFUSED[refusedAction] || REFUSED_OTHER;
      line = STATE_TEXT.refused.line;
      break;
    case "unsaved":
      title = STATE_TEXT.unsaved.title;
      line = STATE_TEXT.unsaved.line;
      break;
    case "requested":
      title = COPY[action].requested;
      line = STATE_TEXT.requested.line;
      break;
  }
  titleEl.textContent = title;
  statusEl.textContent = line;
  hintEl.hidden = stage === "requested";
}

function setStage(next) {
  stage = next;
  showState();
}

// The dash length equals the circumference, so the offset hides the part of
// the ring that has run out; the visible arc is remaining / length of the circle.
function ringOffset(left) {
  return CIRCUMFERENCE * (1 - left / countdownSeconds);
}

// After each tick the ring's end slides for a second from the last second's place to the new
// one. The page draws the slide itself, not by a CSS transition: WebKit draws a transition at
// sixty frames a second, and each frame costs the web process and the window nearly as much as
// a whole page's, which kept a fifth of a core busy for a ring that moves thirty pixels a second.
// Moved a step of a few pixels at a time, the end reads as the same slide. `ringTarget` is where
// the ring is heading; the style holds where it is drawn now. With reduced motion it jumps.
let ringTarget = 0;
let ringGlideId = null;

function stopRingGlide() {
  if (ringGlideId !== null) {
    clearInterval(ringGlideId);
    ringGlideId = null;
  }
}

function drawRing(offset) {
  ringEl.style.strokeDashoffset = String(offset);
}

function updateRing() {
  const from = ringOffset(Math.min(remaining + 1, countdownSeconds));
  ringTarget = ringOffset(remaining);
  stopRingGlide();
  countEl.textContent = String(remaining);
  const distance = ringTarget - from;
  if (distance <= 0 || matchMedia("(prefers-reduced-motion: reduce)").matches) {
    drawRing(ringTarget);
    return;
  }
  const frames = Math.max(1, Math.min(RING_MAX_FPS, Math.ceil(distance / RING_STEP_PX)));
  let frame = 0;
  drawRing(from);
  ringGlideId = setInterval(() => {
    frame += 1;
    drawRing(from + (distance * frame) / frames);
    if (frame >= frames) {
      stopRingGlide();
    }
  }, 1000 / frames);
}

// A count that starts over shows its whole ring at once. Sliding there from where the last
// count stood would show that old ring under "15" as the overlay appears.
function fillRing() {
  updateRing();
  stopRingGlide();
  drawRing(ringTarget);
}

// Also cancels a pending resume, so a pause never revives a stopped count.
function stopCountdown() {
  if (intervalId !== null) {
    clearInterval(intervalId);
    intervalId = null;
  }
  if (pauseTimeoutId !== null) {
    clearTimeout(pauseTimeoutId);
    pauseTimeoutId = null;
  }
}

// At zero the ring is left where it was, showing its last fifteenth.
function tick() {
  remaining -= 1;
  if (remaining <= 0) {
    stopCountdown();
    countEl.textContent = "0";
    setStage("requested");
    askHost(action === "restart" ? "confirm_restart" : "confirm_shutdown");
    return;
  }
  updateRing();
  showState();
  if (ANNOUNCE_AT.includes(remaining)) {
    announce(remaining);
  }
}

// An absent or empty action keeps the current one. `n` is the showing the countdown is for. The
// length is this showing's: without one (or with one out of bounds) the count is the usual one.
function startCountdown(next, n, seconds, heading) {
  adoptShowing(n);
  scheduledHeading = typeof heading === "string" ? heading : "";
  if (next !== undefined && next !== null && next !== "") {
    applyAction(next);
  }
  countdownSeconds =
    Number.isInteger(seconds) && seconds >= MIN_SECONDS && seconds <= MAX_SECONDS
      ? seconds
      : COUNTDOWN_SECONDS;
  clearRefusal();
  stopCountdown();
  closeLater();
  dropFocus();
  // Each showing offers the prepared updates ticked, as the program takes them.
  installUpdatesEl.checked = true;
  remaining = countdownSeconds;
  fillRing();
  announce(remaining);
  intervalId = setInterval(tick, 1000);
  setStage("counting");
}

// Holds the count for a moment while windows close, then resumes with a full
// second to the next tick. Clicking again during the pause does not extend it.
function pauseCountdownBriefly() {
  if (intervalId === null) {
    return;
  }
  stopCountdown();
  setStage("paused");
  pauseTimeoutId = setTimeout(() => {
    pauseTimeoutId = null;
    intervalId = setInterval(tick, 1000);
    setStage("counting");
  }, PAUSE_MS);
}

// Stopped and back at the start, as the hidden page should be when it is next
// shown.
function resetCountdown() {
  stopCountdown();
  closeLater();
  // A control focused in this showing must not take a key pressed as the next one appears.
  dropFocus();
  remaining = countdownSeconds;
  fillRing();
  announceEl.textContent = "";
  setStage("idle");
  // The list stays for the next showing, where only a change to it is heard.
  holdersEl.setAttribute("aria-live", "polite");
}

function cancel() {
  resetCountdown();
  askHost("cancel_shutdown");
}

// A power-off or restart has been asked for: stopped at zero. A page loaded
// again while the request is under way is told this instead of counting.
function showRequest(requested, n) {
  adoptShowing(n);
  stopCountdown();
  closeLater();
  if (requested === "shutdown" || requested === "restart") {
    applyAction(requested);
  }
  countEl.textContent = "0";
  setStage("requested");
}

// --- Later -----------------------------------------------------------------

// While the choices are open the count holds, so that it cannot run out under the user's
// reading, and the card says so. Closed again without a choice, or left open for
// LATER_HOLD_SECONDS, the choices close and the count goes on where it stood.
let heldForLater = false;

function openLater() {
  laterMenuEl.hidden = false;
  choicesEl.classList.add("later-open");
  laterEl.setAttribute("aria-expanded", "true");
  if (intervalId !== null || pauseTimeoutId !== null) {
    stopCountdown();
    heldForLater = true;
    laterLeft = LATER_HOLD_SECONDS;
    laterTimerId = setInterval(() => {
      laterLeft -= 1;
      if (laterLeft <= 0) {
        closeLaterAndGoOn();
      } else {
        showState();
      }
    }, 1000);
    setStage("later");
  }
}

function closeLater() {
  const focusInside = laterMenuEl.contains(document.activeElement);
  laterMenuEl.hidden = true;
  choicesEl.classList.remove("later-open");
  laterEl.setAttribute("aria-expanded", "false");
  heldForLater = false;
  if (laterTimerId !== null) {
    clearInterval(laterTimerId);
    laterTimerId = null;
  }
  // A choice that had the keyboard is gone: the focus goes back to Later, which opened them.
  if (focusInside) {
    laterEl.focus();
  }
}

function closeLaterAndGoOn() {
  const resume = heldForLater;
  closeLater();
  if (resume && intervalId === null) {
    intervalId = setInterval(tick, 1000);
    setStage("counting");
  }
}

// --- A refused power request ----------------------------------------------

const REFUSED = {
  shutdown: text("refused-shutdown", "Could not shut down"),
  restart: text("refused-restart", "Could not restart"),
  hibernate: text("refused-hibernate", "Could not hibernate"),
  suspend: text("refused-suspend", "Could not sleep"),
};
const REFUSED_OTHER = text("refused-other", "The request was refused");

// The host says why the service manager did not act. The reason takes the
// hint's place in an alert, so a screen reader reads it out; the countdown is
// left as it is, and the picture, the toggle, Hibernate and Esc still work.
// The reason is another program's text: it is shown as text, never as markup.
function showRefusal(payload, n) {
  adoptShowing(n);
  const details = payload !== null && typeof payload === "object" ? payload : {};
  const reason = typeof details.reason === "string" ? details.reason : "";
  const what = REFUSED[details.action] || REFUSED_OTHER;
  refusalEl.textContent = reason ? what + ": " + reason : what;
  refusalEl.hidden = false;
  offerAnyway(details.anyway === true ? details.action : null);
  refusedAction = details.action;
  setStage("refused");
}

// {action, lines}: nothing was asked for, since these applications have unsaved work. Stopped
// at zero; the user can save and press the picture again, or go on anyway. The lines are other
// programs' words: set as text, never as markup.
function showUnsaved(payload, n) {
  adoptShowing(n);
  const details = payload !== null && typeof payload === "object" ? payload : {};
  stopCountdown();
  countEl.textContent = "0";
  const heading = document.createElement("div");
  heading.textContent = SYSTEM_TEXT.unsavedHeading;
  const list = listOf(textsOf(details.lines));
  byKeyboard(list);
  refusalEl.replaceChildren(heading, list);
  refusalEl.hidden = false;
  offerAnyway(details.action);
  setStage("unsaved");
}

// Only a power-off or a restart can be made anyway.
let anywayAction = null;
function offerAnyway(what) {
  const label = what === "shutdown" || what === "restart" ? ANYWAY[what] : null;
  anywayAction = label === null ? null : what;
  anywayEl.hidden = label === null;
  if (label !== null) {
    anywayEl.textContent = label;
  }
}

// The system will not do it for this user: said at once instead of at zero, in
// the same alert as a refusal, with the countdown stopped.
function showNotAllowed(what, n) {
  adoptShowing(n);
  stopCountdown();
  refusalEl.textContent = SYSTEM_TEXT.notAllowed[what] || SYSTEM_TEXT.notAllowed.shutdown;
  refusalEl.hidden = false;
  refusedAction = what === "restart" ? "restart" : "shutdown";
  setStage("refused");
}

function clearRefusal() {
  refusalEl.hidden = true;
  refusalEl.textContent = "";
  offerAnyway(null);
}

// The strings of a payload's list; anything else in it is dropped.
function textsOf(value) {
  return Array.isArray(value) ? value.filter((l) => typeof l === "string") : [];
}

// A list of other programs' words, one line each, set as text and never as markup. Each line
// wraps whole; its text is also its tooltip, shown on hover and said on focus. `blocks` marks
// the lines drawn as warnings. Once filled, `byKeyboard` makes its lines reachable by keyboard.
function listOf(lines, blocks) {
  const list = document.createElement("ul");
  lines.forEach((line, i) => {
    const item = document.createElement("li");
    item.textContent = line;
    item.title = line;
    if (blocks && blocks[i]) {
      item.classList.add("blocks");
    }
    list.append(item);
  });
  return list;
}

// The list is one stop of Tab however long it is, so that five holders do not stand between
// Cancel and what follows; inside it the arrow keys, Home and End move from line to line, each
// focused line brought into view where the card scrolls, so that every line can be read whole.
// Tab leaves the list from the line it was on, and comes back to that line. `at` is the line
// to start from, as when the list is filled again while one of its lines has the focus.
function byKeyboard(list, at = 0) {
  const lines = Array.from(list.children);
  const start = Math.min(Math.max(at, 0), lines.length - 1);
  lines.forEach((line, i) => {
    line.tabIndex = i === start ? 0 : -1;
  });
  list.addEventListener("keydown", (e) => {
    const from = lines.indexOf(document.activeElement);
    const to = { ArrowDown: from + 1, ArrowUp: from - 1, Home: 0, End: lines.length - 1 }[e.key];
    if (from < 0 || to === undefined) return;
    e.preventDefault();
    const next = lines[Math.min(Math.max(to, 0), lines.length - 1)];
    lines[from].tabIndex = -1;
    next.tabIndex = 0;
    next.focus();
  });
}

// Which line of the list in `region` has the focus, or -1.
function focusedLine(region) {
  const list = region.querySelector("ul");
  return list ? Array.from(list.children).indexOf(document.activeElement) : -1;
}

// --- What the system offers and who holds it off ---------------------------

function wordOf(value) {
  return value === "challenge" || value === "no" ? value : "yes";
}

// The note under the buttons is about the countdown's own action; the third
// button carries its own in its description.
function showPasswordNote() {
  const needed = offers[action] === "challenge";
  noteEl.textContent = needed ? SYSTEM_TEXT.password : "";
  noteEl.hidden = !needed;
}

// {shutdown, restart, sleep: {action, challenge}} from the login manager's
// answers. The third button hibernates, or sleeps where hibernation does not
// work, or says why it can do neither.
function setOffers(payload) {
  const given = payload !== null && typeof payload === "object" ? payload : {};
  // Without a word on sleep, the button stays as it was before anything was asked.
  const sleep =
    given.sleep !== null && typeof given.sleep === "object" ? given.sleep : { action: "hibernate" };
  const sleepAction = sleep.action === "hibernate" || sleep.action === "suspend" ? sleep.action : null;
  offers = {
    shutdown: wordOf(given.shutdown),
    restart: wordOf(given.restart),
    sleep: { action: sleepAction, challenge: sleep.challenge === true },
  };
  hibernateEl.disabled = sleepAction === null;
  sleepIconEl.textContent = SLEEP_ICON[sleepAction || "suspend"];
  sleepLabelEl.textContent =
    sleepAction === "hibernate" ? SYSTEM_TEXT.hibernate : sleepAction === "suspend" ? SYSTEM_TEXT.sleep : SYSTEM_TEXT.sleepUnavailable;
  if (sleepAction !== null && offers.sleep.challenge) {
    hibernateEl.setAttribute("aria-description", SYSTEM_TEXT.password);
    hibernateEl.title = SYSTEM_TEXT.password;
  } else {
    hibernateEl.removeAttribute("aria-description");
    hibernateEl.removeAttribute("title");
  }
  showPasswordNote();
}

// {lines, more, moreText, held, delay}: who is holding a power-off or sleep off, and why, and
// whether any of them holds the power-off back, so that waiting for them means something. The
// lines are other programs' words: set as text, never as markup. `delay` says, line by line,
// which of them only delay the power-off (true) rather than hold it off: the others, and updates
// being installed among them, are drawn as warnings. Without it every line is one.
//
// The region is a polite live region while it is empty, so that a screen
// reader reads the list once when it first appears; from then on it is
// switched off, so that the updates that follow every second are not read
// out again. An empty list, or the overlay hidden, switches it back on for
// the next time.
function setHolders(payload) {
  const given = payload !== null && typeof payload === "object" ? payload : {};
  const lines = textsOf(given.lines);
  const more = Number.isInteger(given.more) && given.more > 0 ? given.more : 0;
  // A program that only delays a power-off for a moment is nothing to wait for.
  laterWhenDoneEl.hidden = given.held !== true;
  // The card has room for four: "When they are done" takes the idle one's place while it is
  // offered, as the one that says why the computer is waited for.
  laterWhenIdleEl.hidden = !laterWhenDoneEl.hidden;
  if (lines.length === 0 && more === 0) {
    holdersEl.replaceChildren();
    holdersEl.setAttribute("aria-live", "polite");
    return;
  }
  const heading = document.createElement("h2");
  heading.textContent = SYSTEM_TEXT.busyHeading;
  const delays = Array.isArray(given.delay) ? given.delay : [];
  const list = listOf(
    lines,
    lines.map((_, i) => delays[i] !== true)
  );
  if (more > 0) {
    const item = document.createElement("li");
    // The program words the count in the user's language, with its plural form.
    item.textContent =
      typeof given.moreText === "string" && given.moreText !== ""
        ? given.moreText
        : more === 1
          ? "and 1 more"
          : "and " + more + " more";
    list.append(item);
  }
  // Read again every second: a line with the focus keeps it through the change.
  const focused = focusedLine(holdersEl);
  byKeyboard(list, focused);
  holdersEl.replaceChildren(heading, list);
  if (focused >= 0) list.children[Math.min(focused, list.children.length - 1)].focus();
  // Off only once this change has reached the accessibility tree as the one to
  // announce; the next reading is a second away.
  setTimeout(() => {
    if (holdersEl.childElementCount > 0) holdersEl.setAttribute("aria-live", "off");
  }, ANNOUNCE_MS);
}

// The other people logged in, as one line in the user's language; empty for none.
function setOthers(line) {
  othersEl.textContent = typeof line === "string" ? line : "";
  othersEl.hidden = othersEl.textContent === "";
}

// {offered, lowBattery}: updates are prepared to be installed as the computer starts; the
// box says whether a power-off or restart installs them.
function setUpdates(payload) {
  const given = payload !== null && typeof payload === "object" ? payload : {};
  updatesEl.hidden = given.offered !== true;
  batteryLowEl.hidden = !(given.offered === true && given.lowBattery === true);
}

// --- Start -----------------------------------------------------------------

applyText();
applyAction(action);
ringEl.style.strokeDasharray = String(CIRCUMFERENCE);

// The picture powers off, whatever the countdown was for.
avatarEl.addEventListener("click", () => {
  stopCountdown();
  closeLater();
  applyAction("shutdown");
  countEl.textContent = "0";
  offerAnyway(null);
  setStage("requested");
  askHost("confirm_shutdown");
});

toggleEl.addEventListener("click", () => {
  stopCountdown();
  applyAction(action === "restart" ? "shutdown" : "restart");
  countEl.textContent = "0";
  offerAnyway(null);
  setStage("requested");
  askHost(action === "restart" ? "confirm_restart" : "confirm_shutdown");
});

// The same as Esc, for the mouse, a finger and Tab.
cancelEl.addEventListener("click", cancel);

installUpdatesEl.addEventListener("change", () => {
  callHost(installUpdatesEl.checked ? "install_updates" : "skip_updates");
});

anywayEl.addEventListener("click", () => {
  if (anywayAction !== null) {
    applyAction(anywayAction);
  }
  clearRefusal();
  stopCountdown();
  countEl.textContent = "0";
  setStage("requested");
  askHost("confirm_anyway");
});

hibernateEl.addEventListener("click", () => {
  if (offers.sleep.action === null) {
    return;
  }
  stopCountdown();
  askHost(offers.sleep.action === "suspend" ? "confirm_suspend" : "confirm_hibernate");
});

closeWindowsEl.addEventListener("click", () => {
  pauseCountdownBriefly();
  callHost("close_all_open_windows");
});

laterEl.addEventListener("click", () => {
  if (laterMenuEl.hidden) {
    openLater();
    laterMenuEl.querySelector("button").focus();
  } else {
    closeLaterAndGoOn();
  }
});

// The host hides the overlay and schedules; the page goes back to its start meanwhile.
for (const choice of laterMenuEl.querySelectorAll("[data-later]")) {
  choice.addEventListener("click", () => {
    const command = LATER_COMMANDS[choice.dataset.later];
    resetCountdown();
    callHost(command);
  });
}

// The host runs these two in the order sent: cancel first, then clean up.
freeSpaceEl.addEventListener("click", () => {
  cancel();
  callHost("free_up_space");
});

// The program's window takes Esc before the page sees it; this serves the page
// on its own (in a browser, or a window that leaves the key to it).
document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") {
    e.preventDefault();
    cancel();
  }
});

updateRing();
