// The monitor page: one card per probe, fed by the server's event stream.
"use strict";

const token = new URLSearchParams(location.search).get("token");
const cards = new Map();  // probe name -> card
let windowMs = 300000;
let limit = null;
let standard = null;  // {id, title, frequency} with serve --standard

function withToken(path) {
  return token ? path + (path.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token) : path;
}

async function api(path, options = {}) {
  const headers = Object.assign({}, options.headers || {});
  if (token) headers.Authorization = "Bearer " + token;
  const response = await fetch(path, Object.assign({}, options, { headers, cache: "no-store" }));
  return { ok: response.ok, code: response.status, body: await response.json() };
}

// Three decimals for ordinary fields, significant digits for small ones,
// as the command line prints them.
function shown(v) {
  if (v === null || v === undefined) return "–";
  if (Number.isNaN(v)) return "NaN";
  if (!Number.isFinite(v)) return v > 0 ? "+∞" : "−∞";
  return Math.abs(v) >= 1 || v === 0 ? v.toFixed(3) : v.toPrecision(4);
}

const AXIS_NAMES = { x: "X", y: "Y", z: "Z", combined: "combined" };
const NONFINITE = { inf: Infinity, "-inf": -Infinity, nan: NaN };

// A value JSON cannot carry comes as null with its kind in r.nonfinite.
function withNonFinite(r) {
  const off = r.nonfinite || {};
  const out = Object.assign({}, r);
  for (const k of Object.keys(AXIS_NAMES)) if (off[k] in NONFINITE) out[k] = NONFINITE[off[k]];
  return out;
}

// "combined +∞: over the number range", naming every value that is not finite.
function nonFiniteText(r) {
  const off = r.nonfinite || {};
  return Object.keys(AXIS_NAMES).filter((k) => off[k] in NONFINITE).map((k) =>
    AXIS_NAMES[k] + " " + shown(NONFINITE[off[k]]) + ": " +
      (off[k] === "nan" ? "not a number" : "over the number range")).join("; ");
}

function clock(ms) {
  return new Date(ms).toISOString().substring(11, 19);
}

const OFF_SCALE = 4;  // the chart's dataset of marks for values drawn at its edge

function makeChart(canvas) {
  const colours = ["#d1495b", "#2e86ab", "#3f9c35", "#1d2330"];
  const names = ["X", "Y", "Z", "combined"];
  const datasets = names.map((label, i) => ({
    label, data: [], borderColor: colours[i], backgroundColor: colours[i],
    borderWidth: i === 3 ? 2.5 : 1.2, pointRadius: 0, spanGaps: false,
  }));
  datasets.push({
    label: "off scale", data: [], showLine: false, pointStyle: "triangle", pointRadius: 5,
    borderColor: "#c0262d", backgroundColor: "#c0262d",
  });
  // With a standard: the running average and the reference level as well.
  if (standard) {
    datasets.push({
      label: "running average", data: [], borderColor: "#7b3fa0", backgroundColor: "#7b3fa0",
      borderWidth: 2.5, pointRadius: 0, spanGaps: false,
    });
    datasets.push({
      label: "reference level", data: [], borderColor: "#c0262d", backgroundColor: "#c0262d",
      borderWidth: 1.2, pointRadius: 0, spanGaps: false, borderDash: [6, 4],
    });
  }
  return new Chart(canvas, {
    type: "line",
    data: { datasets },
    options: {
      animation: false, parsing: false, normalized: true, responsive: true, maintainAspectRatio: false,
      scales: {
        x: { type: "linear", ticks: { callback: clock, maxTicksLimit: 6 } },
        y: { grace: "5%" },
      },
      plugins: {
        legend: {
          position: "bottom",
          labels: { boxWidth: 12, filter: (item, data) => item.datasetIndex !== OFF_SCALE ||
                                                         data.datasets[OFF_SCALE].data.length > 0 },
        },
      },
    },
  });
}

function quantile(sorted, q) {
  return sorted[Math.floor(q * (sorted.length - 1))];
}

