// Behaviour of the shutdown overlay: a countdown (15 seconds unless the host
// asks for another length) that ends in a power-off or a restart, and the
// buttons that act at once instead.
//
// This is a classic script on purpose: the host drives the page by evaluating
// calls of its global functions (startCountdown, resetCountdown, showRequest,
// showRefusal, showUnsaved, showNotAllowed, setOffers, setHolders, setOthers, setUpdates). The page never
// starts a countdown by itself: the host starts
// one per showing, once the page is ready and the window is on screen.
"use strict";

const COUNTDOWN_SECONDS = 15;
const MIN_SECONDS = 5;
const MAX_SECONDS = 300;
const RADIUS = 70;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;
const PAUSE_MS = 2000;
// The ring's slide after each tick is drawn at as few frames a second as keep its end moving by
// RING_STEP_PX at the most, and at no more than RING_MAX_FPS.
const RING_STEP_PX = 2.5;
const RING_MAX_FPS = 12;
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
  },
  restart: {
    title: text("title-restart", "Your PC is restarting"),
    toggle: text("toggle-shutdown", "Shut down"),
  },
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
// The showing the host last put the page in. Every request the page makes names it, so that one
// made in a showing that has been cancelled or replaced since is told apart and dropped.
let showing = 0;
// What the system offers, until it says otherwise: everything, as before it was asked.
let offers = { shutdown: "yes", restart: "yes", sleep: { action: "hibernate", challenge: false } };

const titleEl = document.getElementById("title");
const ringEl = document.getElementById("ring");
const countEl = document.getElementById("count");
const avatarEl = document.getElementById("power-now");
const toggleEl = document.getElementById("toggle-action");
const toggleLabelEl = toggleEl.querySelector(".toggle-label");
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

// Each choice under "Later", by the host command that puts the countdown off until then.
const LATER_COMMANDS = {
  15: "later_15",
  30: "later_30",
  60: "later_60",
  "when-done": "later_when_done",
};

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

function applyAction(next) {
  action = next === "restart" ? "restart" : "shutdown";
  titleEl.textContent = COPY[action].title;
  toggleLabelEl.textContent = COPY[action].toggle;
  showPasswordNote();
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
    askHost(action === "restart" ? "confirm_restart" : "confirm_shutdown");
    return;
  }
  updateRing();
  if (ANNOUNCE_AT.includes(remaining)) {
    announce(remaining);
  }
}

// An absent or empty action keeps the current one. `n` is the showing the countdown is for. The
// length is this showing's: without one (or with one out of bounds) the count is the usual 15
// seconds.
function startCountdown(next, n, seconds) {
  adoptShowing(n);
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
}

// Holds the count for a moment while windows close, then resumes with a full
// second to the next tick. Clicking again during the pause does not extend it.
function pauseCountdownBriefly() {
  if (intervalId === null) {
    return;
  }
  stopCountdown();
  pauseTimeoutId = setTimeout(() => {
    pauseTimeoutId = null;
    intervalId = setInterval(tick, 1000);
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
}

// --- Later -----------------------------------------------------------------

// While the choices are open the count holds, so that it cannot run out under the user's
// reading; closed again without a choice, it goes on where it stood.
let heldForLater = false;

function openLater() {
  laterMenuEl.hidden = false;
  laterEl.setAttribute("aria-expanded", "true");
  if (intervalId !== null || pauseTimeoutId !== null) {
    stopCountdown();
    heldForLater = true;
  }
}

function closeLater() {
  laterMenuEl.hidden = true;
  laterEl.setAttribute("aria-expanded", "false");
  heldForLater = false;
}

function closeLaterAndGoOn() {
  const resume = heldForLater;
  closeLater();
  if (resume && intervalId === null) {
    intervalId = setInterval(tick, 1000);
  }
}

// --- A refused power request ----------------------------------------------

const REFUSED = {
  shutdown: text("refused-shutdown", "Could not shut down"),
  restart: text("refused-restart", "Could not restart"),
  hibernate: text("refused-hibernate", "Could not hibernate"),
  suspend: text("refused-suspend", "Could not sleep"),
};

// The host says why the service manager did not act. The reason takes the
// hint's place in an alert, so a screen reader reads it out; the countdown is
// left as it is, and the picture, the toggle, Hibernate and Esc still work.
// The reason is another program's text: it is shown as text, never as markup.
function showRefusal(payload, n) {
  adoptShowing(n);
  const details = payload !== null && typeof payload === "object" ? payload : {};
  const reason = typeof details.reason === "string" ? details.reason : "";
  const what = REFUSED[details.action] || text("refused-other", "The request was refused");
  refusalEl.textContent = reason ? what + ": " + reason : what;
  hintEl.hidden = true;
  refusalEl.hidden = false;
  offerAnyway(details.anyway === true ? details.action : null);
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
  refusalEl.replaceChildren(heading, listOf(textsOf(details.lines)));
  hintEl.hidden = true;
  refusalEl.hidden = false;
  offerAnyway(details.action);
}

// Only a power-off or a restart can be made anyway.
function offerAnyway(what) {
  const label = what === "shutdown" || what === "restart" ? ANYWAY[what] : null;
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
  hintEl.hidden = true;
  refusalEl.hidden = false;
}

function clearRefusal() {
  refusalEl.hidden = true;
  refusalEl.textContent = "";
  hintEl.hidden = false;
  offerAnyway(null);
}

// The strings of a payload's list; anything else in it is dropped.
function textsOf(value) {
  return Array.isArray(value) ? value.filter((l) => typeof l === "string") : [];
}

// A list of other programs' words, one line each, set as text and never as markup; a line cut
// short shows whole on hover.
function listOf(lines) {
  const list = document.createElement("ul");
  for (const line of lines) {
    const item = document.createElement("li");
    item.textContent = line;
    item.title = line;
    list.append(item);
  }
  return list;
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

// {lines, more, moreText, held}: who is holding a power-off or sleep off, and why, and
// whether any of them holds the power-off back, so that waiting for them means something. The
// lines are other programs' words: set as text, never as markup.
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
  if (lines.length === 0 && more === 0) {
    holdersEl.replaceChildren();
    holdersEl.setAttribute("aria-live", "polite");
    return;
  }
  const heading = document.createElement("h2");
  heading.textContent = SYSTEM_TEXT.busyHeading;
  const list = listOf(lines);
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
  holdersEl.replaceChildren(heading, list);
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

avatarEl.addEventListener("click", () => {
  stopCountdown();
  countEl.textContent = "0";
  offerAnyway(null);
  askHost("confirm_shutdown");
});

toggleEl.addEventListener("click", () => {
  applyAction(action === "restart" ? "shutdown" : "restart");
  stopCountdown();
  countEl.textContent = "0";
  offerAnyway(null);
  askHost(action === "restart" ? "confirm_restart" : "confirm_shutdown");
});

installUpdatesEl.addEventListener("change", () => {
  callHost(installUpdatesEl.checked ? "install_updates" : "skip_updates");
});

anywayEl.addEventListener("click", () => {
  clearRefusal();
  stopCountdown();
  countEl.textContent = "0";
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
