// Behaviour of the shutdown overlay: a 15-second countdown that ends in a
// power-off or a restart, and the buttons that act at once instead.
//
// This is a classic script on purpose: the host drives the page by evaluating
// calls of its global functions (startCountdown, resetCountdown, showRequest,
// showRefusal). The page never starts a countdown by itself: the host starts
// one per showing, once the page is ready and the window is on screen.
"use strict";

const COUNTDOWN_SECONDS = 15;
const RADIUS = 70;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;
const PAUSE_MS = 2000;

// The toggle button always offers the other action, the one a click runs now.
const COPY = {
  shutdown: { title: "Your PC is shutting down", toggle: "Restart" },
  restart: { title: "Your PC is restarting", toggle: "Shut down" },
};

let remaining = COUNTDOWN_SECONDS;
let intervalId = null;
let pauseTimeoutId = null;
let action = "shutdown";

const titleEl = document.getElementById("title");
const ringEl = document.getElementById("ring");
const countEl = document.getElementById("count");
const avatarEl = document.querySelector(".avatar");
const toggleEl = document.getElementById("toggle-action");
const toggleLabelEl = toggleEl.querySelector(".toggle-label");
const hibernateEl = document.getElementById("hibernate");
const closeWindowsEl = document.getElementById("close-windows");
const freeSpaceEl = document.getElementById("free-space");
const hintEl = document.getElementById("hint");
const refusalEl = document.getElementById("refusal");

// --- Page bridge -----------------------------------------------------------

// Calls a host command. The page never waits for an answer and ignores
// failures: a refused command leaves the page as the input left it. Outside
// the program (a plain browser) there is no bridge, and the page still counts.
function callHost(command) {
  const bridge = window.dorvane;
  if (bridge && typeof bridge.invoke === "function") {
    bridge.invoke(command).catch(() => {});
  }
}

// --- Countdown -------------------------------------------------------------

function applyAction(next) {
  action = next === "restart" ? "restart" : "shutdown";
  titleEl.textContent = COPY[action].title;
  toggleLabelEl.textContent = COPY[action].toggle;
}

// The dash length equals the circumference, so the offset hides the part of
// the ring that has run out; the visible arc is remaining / 15 of the circle.
function updateRing() {
  const offset = CIRCUMFERENCE * (1 - remaining / COUNTDOWN_SECONDS);
  ringEl.style.strokeDashoffset = String(offset);
  countEl.textContent = String(remaining);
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
    callHost(action === "restart" ? "confirm_restart" : "confirm_shutdown");
    return;
  }
  updateRing();
}

// An absent or empty action keeps the current one.
function startCountdown(next) {
  if (next !== undefined && next !== null && next !== "") {
    applyAction(next);
  }
  clearRefusal();
  stopCountdown();
  remaining = COUNTDOWN_SECONDS;
  updateRing();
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
  remaining = COUNTDOWN_SECONDS;
  updateRing();
}

function cancel() {
  resetCountdown();
  callHost("cancel_shutdown");
}

// A power-off or restart has been asked for: stopped at zero. A page loaded
// again while the request is under way is told this instead of counting.
function showRequest(requested) {
  stopCountdown();
  if (requested === "shutdown" || requested === "restart") {
    applyAction(requested);
  }
  countEl.textContent = "0";
}

// --- A refused power request ----------------------------------------------

const REFUSED = {
  shutdown: "Could not shut down",
  restart: "Could not restart",
  hibernate: "Could not hibernate",
};

// The host says why the service manager did not act. The reason takes the
// hint's place in an alert, so a screen reader reads it out; the countdown is
// left as it is, and the picture, the toggle, Hibernate and Esc still work.
// The reason is another program's text: it is shown as text, never as markup.
function showRefusal(payload) {
  const details = payload !== null && typeof payload === "object" ? payload : {};
  const reason = typeof details.reason === "string" ? details.reason : "";
  const what = REFUSED[details.action] || "The request was refused";
  refusalEl.textContent = reason ? what + ": " + reason : what;
  hintEl.hidden = true;
  refusalEl.hidden = false;
}

function clearRefusal() {
  refusalEl.hidden = true;
  refusalEl.textContent = "";
  hintEl.hidden = false;
}

// --- Start -----------------------------------------------------------------

ringEl.style.strokeDasharray = String(CIRCUMFERENCE);

avatarEl.addEventListener("click", () => {
  stopCountdown();
  countEl.textContent = "0";
  callHost("confirm_shutdown");
});

toggleEl.addEventListener("click", () => {
  applyAction(action === "restart" ? "shutdown" : "restart");
  stopCountdown();
  countEl.textContent = "0";
  callHost(action === "restart" ? "confirm_restart" : "confirm_shutdown");
});

hibernateEl.addEventListener("click", () => {
  stopCountdown();
  callHost("confirm_hibernate");
});

closeWindowsEl.addEventListener("click", () => {
  pauseCountdownBriefly();
  callHost("close_all_open_windows");
});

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