// The chart spans its data (at most the window) and scales to the values
// it shows. A value far outside the bulk of them (a 3e38 among readings of
// about 10) would flatten all the others to a line: it is drawn at the edge
// with a mark instead, while the digits still show it.
function scaleChart(card) {
  const chart = card.chart, sets = chart.data.datasets;
  let first = Infinity, last = -Infinity;
  const values = [];
  for (let i = 0; i < OFF_SCALE; i++) {
    for (const p of sets[i].data) {
      first = Math.min(first, p.x);
      last = Math.max(last, p.x);
      if (p.y !== null && Number.isFinite(p.y)) values.push(p.y);
    }
  }
  const x = chart.options.scales.x, y = chart.options.scales.y;
  if (first <= last) {
    x.min = first;
    x.max = Math.max(last, first + 1000);
  }
  sets[OFF_SCALE].data = [];
  delete y.min;
  delete y.max;
  if (values.length >= 4) {
    values.sort((a, b) => a - b);
    const q1 = quantile(values, 0.25), q3 = quantile(values, 0.75), median = quantile(values, 0.5);
    const spread = Math.max(q3 - q1, 0.05 * Math.abs(median), 1e-9);
    const low = q1 - 50 * spread, high = q3 + 50 * spread;
    const inner = values.filter((v) => v >= low && v <= high);
    if (inner.length < values.length && inner.length > 0) {
      const lo = inner[0], hi = inner[inner.length - 1], pad = Math.max((hi - lo) * 0.05, spread * 0.5);
      y.min = lo - pad;
      y.max = hi + pad;
      for (let i = 0; i < OFF_SCALE; i++) {
        for (const p of sets[i].data) {
          if (p.y === null || !Number.isFinite(p.y)) continue;
          if (p.y > y.max) sets[OFF_SCALE].data.push({ x: p.x, y: y.max });
          else if (p.y < y.min) sets[OFF_SCALE].data.push({ x: p.x, y: y.min });
        }
      }
    }
  }
  const canvas = card.q(".chart");
  canvas.dataset.offScale = String(sets[OFF_SCALE].data.length);
}

function makeCard(probe) {
  const node = document.getElementById("probe-card").content.firstElementChild.cloneNode(true);
  node.dataset.probe = probe.name;
  const card = { node, probe, chart: null, points: 0, last: null };
  const q = (s) => node.querySelector(s);
  card.q = q;
  q(".name").textContent = probe.name;
  q(".identity").textContent =
    [probe.model || probe.label, "serial " + (probe.serial || "–"), "firmware " + (probe.firmware || "–"),
     "calibrated " + (probe.calibration || "–")].join(" · ");
  for (const u of node.querySelectorAll(".units")) u.textContent = probe.units;
  if (standard) q(".standard").textContent = standard.id + " (" + standard.frequency + ")";
  document.getElementById("probes").appendChild(node);
  if (window.Chart) card.chart = makeChart(q(".chart"));

  const post = async (action, body) => {
    const answer = q(".answer");
    answer.textContent = "…";
    try {
      const r = await api("api/probes/" + encodeURIComponent(probe.name) + "/" + action, {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body),
      });
      answer.textContent = action + ": " + (r.body.text || r.body.error || r.code);
      answer.classList.toggle("refused", !r.ok);
      if (action === "range" || action === "units") await refreshChoices(card);
    } catch (e) {
      answer.textContent = action + ": no answer";
      answer.classList.add("refused");
    }
  };
  q(".zero").addEventListener("click", () => post("zero", {}));
  for (const [setting, key] of [["range", "range"], ["units", "units"]]) {
    const select = q("." + setting + "-value");
    select.addEventListener("change", () => { select.dataset.chosen = "1"; });
    q(".set-" + setting).addEventListener("click", () => {
      select.dataset.chosen = "";
      post(setting, { [key]: parseInt(select.value, 10) });
    });
  }
  showChoices(card, probe);
  q(".reset").addEventListener("click", () => post("reset", {}));
  cards.set(probe.name, card);
  return card;
}

