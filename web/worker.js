// The engine's side of the page, in a Web Worker so that the page answers and
// its bar moves while a step runs: each message from the page is one call of
// the engine (web/zembrix_web.cpp), answered by one message.
"use strict";

let engine = null;

function strings(values, call) {
  const pointers = values.map((s) => {
    if (s === null || s === undefined) return 0;
    const text = String(s);
    const length = engine.lengthBytesUTF8(text) + 1;
    const pointer = engine._malloc(length);
    engine.stringToUTF8(text, pointer, length);
    return pointer;
  });
  try {
    return call(...pointers);
  } finally {
    for (const p of pointers) if (p) engine._free(p);
  }
}

// bytes copied into the engine's memory, which the engine frees; 0 when there is no room.
function copied(bytes) {
  const pointer = engine._malloc(Math.max(bytes.length, 1));
  if (pointer) engine.HEAPU8.set(bytes, pointer);
  return pointer;
}

const message = () => engine.UTF8ToString(engine._zw_message());
const warnings = () => engine.UTF8ToString(engine._zw_warnings());
const text = (name, first, second) => strings([name, first, second], (n, a, b) => engine.UTF8ToString(engine._zw_text(n, a, b)));
const FAILURE = 2;

// The engine's output files as Blobs, then dropped from its memory.
function outputs() {
  const files = [];
  for (let i = 0; i < engine._zw_output_count(); i++) {
    const at = engine._zw_output_data(i);
    files.push(new Blob([engine.HEAPU8.subarray(at, at + engine._zw_output_size(i))]));
  }
  engine._zw_release_output();
  return files;
}

const calls = {
  // The files of one exam, in order: they replace what was open only when every one
  // opens. A file over the size limit comes without its bytes: the engine words the refusal.
  open({ files }) {
    for (let i = 0; i < files.length; i++) {
      const { bytes, size, name } = files[i];
      const pointer = bytes ? copied(bytes) : 0;
      if (bytes && !pointer) return { status: FAILURE, message: text("OutOfMemory") };
      const length = bytes ? bytes.length : Math.min(size, 0xffffffff);
      const status = strings([name], (n) => engine._zw_open(pointer, length, n, i, files.length));
      if (status !== 0) return { status, message: message() };
    }
    return { status: 0, message: message() };
  },
  school({ book, school }) {
    strings([school], (s) => engine._zw_school(book, s));
    return {};
  },
  sheetsOffer: () => ({ status: engine._zw_sheets_offer(), message: message() }),
  rooms({ bytes, name }) {
    if (!bytes) return { status: engine._zw_rooms(0, 0, 0), message: message() };
    const pointer = copied(bytes);
    if (!pointer) return { status: FAILURE, message: text("OutOfMemory") };
    return { status: strings([name], (n) => engine._zw_rooms(pointer, bytes.length, n)), message: message() };
  },
  separate({ separation, neighbours }) {
    engine._zw_separate(separation, neighbours);
    return {};
  },
  verify: () => ({ status: engine._zw_verify(), message: message() }),
  check() {
    const status = engine._zw_check();
    return { status, message: message(), warnings: warnings() };
  },
  answer({ yes }) {
    const status = engine._zw_answer(yes ? 1 : 0);
    return { status, message: message(), warnings: warnings() };
  },
  checkPassed: () => ({ value: engine._zw_check_passed() === 1 }),
  // Each arranged workbook as a Blob made here, so that the page's thread copies nothing of a large file.
  // zip: several workbooks come as one .zip of them all, under its own name.
  arrange({ zip }) {
    const status = engine._zw_arrange();
    const reply = { status, message: message(), warnings: warnings(), lists: engine._zw_list_count() };
    if (status !== 0) return reply;
    const names = [];
    for (let i = 0; i < engine._zw_output_count(); i++) names.push(engine.UTF8ToString(engine._zw_book_name(i)));
    if (zip && names.length > 1) {
      const now = new Date();
      const packed = engine._zw_zip(now.getFullYear(), now.getMonth() + 1, now.getDate(), now.getHours(), now.getMinutes(), now.getSeconds());
      if (packed !== 0) return { status: packed, message: message() };
      names.splice(0, names.length, text("PageZipFile"));
    }
    reply.files = outputs().map((file, i) => ({ file, name: names[i] }));
    return reply;
  },
  merged() {
    const status = engine._zw_merged();
    const reply = { status, message: message() };
    if (status === 0) [reply.file] = outputs();
    return reply;
  },
  documents: () => ({ value: engine.UTF8ToString(engine._zw_documents()) }),
  printCheck: () => ({ status: engine._zw_print_check(), message: message() }),
  printCharacters: () => ({ value: engine.UTF8ToString(engine._zw_print_characters()) }),
  printUndrawable: ({ missing }) => ({ value: strings([missing], (m) => engine.UTF8ToString(engine._zw_print_undrawable(m))) }),
  printLayout({ keys, title }) {
    const pages = strings([keys, title], (k, t) => engine._zw_print_layout(k, t));
    const reply = { pages, message: message() };
    engine._zw_release_message();
    return reply;
  },
  text: ({ name, first, second }) => ({ value: text(name, first, second) }),
  maxFileSize: () => ({ value: engine._zw_max_file_size() }),
  memory: () => ({ value: engine.HEAPU8.length }),
};

// Calls arrive one at a time: the page waits for each answer before the next step.
onmessage = (event) => {
  const { id, call, args } = event.data;
  try {
    const reply = calls[call](args || {});
    postMessage({ id, ...reply });
  } catch (e) {
    postMessage({ id, error: String(e && e.stack ? e.stack : e) });
  }
};

// The engine's WebAssembly comes in the page gzipped, in base64 (self.engineWasm,
// put before this script by page.js): inflated by the browser and compiled as it streams.
function instantiate(imports) {
  const text = atob(self.engineWasm);
  const packed = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) packed[i] = text.charCodeAt(i);
  const wasm = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
  return WebAssembly.instantiateStreaming(new Response(wasm, { headers: { "Content-Type": "application/wasm" } }), imports);
}

createZembrix({
  onProgress: (position, maximum) => postMessage({ progress: [position, maximum] }),
  instantiateWasm(imports, receive) {
    instantiate(imports).then((made) => receive(made.instance, made.module), (e) => postMessage({ failed: String(e) }));
    return {};
  },
}).then((instance) => {
  engine = instance;
  postMessage({ ready: true });
}, (e) => postMessage({ failed: String(e) }));
