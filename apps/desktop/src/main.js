// The operator's console: every button reaches the application's command surface through the
// shell's request bridge; pedal actions arrive as the "hotkey-log" and "hotkey-status" events.
//
// Every text that comes from the application (messages, song titles made from file names,
// paths, event payloads) enters the page through textContent and never as markup, so a file
// named like a script tag cannot run code in a page that can reach the commands.

const SHELL_NAME = "Webshell";
const STATUS_REFRESH_MS = 5000;

const logEl = document.getElementById("log");
const statusEl = document.getElementById("status");
const subtitleEl = document.getElementById("subtitle");
const panelEl = document.getElementById("console-panel");

let runningCmd = false;
// When the last button command ended, on the clock of the events' time stamps. A command holds
// the window's event loop, so a press made while it ran can reach the page only after its
// reply; its time stamp still tells that it was made while the command ran.
let cmdEndedAt = -Infinity;

// A Map rather than an object literal: a command name never resolves to an inherited property.
const labels = new Map([
  ["sync_catalog", "Build Song Book"],
  ["build_show", "Build Live Show Setlist"],
  ["show_start", "Start (song 1)"],
  ["show_prev", "Previous"],
  ["show_next", "Next"],
  ["transport_play", "Play"],
  ["transport_pause", "Pause"],
  ["transport_stop", "Stop"],
]);

// Asked afresh for every request, so a shell object injected late is still found.
function shellInvoke() {
  const core = window.__WEBSHELL__?.core;
  if (typeof core?.invoke !== "function") {
    throw new Error(`${SHELL_NAME} API not ready — rebuild and restart the app`);
  }
  return core.invoke.bind(core);
}

function shellListen() {
  const events = window.__WEBSHELL__?.event;
  if (typeof events?.listen !== "function") {
    return undefined;
  }
  return events.listen.bind(events);
}

function request(cmd) {
  return shellInvoke()(cmd, {});
}

function appendLog(text) {
  if (!logEl) {
    return;
  }
  // h23 rather than hour12: false, which some engines render as "24:05:00" just after midnight.
  const time = new Date().toLocaleTimeString("en-US", {
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
    hourCycle: "h23",
  });
  logEl.append(document.createTextNode(`[${time}] ${text}\n`));
  logEl.scrollTop = logEl.scrollHeight;
}

function showStatus(text) {
  if (statusEl) {
    statusEl.textContent = text;
  }
}

async function refreshStatus() {
  if (!statusEl) {
    return;
  }
  try {
    const reply = await request("get_status");
    if (reply.status) {
      showStatus(reply.status);
    }
  } catch {
    showStatus("Could not read status");
  }
}

async function runCmd(cmd) {
  if (runningCmd) {
    return;
  }
  runningCmd = true;
  const label = labels.get(cmd) ?? cmd;
  appendLog(`… ${label}`);
  try {
    const reply = await request(cmd);
    if (reply.ok) {
      appendLog(reply.message ? `✓ ${label}\n${reply.message}` : `✓ ${label}`);
    } else {
      appendLog(`✗ ${label}\n${reply.message || "Failed"}`);
    }
    if (reply.status) {
      showStatus(reply.status);
    }
  } catch (err) {
    appendLog(`✗ ${label}: ${String(err)}`);
  } finally {
    runningCmd = false;
    cmdEndedAt = performance.now();
    void refreshStatus();
  }
}

function madeWhileACommandRan(event) {
  // An engine that gives no time stamp (0) cannot tell: the press counts as made now.
  return event.timeStamp > 0 && event.timeStamp < cmdEndedAt;
}

// Pointer-down rather than click: the first click into an inactive window already runs the
// command. Nothing listens for clicks, so keyboard activation of a button runs nothing.
function bindCmdButtons(panel) {
  if (!panel) {
    return;
  }
  panel.addEventListener(
    "pointerdown",
    (event) => {
      const target = event.target instanceof Element ? event.target : event.target?.parentElement;
      const button = target?.closest("button[data-cmd]");
      if (!button || button.disabled || runningCmd || madeWhileACommandRan(event)) {
        return;
      }
      event.preventDefault();
      void runCmd(button.getAttribute("data-cmd"));
    },
    { capture: true },
  );
}

function showPedalHint(text) {
  const hintEl = document.getElementById("hotkey-hint");
  if (text && hintEl) {
    hintEl.textContent = text;
  }
}

// The pedals as they are now: the keys in force, and why they are off when they are. The
// reply's status carries the hint; a failure keeps the hint the page has.
async function refreshPedalHint() {
  try {
    const reply = await request("hotkey_info");
    showPedalHint(reply.status);
  } catch {
    // The hint keeps its last text; the next event asks again.
  }
}

async function showProductInfo() {
  try {
    const info = await request("product_info");
    const autoPlay = info.auto_play_on_change === true ? "On" : "Off";
    if (subtitleEl) {
      subtitleEl.textContent =
        `${info.name} · v${info.version} · ${info.edition_label} · Auto-play: ${autoPlay}`;
    }
    showPedalHint(info.hotkey_hint);
  } catch {
    if (subtitleEl) {
      subtitleEl.textContent = "Cuelark";
    }
  }
}

async function logCatalogPaths() {
  try {
    const reply = await request("catalog_paths");
    if (reply.ok && reply.message) {
      appendLog(`Paths\n${reply.message}`);
    }
  } catch {
    // The paths are a convenience; the status box already tells when the bridge is missing.
  }
}

function listenToPedals() {
  const listen = shellListen();
  if (!listen) {
    return;
  }
  const subscribe = (name, handler) => {
    try {
      Promise.resolve(listen(name, handler)).catch(() => {});
    } catch {
      // A failed subscription only means no pedal lines in the log; the buttons still work.
    }
  };
  subscribe("hotkey-log", (event) => {
    appendLog(String(event?.payload ?? ""));
    void refreshStatus();
  });
  subscribe("hotkey-status", (event) => {
    if (event?.payload) {
      showStatus(String(event.payload));
    }
    void refreshPedalHint();
  });
}

async function startUp() {
  await showProductInfo();
  await logCatalogPaths();
  listenToPedals();
  await refreshStatus();
  setInterval(() => void refreshStatus(), STATUS_REFRESH_MS);
}

bindCmdButtons(panelEl);
void startUp();
