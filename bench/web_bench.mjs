// The browser page's speed in Debian's headless chromium (scripts/web.sh --bench):
//   the page's size (target < 2 MB);
//   page load to ready, opened as a file: median of 7 (target < 500 ms);
//   a full .xls sheet (65,534 candidates, 2,000 schools) from file bytes to
//   arranged bytes through the page's engine: median of 7 (target < 300 ms);
//   the seating list of that sheet (2,185 pages) laid out for printing: the engine's
//   check and layout and the pages put into the page, as the page does before it
//   calls the browser's print, median of 3 (target < 3 s), and then the browser's own
//   layout of all those pages;
//   the same for a 1,000,000-candidate .xlsx (bench/make_xlsx_sheet.py), median of 3.
// ZEMBRIX_BROWSER=firefox runs it in firefox-esr.
// Exit status 1 when a target is missed. The rosters are kept in build-web/bench-data/.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

import { launch, openPage, pagePath, root } from "../web/test/driver.mjs";

const data = path.join(root, "build-web", "bench-data");
fs.mkdirSync(data, { recursive: true });
// The same file arranged by zembrix-cli (when ZEMBRIX_CLI names it), as SHA-256.
function nativeSha(file) {
  if (!process.env.ZEMBRIX_CLI) return null;
  const out = path.join(data, "native-" + path.basename(file));
  const copy = path.join(data, "copy-" + path.basename(file));
  fs.copyFileSync(file, copy);
  execFileSync(process.env.ZEMBRIX_CLI, ["arrange", copy, "-o", out], { stdio: "ignore" });
  const sha = crypto.createHash("sha256").update(fs.readFileSync(out)).digest("hex");
  fs.rmSync(out);
  fs.rmSync(copy);
  return sha;
}
const compare = (label, result, file) => {
  const sha = nativeSha(file);
  if (sha === null) return;
  if (sha !== result.sha) missed = true;
  console.log(`  ${label}: ${sha === result.sha ? "the same bytes as zembrix-cli" : "DIFFERS from zembrix-cli"}`);
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function roster(name, maker, ...args) {
  const file = path.join(data, name);
  if (!fs.existsSync(file)) execFileSync("/usr/bin/python3", [path.join(root, "bench", maker), file, ...args]);
  return file;
}

// The page's engine started on the page's own thread, as web/worker.js starts it in
// the worker: the script in #engine, its WebAssembly gzipped in #engine-wasm.
const startEngine = `
  const createZembrix = new Function(document.getElementById("engine").textContent + "; return createZembrix;")();
  // worker.js's own instantiate(), taken from the page's text, here on the page's thread.
  const calls = document.getElementById("engine-calls").textContent;
  const body = calls.slice(calls.indexOf("function instantiate("), calls.indexOf("\\ncreateZembrix("));
  const instantiate = new Function("self", body + "; return instantiate;")({
    engineWasm: document.getElementById("engine-wasm").textContent.trim(),
  });
  return () => createZembrix({
    instantiateWasm(imports, receive) {
      instantiate(imports).then((made) => receive(made.instance, made.module));
      return {};
    },
  });`;

// Open, check and arrange in a fresh engine instance of the page, runs times;
// the milliseconds of each run from the file's bytes to the arranged bytes.
async function arrangeTimes(browser, file, runs) {
  const page = await openPage(browser);
  const input = await page.$("#file");
  await input.uploadFile(file);
  const result = await page.evaluate(async (count, startEngine) => {
    const bytes = new Uint8Array(await document.getElementById("file").files[0].arrayBuffer());
    // The engine alone, on the page's own thread, without the worker's messages in between.
    const engine = await new Function(startEngine)()();
    const name = engine._malloc(16);
    engine.stringToUTF8("bench", name, 16);
    const times = [];
    let size = 0;
    let last = null;
    for (let i = 0; i < count; ++i) {
      const start = performance.now();
      const pointer = engine._malloc(bytes.length);
      engine.HEAPU8.set(bytes, pointer);
      if (engine._zw_open(pointer, bytes.length, name) !== 0) throw new Error(engine.UTF8ToString(engine._zw_message()));
      if (engine._zw_check() !== 0) throw new Error(engine.UTF8ToString(engine._zw_message()));
      if (engine._zw_arrange() !== 0) throw new Error(engine.UTF8ToString(engine._zw_message()));
      const out = engine.HEAPU8.slice(engine._zw_output_data(), engine._zw_output_data() + engine._zw_output_size());
      engine._zw_release_output();
      times.push(performance.now() - start);
      size = out.length;
      last = out;
    }
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", last));
    return { times, size, heap: engine.HEAPU8.length, sha: Array.from(digest, (x) => x.toString(16).padStart(2, "0")).join("") };
  }, runs, startEngine);
  await page.close();
  return result;
}

// The seating list of an arranged file laid out for printing, runs times: the milliseconds
// from the engine's check to the pages in #print-pages, laid out by the browser.
async function printTimes(browser, file, runs) {
  const page = await openPage(browser);
  const input = await page.$("#file");
  await input.uploadFile(file);
  const result = await page.evaluate(async (count, startEngine) => {
    const bytes = new Uint8Array(await document.getElementById("file").files[0].arrayBuffer());
    const engine = await new Function(startEngine)()();
    const text = (s) => {
      const pointer = engine._malloc(engine.lengthBytesUTF8(s) + 1);
      engine.stringToUTF8(s, pointer, engine.lengthBytesUTF8(s) + 1);
      return pointer;
    };
    const pointer = engine._malloc(bytes.length);
    engine.HEAPU8.set(bytes, pointer);
    if (engine._zw_open(pointer, bytes.length, text("bench")) !== 0) throw new Error(engine.UTF8ToString(engine._zw_message()));
    const pages = document.getElementById("print-pages");
    const times = [];
    const rendered = [];
    let count_ = 0;
    for (let i = 0; i < count; ++i) {
      pages.innerHTML = "";
      const start = performance.now();
      if (engine._zw_print_check() !== 0) throw new Error(engine.UTF8ToString(engine._zw_message()));
      count_ = engine._zw_print_layout(text("seating"), text("考试"));
      pages.innerHTML = engine.UTF8ToString(engine._zw_message());
      engine._zw_release_message();
      const ready = performance.now();
      times.push(ready - start);
      // Laid out by the browser as for printing: the last page's place is known.
      pages.style.display = "block";
      pages.lastElementChild.getBoundingClientRect();
      rendered.push(performance.now() - ready);
      pages.style.display = "";
    }
    pages.innerHTML = "";
    return { times, rendered, pages: count_ };
  }, runs, startEngine);
  await page.close();
  return result;
}

const browser = await launch();
let missed = false;
const report = (label, value, target) => {
  const ok = target === undefined || value < target;
  if (!ok) missed = true;
  console.log(`${label}: ${value}${target === undefined ? "" : ok ? "  (target < " + target + ")" : "  MISSED (target < " + target + ")"}`);
};
try {
  const pageBytes = fs.statSync(pagePath).size;
  report("page size (bytes)", pageBytes, 2 * 1024 * 1024);

  const loads = [];
  for (let i = 0; i < 7; ++i) {
    const page = await openPage(browser);
    loads.push(await page.evaluate(() => window.zembrixReady));
    await page.close();
  }
  report("page load to ready, median ms", Math.round(median(loads)), 500);
  console.log(`  runs: ${loads.map((t) => Math.round(t)).join(" ")}`);

  const full = roster("full.xls", "make_full_sheet.py", "2000");
  const xls = await arrangeTimes(browser, full, 7);
  report("full .xls sheet (65,534 candidates), bytes to arranged bytes, median ms", Math.round(median(xls.times)), 300);
  console.log(`  runs: ${xls.times.map((t) => Math.round(t)).join(" ")}; ${xls.size} bytes out`);
  compare("full .xls", xls, full);

  const arrangedFull = path.join(data, "arranged-full.xls");
  if (!fs.existsSync(arrangedFull)) {
    if (!process.env.ZEMBRIX_CLI) throw new Error("ZEMBRIX_CLI is needed to arrange the sheet to print");
    execFileSync(process.env.ZEMBRIX_CLI, ["arrange", full, "-o", arrangedFull], { stdio: "ignore" });
  }
  const printed = await printTimes(browser, arrangedFull, 3);
  report(`seating list of that sheet laid out for printing (${printed.pages} pages), median ms`, Math.round(median(printed.times)), 3000);
  console.log(`  runs: ${printed.times.map((t) => Math.round(t)).join(" ")}; then the browser's layout of the pages, median ` +
    `${Math.round(median(printed.rendered))} ms (runs: ${printed.rendered.map((t) => Math.round(t)).join(" ")})`);

  if (!process.argv.includes("--quick")) {
    const million = roster("million.xlsx", "make_xlsx_sheet.py", "1000000", "2000");
    const xlsx = await arrangeTimes(browser, million, 3);
    report("1,000,000-candidate .xlsx, bytes to arranged bytes, median ms", Math.round(median(xlsx.times)));
    console.log(`  runs: ${xlsx.times.map((t) => Math.round(t)).join(" ")}; ${xlsx.size} bytes out; wasm heap ${Math.round(xlsx.heap / 1048576)} MB`);
    compare("1,000,000-candidate .xlsx", xlsx, million);
  }
} finally {
  await browser.close();
}
process.exit(missed ? 1 : 0);