// The probe's own choices by name, the one in force selected; a setting the
// probe keeps to itself shows as such and cannot be sent.
function fillChoices(select, button, list) {
  // A choice the user made and has not sent yet stays chosen.
  const chosen = select.dataset.chosen === "1" ? select.value : null;
  select.replaceChildren();
  const choices = (list && list.choices) || [];
  for (const c of choices) {
    const option = document.createElement("option");
    option.value = String(c.code);
    option.textContent = c.name;
    select.appendChild(option);
  }
  if (!choices.length) {
    const option = document.createElement("option");
    option.textContent = "set by the probe";
    select.appendChild(option);
  }
  if (chosen !== null && choices.some((c) => String(c.code) === chosen)) {
    select.value = chosen;
  } else if (list && list.current !== null && choices.some((c) => c.code === list.current)) {
    select.value = String(list.current);
  }
  select.disabled = button.disabled = !choices.length;
}

function showChoices(card, probe) {
  fillChoices(card.q(".range-value"), card.q(".set-range"), probe.rangeChoices);
  fillChoices(card.q(".units-value"), card.q(".set-units"), probe.unitsChoices);
}

async function refreshChoices(card) {
  const probes = (await api("api/probes")).body;
  const probe = probes.find((p) => p.name === card.probe.name);
  if (probe) showChoices(card, probe);
}

function addPoint(card, time, values) {
  if (!card.chart) return;
  const sets = card.chart.data.datasets;
  // The off-scale marks sit between the field's datasets and the exposure's.
  values.forEach((v, i) => sets[i < OFF_SCALE ? i : i + 1].data.push({ x: time, y: v }));
  const oldest = time - windowMs;
  for (const set of sets) {
    let drop = 0;
    while (drop < set.data.length && set.data[drop].x < oldest) drop++;
    if (drop) set.data.splice(0, drop);
  }
  card.points = sets[3].data.filter((p) => p.y !== null).length;
  card.q(".chart").dataset.points = String(card.points);
  const average = sets[OFF_SCALE + 1];
  if (average) card.q(".chart").dataset.averages = String(average.data.filter((p) => p.y !== null).length);
}

// The --limit (or the limit typed) is for the field; the standard's level is
// for the running average, as the guidelines apply it.
function checkLimit(card) {
  const value = card.last && card.last.combined;
  const over = limit !== null && value !== null && value !== undefined && value > limit;
  const e = card.exposure;
  const averageOver = !!e && e.average !== null && e.average > e.reference;
  const texts = [];
  if (over) texts.push("Limit " + shown(limit) + " passed: " + shown(value));
  if (averageOver) {
    texts.push(standard.id + " reference level " + shown(e.reference) + " passed by the average: " +
               shown(e.average) + " (" + e.percent.toFixed(1) + " %)");
  }
  card.q(".warning").hidden = texts.length === 0;
  card.q(".warning").textContent = texts.join(" · ");
  card.node.classList.toggle("over", texts.length !== 0);
}

function showExposure(card, r) {
  if (r.average === undefined) return;
  const q = card.q;
  card.exposure = r;
  q(".exposure").hidden = false;
  q(".average").textContent = shown(r.average);
  q(".percent").textContent = r.percent === null ? "–" : r.percent.toFixed(1) + " %";
  q(".reference").textContent = shown(r.reference);
  q(".coverage").textContent = r.coverage < 1 ? "(partial: " + (100 * r.coverage).toPrecision(3) + " % of the window)" : "";
}

