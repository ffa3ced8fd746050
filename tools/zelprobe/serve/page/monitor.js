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
  return Math.abs(v) >= 1 || v === 0 ? v.toFixed(3) : v.toPrecision(4);
}

function clock(ms) {
  return new Date(ms).toISOString().substring(11, 19);
}

function makeChart(canvas) {
  const colours = ["#d1495b", "#2e86ab", "#3f9c35", "#1d2330", "#7b3fa0", "#c0262d"];
  const names = ["X", "Y", "Z", "combined"];
  // With a standard: the running average and the reference level as well.
  if (standard) names.push("running average", "reference level");
  return new Chart(canvas, {
    type: "line",
    data: {
      datasets: names.map((label, i) => ({
        label, data: [], borderColor: colours[i], backgroundColor: colours[i],
        borderWidth: i === 3 || i === 4 ? 2.5 : 1.2, pointRadius: 0, spanGaps: false,
        borderDash: i === 5 ? [6, 4] : [],
      })),
    },
    options: {
      animation: false, parsing: false, normalized: true, responsive: true, maintainAspectRatio: false,
      scales: {
        x: { type: "linear", ticks: { callback: clock, maxTicksLimit: 6 } },
        y: { beginAtZero: true },
      },
      plugins: { legend: { position: "bottom", labels: { boxWidth: 12 } } },
    },
  });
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
    } catch (e) {
      answer.textContent = action + ": no answer";
      answer.classList.add("refused");
    }
  };
  q(".zero").addEventListener("click", () => post("zero", {}));
  q(".set-range").addEventListener("click", () => post("range", { range: parseInt(q(".range-value").value, 10) }));
  q(".set-units").addEventListener("click", () => post("units", { units: parseInt(q(".units-value").value, 10) }));
  q(".reset").addEventListener("click", () => post("reset", {}));
  cards.set(probe.name, card);
  return card;
}

function addPoint(card, time, values) {
  if (!card.chart) return;
  const sets = card.chart.data.datasets;
  values.forEach((v, i) => sets[i].data.push({ x: time, y: v }));
  const oldest = time - windowMs;
  for (const set of sets) {
    let drop = 0;
    while (drop < set.data.length && set.data[drop].x < oldest) drop++;
    if (drop) set.data.splice(0, drop);
  }
  card.chart.options.scales.x.min = oldest;
  card.chart.options.scales.x.max = time;
  card.points = sets[3].data.filter((p) => p.y !== null).length;
  card.q(".chart").dataset.points = String(card.points);
  if (sets.length > 4) card.q(".chart").dataset.averages = String(sets[4].data.filter((p) => p.y !== null).length);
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

function showReading(card, r) {
  const q = card.q;
  const good = r.combined !== null;
  if (good) {
    card.last = r;
    q(".combined").textContent = shown(r.combined);
    q(".x").textContent = shown(r.x);
    q(".y").textContent = shown(r.y);
    q(".z").textContent = shown(r.z);
  }
  if (r.units !== undefined) for (const u of card.node.querySelectorAll(".units")) u.textContent = r.units;
  showExposure(card, r);
  card.node.classList.toggle("stale", !good);
  q(".status").textContent = r.status === 0 ? "" : r.text + (good ? "" : " (last good values shown)");
  if (r.stats) {
    q(".min").textContent = shown(r.stats.min);
    q(".max").textContent = shown(r.stats.max);
    q(".mean").textContent = shown(r.stats.mean);
    q(".count").textContent = String(r.stats.count);
  }
  if (r.battery !== undefined) q(".battery").textContent = r.battery === null ? "–" : r.battery + " %";
  if (r.temperature !== undefined) q(".temperature").textContent = r.temperature === null ? "–" : r.temperature + " °C";
  const values = [r.x, r.y, r.z, r.combined];
  if (standard) values.push(r.average === undefined ? null : r.average, r.reference === undefined ? null : r.reference);
  addPoint(card, Date.parse(r.time), values);
  checkLimit(card);
}

function redraw() {
  for (const card of cards.values()) if (card.chart) card.chart.update("none");
  requestAnimationFrame(() => setTimeout(redraw, 250));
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
  stream.onopen = () => { status.textContent = "live"; status.classList.remove("lost"); };
  stream.onerror = () => { status.textContent = "connection lost, retrying…"; status.classList.add("lost"); };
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
