// The live view: frames fetched one after the other (the newest each time,
// so a slow browser skips frames instead of queueing them), the status,
// histogram and pel read-out from the JSON API, and the controls built from
// the settings the camera publishes with their ranges.
"use strict";

const $ = (id) => document.getElementById(id);
const live = $("live");
const ctx2d = live.getContext("2d");
const view = { last: 0, shown: [], dropped: 0, width: 0, height: 0, running: true, busy: false };

function say(text, error) {
  const m = $("message");
  m.textContent = text || "";
  m.className = error ? "error" : "";
}

async function api(method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  const data = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(data.error || `${method} ${path}: ${res.status}`);
  return data;
}

// Frames: each request asks for a frame newer than the last one received;
// the next request goes out while the last frame is decoded and drawn, and
// at most one frame waits to be drawn, so nothing queues up.
async function drawFrame(blobPromise, before) {
  const bitmap = await createImageBitmap(await blobPromise);
  await before;
  if (live.width !== bitmap.width || live.height !== bitmap.height) {
    live.width = bitmap.width;
    live.height = bitmap.height;
  }
  ctx2d.drawImage(bitmap, 0, 0);
  bitmap.close();
  view.width = live.width;
  view.height = live.height;
  const now = performance.now();
  view.shown.push(now);
  while (view.shown.length > 0 && now - view.shown[0] > 2000) view.shown.shift();
  view.drawn = (view.drawn || 0) + 1;
  live.dataset.drawn = view.drawn;
  $("frame-size").textContent = `${live.width} x ${live.height}`;
}