function showReading(card, reading) {
  const q = card.q;
  const r = withNonFinite(reading);
  const good = r.combined !== null;
  card.lastTime = Date.parse(r.time);
  // The choices are read once the probe's own thread runs, so by its first reading.
  if (!card.choicesAfterReading) {
    card.choicesAfterReading = true;
    refreshChoices(card).catch(() => {});
  }
  if (good) {
    card.last = r;
    q(".combined").textContent = shown(r.combined);
    q(".x").textContent = shown(r.x);
    q(".y").textContent = shown(r.y);
    q(".z").textContent = shown(r.z);
  }
  if (r.units !== undefined) {
    // The probe may name its units only with a reading: the ranges' scales follow them.
    if (card.units !== undefined && card.units !== r.units) refreshChoices(card).catch(() => {});
    card.units = r.units;
    for (const u of card.node.querySelectorAll(".units")) u.textContent = r.units;
  }
  showExposure(card, r);
  card.node.classList.toggle("stale", !good);
  const said = [r.status === 0 ? "" : r.text + (good ? "" : " (last good values shown)"), nonFiniteText(reading)];
  q(".status").textContent = said.filter((t) => t).join(" · ");
  if (r.stats) {
    q(".min").textContent = shown(r.stats.min);
    q(".max").textContent = shown(r.stats.max);
    q(".mean").textContent = shown(r.stats.mean);
    q(".count").textContent = String(r.stats.count);
    const since = q(".since");
    since.hidden = !r.stats.since;
    since.textContent = r.stats.since ? "statistics since " + clock(Date.parse(r.stats.since)) + " UTC" +
      (r.stats.units ? ", in " + r.stats.units : "") : "";
  }
  if (r.battery !== undefined) q(".battery").textContent = r.battery === null ? "–" : r.battery + " %";
  if (r.temperature !== undefined) q(".temperature").textContent = r.temperature === null ? "–" : r.temperature + " °C";
  // The chart draws numbers only; a value that is not finite is a gap.
  const drawn = (v) => (v !== null && v !== undefined && Number.isFinite(v) ? v : null);
  const values = [drawn(r.x), drawn(r.y), drawn(r.z), drawn(r.combined)];
  if (standard) values.push(drawn(r.average), drawn(r.reference));
  addPoint(card, Date.parse(r.time), values);
  checkLimit(card);
}

function redraw() {
  for (const card of cards.values()) {
    if (!card.chart) continue;
    scaleChart(card);
    card.chart.update("none");
    const canvas = card.q(".chart"), scales = card.chart.scales;
    canvas.dataset.xMin = String(scales.x.min);
    canvas.dataset.xMax = String(scales.x.max);
    canvas.dataset.yMin = String(scales.y.min);
    canvas.dataset.yMax = String(scales.y.max);
  }
  requestAnimationFrame(() => setTimeout(redraw, 250));
}

// With the stream gone the cards would keep live-looking numbers: each says
// it is not live, and since when it has had no reading, until the stream is back.
function showOffline(lost) {
  const since = Date.now();
  for (const card of cards.values()) {
    card.node.classList.toggle("offline", lost);
    const note = card.q(".offline-note");
    note.hidden = !lost;
    if (lost && !note.textContent) {
      note.textContent = "Not live: the monitor does not answer; no reading since " +
        clock(card.lastTime || since) + " UTC";
    }
    if (!lost) note.textContent = "";
  }
}

async function start() {
  const config = (await api("api/config")).body;
  windowMs = config.window * 1000;
  limit = config.limit;
  standard = config.standard || null;
  const limitInput = document.getElementById("limit");
  if (limit !== null) limitInput.value = String(limit);
  limitInput.addEventListener("input", () => {
    const v = parseFloat(limitInput.value);
    limit = Number.isFinite(v) ? v : null;
    for (const card of cards.values()) checkLimit(card);
  });

  const probes = (await api("api/probes")).body;
  for (const p of probes) {
    const card = makeCard(p);
    card.q(".battery").textContent = p.battery === null ? "–" : p.battery + " %";
    card.q(".temperature").textContent = p.temperature === null ? "–" : p.temperature + " °C";
  }
  const history = (await api("api/history")).body;
  for (const [name, rows] of Object.entries(history)) {
    const card = cards.get(name);
    if (card) for (const row of rows) addPoint(card, row[0], standard ? row.slice(1, 5).concat([row[6], row[7]]) : row.slice(1, 5));
  }
  for (const p of probes) if (p.last) showReading(cards.get(p.name), Object.assign({ stats: p.stats }, p.last));

  const status = document.getElementById("connection");
  const stream = new EventSource(withToken("api/stream"));
  stream.onopen = () => {
    status.textContent = "live";
    status.classList.remove("lost");
    showOffline(false);
  };
  stream.onerror = () => {
    status.textContent = "connection lost, retrying…";
    status.classList.add("lost");
    showOffline(true);
  };
  stream.addEventListener("reading", (e) => {
    const r = JSON.parse(e.data);
    const card = cards.get(r.probe);
    if (card) showReading(card, r);
  });
  redraw();
}

start().catch((e) => {
  document.getElementById("connection").textContent = "cannot start: " + e;
});