async function frameLoop() {
  let drawing = Promise.resolve();
  for (;;) {
    try {
      const res = await fetch(`/api/frame.jpg?after=${view.last}&wait=1`, { cache: "no-store" });
      if (res.status === 200) {
        view.last = Number(res.headers.get("X-Frame-Number"));
        view.dropped += Number(res.headers.get("X-Frames-Skipped") || 0);
        $("frame-number").textContent = view.last;
        $("dropped").textContent = view.dropped;
        await drawing; // one frame at most waits to be drawn
        drawing = drawFrame(res.blob(), drawing).catch(() => {});
      } else if (res.status !== 204) {
        await new Promise((r) => setTimeout(r, 500));
      }
    } catch (e) {
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

function shownRate() {
  const t = view.shown;
  if (t.length < 2 || performance.now() - t[t.length - 1] > 1500) return 0;
  return (t.length - 1) * 1000 / (t[t.length - 1] - t[0]);
}

async function pollStatus() {
  try {
    const s = await api("GET", "/api/status");
    $("camera-fps").textContent = s.framesPerSecond.toFixed(1);
    $("overruns").textContent = s.overruns;
    $("failed").textContent = s.failed;
    view.running = s.running;
    $("startstop").textContent = s.running ? "Stop" : "Start";
    if (s.error && s.failed > 0) say(`acquisition: ${s.error}`, true);
  } catch (e) {
    say(`no answer from the viewer: ${e.message}`, true);
  }
  $("fps").textContent = shownRate().toFixed(1);
}

async function pollHistogram() {
  if (!view.last) return;
  try {
    const h = await api("GET", "/api/histogram");
    const c = $("histogram");
    const g = c.getContext("2d");
    const max = Math.max(1, ...h.bins);
    g.clearRect(0, 0, c.width, c.height);
    g.fillStyle = "#8ab4f8";
    h.bins.forEach((n, i) => {
      const bar = Math.round((n / max) * c.height);
      g.fillRect(i, c.height - bar, 1, bar);
    });
  } catch (e) { /* no frame yet */ }
}

// The pel under the cursor, at the frame's full depth; one request at a time.
live.addEventListener("mousemove", async (ev) => {
  if (view.busy || !view.width) return;
  const r = live.getBoundingClientRect();
  const x = Math.floor(((ev.clientX - r.left) * live.width) / r.width);
  const y = Math.floor(((ev.clientY - r.top) * live.height) / r.height);
  view.busy = true;
  try {
    const p = await api("GET", `/api/pixel?x=${x}&y=${y}`);
    $("pixel-value").textContent = `(${p.x}, ${p.y}): ${p.value.join(", ")}` + (p.bits > 8 ? ` (${p.bits} bits)` : "");
  } catch (e) {
    $("pixel-value").textContent = "-";
  } finally {
    view.busy = false;
  }
});

// Sliders over wide ranges (exposure: 0.01 to 10000 ms) move on a log scale.
function sliderScale(c) {
  const log = c.minimum > 0 && c.maximum / c.minimum >= 100;
  return {
    toValue: (p) => (log ? c.minimum * Math.pow(c.maximum / c.minimum, p / 1000) : c.minimum + ((c.maximum - c.minimum) * p) / 1000),
    toPos: (v) => (log ? (1000 * Math.log(v / c.minimum)) / Math.log(c.maximum / c.minimum) : (1000 * (v - c.minimum)) / (c.maximum - c.minimum)),
  };
}

function roundish(v) { return Number(v.toPrecision(4)); }

// Changes go out one after the other, so the last answer is the last change.
let putting = Promise.resolve();
function put(change) {
  putting = putting.then(() => putNow(change));
  return putting;
}

async function putNow(change) {
  try {
    const s = await api("PUT", "/api/settings", change);
    say(`set ${Object.keys(change).join(", ")}`);
    showSettings(s);
  } catch (e) {
    say(e.message, true);
    loadSettings();
  }
}

function controlRow(c) {
  const row = document.createElement("div");
  row.className = "control";
  const label = document.createElement("label");
  label.textContent = c.name;
  label.htmlFor = `value-${c.name}`;
  row.append(label);
  const ranged = (c.type === "number" || c.type === "integer") && c.minimum !== null && c.maximum !== null && c.maximum > c.minimum;
  if (c.type === "on/off" || c.type === "high/low") {
    const sel = document.createElement("select");
    sel.id = `value-${c.name}`;
    for (const v of c.type === "on/off" ? ["off", "on"] : ["low", "high"]) sel.add(new Option(v, v));
    sel.value = c.current;
    sel.addEventListener("change", () => put({ [c.name]: sel.value }));
    shownControls.update[c.name] = (now) => { if (document.activeElement !== sel) sel.value = now.current; };
    row.append(sel, document.createElement("span"));
    return row;
  }
  const num = document.createElement("input");
  num.type = "number";
  num.id = `value-${c.name}`;
  num.value = c.current;
  if (c.type === "integer") num.step = "1";
  else num.step = "any";
  if (ranged) {
    num.min = c.minimum;
    num.max = c.maximum;
    const scale = sliderScale(c);
    const slider = document.createElement("input");
    slider.type = "range";
    slider.id = `control-${c.name}`;
    slider.min = 0;
    slider.max = 1000;
    slider.value = Math.round(scale.toPos(c.current));
    slider.title = `${c.minimum} to ${c.maximum} ${c.unit}`;
    const value = () => {
      let v = roundish(scale.toValue(Number(slider.value)));
      if (c.type === "integer") v = Math.round(v);
      return Math.min(c.maximum, Math.max(c.minimum, v));
    };
    slider.addEventListener("input", () => { num.value = value(); });
    slider.addEventListener("change", () => put({ [c.name]: value() }));
    row.append(slider);
    shownControls.update[c.name] = (now) => {
      if (document.activeElement !== slider) slider.value = Math.round(scale.toPos(now.current));
      if (document.activeElement !== num) num.value = now.current;
    };
  } else {
    row.append(document.createElement("span"));
  }
  num.addEventListener("change", () => put({ [c.name]: Number(num.value) }));
  if (!ranged) shownControls.update[c.name] = (now) => { if (document.activeElement !== num) num.value = now.current; };
  const wrap = document.createElement("span");
  wrap.append(num);
  if (c.unit) {
    const u = document.createElement("span");
    u.className = "unit";
    u.textContent = ` ${c.unit}`;
    wrap.append(u);
  }
  row.append(wrap);
  return row;
}

// The controls are built once per set of settings and then updated in
// place, so a slider being moved is not replaced under the pointer.
const shownControls = { names: "", update: {} };

function showSettings(s) {
  const names = s.controls.map((c) => `${c.name}:${c.minimum}:${c.maximum}`).join(",");
  if (names !== shownControls.names) {
    shownControls.names = names;
    shownControls.update = {};
    $("controls").replaceChildren(...s.controls.map(controlRow));
  } else {
    for (const c of s.controls) shownControls.update[c.name]?.(c);
  }
  const trig = $("trigger");
  trig.replaceChildren(...s.triggers.map((t) => new Option(t, t)));
  trig.value = s.trigger;
  const pix = $("pixel");
  pix.replaceChildren(...s.pixels.map((p) => new Option(p, p)));
  pix.value = s.pixel;
  for (const k of ["x", "y", "width", "height"]) {
    $(`roi-${k}`).value = s.roi[k];
    $(`roi-${k}`).max = k === "x" || k === "width" ? s.window.width : s.window.height;
  }
  view.window = s.window;
}

async function loadSettings() {
  try {
    showSettings(await api("GET", "/api/settings"));
  } catch (e) {
    say(e.message, true);
  }
}

async function loadFormats() {
  try {
    const f = await api("GET", "/api/formats");
    const sel = $("source");
    sel.replaceChildren(...f.formats.map((e) => {
      const o = new Option(`board ${e.board} port ${e.port}: ${e.name}`, JSON.stringify({ board: e.board, port: e.port, format: e.name }));
      o.dataset.pixels = JSON.stringify(e.pixel);
      return o;
    }));
    sel.value = JSON.stringify({ board: f.current.board, port: f.current.port, format: f.current.format });
  } catch (e) {
    say(e.message, true);
  }
}

$("source").addEventListener("change", async (ev) => {
  const choice = JSON.parse(ev.target.value);
  const pixels = JSON.parse(ev.target.selectedOptions[0].dataset.pixels);
  choice.pixel = pixels.includes($("pixel").value) ? $("pixel").value : pixels[0];
  try {
    showSettings(await api("PUT", "/api/source", choice));
    say(`now ${choice.format}`);
  } catch (e) {
    say(e.message, true);
    loadFormats();
  }
});
$("pixel").addEventListener("change", (ev) => put({ pixel: ev.target.value }));
$("trigger").addEventListener("change", (ev) => put({ trigger: ev.target.value }));
$("startstop").addEventListener("click", async () => {
  try {
    await api("POST", view.running ? "/api/stop" : "/api/start");
    pollStatus();
  } catch (e) {
    say(e.message, true);
  }
});
$("zoom").addEventListener("click", () => {
  const fit = $("view").classList.toggle("fit");
  $("zoom").textContent = fit ? "1:1" : "Fit";
});
$("roi-apply").addEventListener("click", () =>
  put({ roi: Object.fromEntries(["x", "y", "width", "height"].map((k) => [k, Number($(`roi-${k}`).value)])) }));
$("roi-full").addEventListener("click", () => view.window && put({ roi: { x: 0, y: 0, width: view.window.width, height: view.window.height } }));

loadFormats();
loadSettings();
frameLoop();
setInterval(pollStatus, 1000);
setInterval(pollHistogram, 700);
pollStatus();
