// The page's steps around the engine (web/zembrix_web.cpp, run in a Web Worker by
// web/worker.js): choosing and reading the file, the dialogs, the progress bar,
// writing the arranged file back, the printed pages.
"use strict";

(() => {
  const OK = 0, WARNING = 1, FAILURE = 2, QUESTION = 3, DECLINED = 4;
  const $ = (id) => document.getElementById(id);
  const openButton = $("open"), checkButton = $("check"), executeButton = $("execute"), aboutButton = $("about");
  const roomsButton = $("rooms"), planInput = $("plan-file"), verifyButton = $("verify"), printButton = $("print");
  const mergedButton = $("merged"), lists = $("lists"), listFiles = $("list-files");
  const stepButtons = [openButton, checkButton, executeButton, aboutButton, roomsButton, verifyButton, printButton, mergedButton];
  const printDialog = $("print-dialog"), printKinds = $("print-kinds"), printTitle = $("print-title");
  const printPages = $("print-pages");
  const roomsDialog = $("rooms-dialog"), roomsPlan = $("rooms-plan"), roomsChoose = $("rooms-choose");
  const roomsNone = $("rooms-none"), roomsSeparation = $("rooms-separation"), roomsRule = $("rooms-rule");
  // What 考场设置… chose for each workbook (or set of workbooks), by its name: the plan ({ bytes, name }, or
  // null for rooms of 30 seats), how the schools are kept apart (0 not, 1 in each room,
  // 2 across the rooms) and which desks touch (4 or 8); given to the engine again when
  // the workbook is opened again.
  const roomSettings = new Map();
  const roomSettingsOf = (name) => roomSettings.get(name) || { plan: null, separation: 0, neighbours: 8 };
  const sendSeparation = ({ separation, neighbours }) => call("separate", { separation, neighbours });
  // While 考场设置… is open: the plan it has read so far.
  let roomsState = null;
  const fileInput = $("file"), progress = $("progress"), download = $("download"), fileName = $("file-name");
  const messageDialog = $("message"), messageText = $("message-text"), messageIcon = $("message-icon");
  const aboutDialog = $("about-dialog");

  // The engine in its worker, once it has started; call() sends it one call and gives its answer.
  let engine = null;
  const waiting = new Map();
  let lastCall = 0;
  function call(name, args = {}, transfer = []) {
    return new Promise((resolve, reject) => {
      const id = ++lastCall;
      waiting.set(id, { resolve, reject });
      engine.postMessage({ id, call: name, args }, transfer);
    });
  }
  // The workbooks that opened last, in order, each with where saving goes; name
  // is the one file's, or the set's key for its room settings.
  let current = null;  // { name, files: [{ name, handle, lastModified, size }] }
  let downloadUrl = null, mergedUrl = null;

  const pickerAvailable = () => typeof window.showOpenFilePicker === "function";

  // One message at a time, modal, with the one button 确定.
  function showMessage(text, status) {
    messageText.textContent = text;
    messageIcon.className = "icon " + (status === FAILURE ? "failure" : status === WARNING ? "warning" : "info");
    return new Promise((resolve) => {
      messageDialog.addEventListener("close", () => resolve(), { once: true });
      messageDialog.showModal();
      $("message-ok").focus();
    });
  }

  // A question with 是 and 否, 否 the default (and Esc): true on 是.
  function ask(question) {
    const dialog = $("question");
    $("question-text").textContent = question;
    dialog.returnValue = "no";
    return new Promise((resolve) => {
      dialog.addEventListener("close", () => resolve(dialog.returnValue === "yes"), { once: true });
      dialog.showModal();
      $("question-no").focus();
    });
  }

  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

  // While a step runs no other button takes a click. A step returns the
  // message to show, if any, as [text, status], or a function that shows what
  // it made; either comes up once the step is over.
  async function busy(work) {
    document.body.classList.add("busy");
    for (const b of stepButtons) b.disabled = true;
    lists.disabled = true;
    let message = null;
    try {
      message = await work();
    } catch (e) {
      message = [await text("PageInternalFault", await text("InternalFault"), String(e)), FAILURE];
    } finally {
      for (const b of stepButtons) b.disabled = false;
      lists.disabled = false;
      document.body.classList.remove("busy");
      // Steps taken, for whoever waits on the page from outside.
      document.body.dataset.steps = String(Number(document.body.dataset.steps || 0) + 1);
    }
    if (typeof message === "function") await message();
    else if (message) await showMessage(message[0], message[1]);
  }

  // The catalogue's text `name`, with up to two arguments.
  async function text(name, first, second) {
    const [a, b] = [first, second].map((s) => (s === undefined ? null : String(s)));
    return (await call("text", { name, first: a, second: b })).value;
  }

  // ① Chooses workbooks with the picker, which can save in place; null when the user
  // cancelled. Without the picker the file input is clicked instead, and files come
  // in whenever the input changes (see below): some browsers report a cancel before
  // the choice, and a test may set the input's files directly.
  async function chooseFiles() {
    try {
      const handles = await window.showOpenFilePicker({
        multiple: true,
        types: [{
          description: await text("PageOpenFilter"),
          accept: {
            "application/vnd.ms-excel": [".xls"],
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet": [".xlsx"],
          },
        }],
      });
      return await Promise.all(handles.map(async (handle) => ({ handle, file: await handle.getFile() })));
    } catch (e) {
      if (e && e.name === "AbortError") return null;
      throw e;
    }
  }

  // Workbooks chosen, given by the file input or dropped on the page, each { handle, file }:
  // opened at once as one exam, in order. They replace what was open only when every one opens.
  async function openStep(chosen) {
    if (!chosen || !chosen.length) return null;
    progress.value = 0;
    const limit = (await call("maxFileSize")).value;
    const files = [], transfer = [];
    for (const { file } of chosen) {
      if (file.size > limit) {
        // The engine words the refusal; the bytes are not read at all.
        files.push({ bytes: null, size: file.size, name: file.name });
        continue;
      }
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        return [await text("PageFileUnreadable", file.name), FAILURE];
      }
      files.push({ bytes, name: file.name });
      transfer.push(bytes.buffer);
    }
    // Handed over, not copied: the page keeps no second copy of a large file.
    const opened = await call("open", { files }, transfer);
    progress.value = 0;
    if (opened.status !== OK) return [opened.message, opened.status];
    const names = chosen.map(({ file }) => file.name);
    current = {
      name: names.length === 1 ? names[0] : JSON.stringify(names),
      files: chosen.map(({ handle, file }) => ({ name: file.name, handle, lastModified: file.lastModified, size: file.size })),
    };
    fileName.textContent = names.length === 1 ? names[0] : "";
    fileName.title = fileName.textContent;
    mergedButton.hidden = true;
    await showFiles(names);
    if (names.length === 1) {
      // The other sheets of one workbook that hold lists, asked of as the check asks.
      const offer = await call("sheetsOffer");
      if (offer.status === QUESTION) {
        const chosenSheets = await call("answer", { yes: await ask(offer.message) });
        for (const warning of chosenSheets.warnings ? chosenSheets.warnings.split("\n") : []) await showMessage(warning, WARNING);
        if (chosenSheets.status !== DECLINED) await showMessage(chosenSheets.message, chosenSheets.status);
      }
    }
    const kept = roomSettingsOf(current.name);
    await sendSeparation(kept);
    if (!kept.plan) {
      await call("rooms", { bytes: null });
      return null;
    }
    const read = await sendPlan(kept.plan.bytes, kept.plan.name);
    return read.status === OK ? null : [read.message, read.status];
  }

  // Several workbooks are listed, each with a box for the school of all its candidates.
  async function showFiles(names) {
    listFiles.replaceChildren();
    lists.hidden = names.length < 2;
    if (lists.hidden) return;
    const hint = await text("PageSchoolHint");
    for (const [book, name] of names.entries()) {
      const row = document.createElement("li");
      const label = document.createElement("span");
      label.className = "list-file";
      label.textContent = label.title = name;
      const school = document.createElement("input");
      school.type = "text";
      school.placeholder = hint;
      school.setAttribute("aria-label", await text("PageSchoolLabel", name));
      school.addEventListener("change", () => call("school", { book, school: school.value }));
      row.append(label, school);
      listFiles.append(row);
    }
  }

  // The plan's bytes into the engine (a copy: the page keeps them for the workbook).
  function sendPlan(bytes, name) {
    return call("rooms", { bytes, name });
  }

  async function showPlan(plan) {
    roomsPlan.textContent = plan ? await text("RoomsPlanFile", plan.name) : await text("RoomsNoPlan");
    roomsNone.disabled = !plan;
  }

  // A plan file given by the plan input while 考场设置… is open: read at once, and what
  // was read, or why not, shown.
  async function readPlan(state, file) {
    if (!file) return null;
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      return [await text("PageFileUnreadable", file.name), FAILURE];
    }
    const read = await sendPlan(bytes, file.name);
    if (read.status === OK) {
      state.plan = { bytes, name: file.name };
      await showPlan(state.plan);
    }
    return [read.message, read.status === OK ? WARNING : read.status];
  }

  // Which desks touch matters only across the rooms, as in the window.
  function followSeparation() {
    roomsRule.disabled = roomsSeparation.value !== "2";
  }
  roomsSeparation.addEventListener("change", followSeparation);

  // 考场设置…: the plan for the open workbook and how to keep its schools apart.
  // 取消 puts back in the engine the plan chosen before.
  async function roomsStep() {
    if (!current) {
      await showMessage(await text("AskOpenFirst"), WARNING);
      return;
    }
    const name = current.name;
    const before = roomSettingsOf(name);
    const state = { plan: before.plan };
    roomsState = state;
    await showPlan(state.plan);
    roomsSeparation.value = String(before.separation);
    roomsRule.value = String(before.neighbours);
    followSeparation();
    roomsDialog.returnValue = "cancel";
    await new Promise((resolve) => {
      roomsDialog.addEventListener("close", () => resolve(), { once: true });
      roomsDialog.showModal();
      $("rooms-ok").focus();
    });
    roomsState = null;
    if (roomsDialog.returnValue === "ok") {
      const chosen = { plan: state.plan, separation: Number(roomsSeparation.value), neighbours: Number(roomsRule.value) };
      roomSettings.set(name, chosen);
      await sendSeparation(chosen);
    } else if (state.plan !== before.plan) {
      if (before.plan) await sendPlan(before.plan.bytes, before.plan.name);
      else await call("rooms", { bytes: null });
    }
  }

  // 核对编排: the report on the arrangement in the open workbook, in a dialog of
  // its own, or why the arrangement is not sound.
  async function verifyStep() {
    if (!current) return [await text("AskOpenFirst"), WARNING];
    const verified = await call("verify");
    if (verified.status !== OK) return [verified.message, verified.status];
    return () => showReport(verified.message);
  }

  function showReport(report) {
    const dialog = $("report-dialog");
    $("report").textContent = report;
    return new Promise((resolve) => {
      dialog.addEventListener("close", () => resolve(), { once: true });
      dialog.showModal();
      $("report-close").focus();
    });
  }

  // 打印考场文档…: the documents chosen as in the window's dialog, laid out by the
  // engine as A4 pages in #print-pages, then the browser's own print, from which
  // the user prints or saves a PDF.
  async function printStep() {
    if (!current) return [await text("AskOpenFirst"), WARNING];
    const checked = await call("printCheck");
    if (checked.status !== OK) return [checked.message, checked.status];
    printTitle.value = checked.message;
    const missing = missingCharacters((await call("printCharacters")).value);
    const notice = $("print-undrawable");
    notice.textContent = missing ? (await call("printUndrawable", { missing })).value : "";
    notice.hidden = !notice.textContent;
    if (!printKinds.childElementCount) {
      const kinds = (await call("documents")).value.split("\n").filter((line) => line);
      for (const line of kinds) {
        const [key, title] = line.split("\t");
        const label = document.createElement("label");
        const box = document.createElement("input");
        box.type = "checkbox";
        box.value = key;
        box.checked = true;
        label.append(box, title);
        printKinds.append(label);
      }
    }
    printDialog.returnValue = "cancel";
    await new Promise((resolve) => {
      printDialog.addEventListener("close", () => resolve(), { once: true });
      printDialog.showModal();
      $("print-go").focus();
    });
    if (printDialog.returnValue !== "go") return null;
    const keys = [...printKinds.querySelectorAll("input:checked")].map((box) => box.value).join(",");
    // Nothing ticked prints nothing, as in the window.
    if (!keys) return null;
    const laid = await call("printLayout", { keys, title: printTitle.value.trim() });
    if (laid.pages < 0) return [laid.message, WARNING];
    printPages.innerHTML = laid.message;
    printPages.dataset.pages = String(laid.pages);
    await nextFrame();
    window.print();
    return null;
  }

  // The characters of text that none of this browser's fonts for the printed pages
  // can draw. Such a character comes out as the browser's box for a missing glyph
  // (chromium's empty box; firefox's holds the code in hex, so its width goes by the
  // number of digits): one that draws with the width and the outline of the box for
  // an unassigned code of as many digits is missing.
  function missingCharacters(text) {
    const size = 32;
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 2 * size;
    const g = canvas.getContext("2d", { willReadFrequently: true });
    g.font = `${size}px ${getComputedStyle(printPages).fontFamily}`;
    g.textBaseline = "top";
    // The width, then where the ink starts and ends on each row and in each column.
    const outline = (c) => {
      g.clearRect(0, 0, canvas.width, canvas.height);
      g.fillText(c, 4, 4);
      const ink = g.getImageData(0, 0, canvas.width, canvas.height).data;
      const n = canvas.width;
      const ends = new Int16Array(4 * n + 1).fill(-1);
      ends[4 * n] = g.measureText(c).width;
      for (let y = 0; y < n; y++) {
        for (let x = 0; x < n; x++) {
          if (ink[(y * n + x) * 4 + 3] === 0) continue;
          if (ends[2 * y] < 0) ends[2 * y] = x;
          ends[2 * y + 1] = x;
          if (ends[2 * n + 2 * x] < 0) ends[2 * n + 2 * x] = y;
          ends[2 * n + 2 * x + 1] = y;
        }
      }
      return ends.join();
    };
    const boxes = new Map([[4, "\u0378"], [5, "\u{2FFFD}"], [6, "\u{10FFFD}"]].map(([digits, c]) => [digits, outline(c)]));
    let missing = "";
    for (const c of text) {
      const digits = Math.max(4, c.codePointAt(0).toString(16).length);
      if (outline(c) === boxes.get(digits)) missing += c;
    }
    return missing;
  }

  async function checkStep() {
    progress.value = 0;
    let step = await call("check");
    for (;;) {
      progress.value = 0;
      for (const warning of step.warnings ? step.warnings.split("\n") : []) await showMessage(warning, WARNING);
      if (step.status !== QUESTION) break;
      step = await call("answer", { yes: await ask(step.message) });
    }
    return step.status === DECLINED ? null : [step.message, step.status];
  }

  // The engine reports how far each step has got (reading, checking, arranging,
  // saving), only where the bar would visibly move. ① and ② leave it empty again,
  // as the window's is until ③; ③ leaves it full.
  function showProgress(position, maximum) {
    if (maximum > 0 && progress.max !== maximum) progress.max = maximum;
    progress.value = position;
  }

  // ③: each arranged workbook written back through its handle where every one came
  // with one (the picker), otherwise downloaded: one workbook under its own name,
  // several in one .zip.
  async function executeStep() {
    const files = current ? current.files : [];
    const inPlace = files.length > 0 && files.every((f) => f.handle);
    if (inPlace && (await call("checkPassed")).value) {
      // Asked before arranging, while the click still counts as the user's.
      for (const { handle, name } of files) {
        let permission = await handle.queryPermission({ mode: "readwrite" });
        if (permission !== "granted") permission = await handle.requestPermission({ mode: "readwrite" });
        if (permission !== "granted") return [await text("PageNoWritePermission", name), WARNING];
      }
    }
    progress.value = 0;
    const arranged = await call("arrange", { zip: !inPlace && files.length > 1 });
    if (arranged.status !== OK) return [arranged.message, arranged.status];
    for (const warning of arranged.warnings ? arranged.warnings.split("\n") : []) await showMessage(warning, WARNING);
    progress.value = progress.max;
    await nextFrame();
    const failure = inPlace ? await saveInPlace(files, arranged.files) : await offerDownload(arranged.files[0]);
    if (failure) return [failure, FAILURE];
    mergedButton.hidden = arranged.lists < 2;
    return [arranged.message, OK];
  }

  // Each new file in one writable: the browser replaces a file only on close, so a
  // failure before that leaves it as it was. None is written when any has changed
  // since it was opened. Returns a message on failure.
  async function saveInPlace(files, arranged) {
    for (const f of files) {
      const before = await f.handle.getFile();
      if (before.lastModified !== f.lastModified || before.size !== f.size) return await text("ChangedOnDisk", f.name);
    }
    for (const [i, f] of files.entries()) {
      let writable = null;
      try {
        writable = await f.handle.createWritable({ keepExistingData: false });
        await writable.write(arranged[i].file);
        await writable.close();
        writable = null;
        const after = await f.handle.getFile();
        f.lastModified = after.lastModified;
        f.size = after.size;
      } catch (e) {
        if (writable) {
          try { await writable.abort(); } catch (ignored) { /* already closed or failed */ }
        }
        // The browser's own words are not the user's language: a kind of failure the catalogue
        // names is said in its words, anything else as the browser put it.
        const kind = e && { QuotaExceededError: "DiskFull", NotAllowedError: "NoWriteAccess" }[e.name];
        const why = kind ? await text(kind) : e && e.message ? e.message : String(e);
        return await text("SaveFailed", f.name, why);
      }
    }
    return null;
  }

  const typeOf = (name) => {
    const lower = name.toLowerCase();
    return lower.endsWith(".xlsx") ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
      : lower.endsWith(".zip") ? "application/zip" : "application/vnd.ms-excel";
  };

  // Without the picker the arranged workbook, or the .zip of several, is downloaded under its own name.
  async function offerDownload({ file, name }) {
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(new Blob([file], { type: typeOf(name) }));
    download.href = downloadUrl;
    download.download = name;
    download.textContent = await text("PageDownload", name);
    download.hidden = false;
    download.click();
    return null;
  }

  // 考生总表: every candidate of the arrangement in one new workbook, downloaded.
  async function mergedStep() {
    const merged = await call("merged");
    if (merged.status !== OK) return [merged.message, merged.status];
    const name = await text("PageMergedFile");
    if (mergedUrl) URL.revokeObjectURL(mergedUrl);
    mergedUrl = URL.createObjectURL(new Blob([merged.file], { type: typeOf(name) }));
    const link = document.createElement("a");
    link.href = mergedUrl;
    link.download = name;
    link.click();
    return null;
  }

  async function showAbout() {
    const memory = $("about-memory");
    // Chromium tells the device memory (rounded); every browser the engine's heap.
    const parts = [];
    if (engine && navigator.deviceMemory) parts.push(await text("PageDeviceMemory", navigator.deviceMemory));
    if (engine) parts.push(await text("PageUsedMemory", Math.round((await call("memory")).value / 1048576)));
    memory.textContent = parts.join("　");
    memory.hidden = parts.length === 0;
    aboutDialog.showModal();
    $("about-ok").focus();
  }
  // The window's About has no cancel: Escape does nothing there either.
  aboutDialog.addEventListener("cancel", (e) => e.preventDefault());

  openButton.addEventListener("click", () => {
    if (pickerAvailable()) {
      busy(async () => openStep(await chooseFiles()));
      return;
    }
    fileInput.value = "";
    fileInput.click();
  });
  const unsaved = (files) => [...files].map((file) => ({ handle: null, file }));
  fileInput.addEventListener("change", () => {
    const files = unsaved(fileInput.files);
    if (files.length && !document.body.classList.contains("busy")) busy(() => openStep(files));
  });
  // Workbooks dropped anywhere on the page open as if chosen (they are then downloaded, not saved in place).
  document.addEventListener("dragover", (e) => {
    if (engine && e.dataTransfer && [...e.dataTransfer.types].includes("Files")) e.preventDefault();
  });
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    const files = e.dataTransfer ? unsaved(e.dataTransfer.files) : [];
    if (!files.length || !engine || document.body.classList.contains("busy") || document.querySelector("dialog[open]")) return;
    busy(() => openStep(files));
  });
  checkButton.addEventListener("click", () => busy(checkStep));
  executeButton.addEventListener("click", () => busy(executeStep));
  mergedButton.addEventListener("click", () => busy(mergedStep));
  aboutButton.addEventListener("click", showAbout);
  roomsButton.addEventListener("click", () => roomsStep());
  // The dialog's buttons act only while it is open and no plan is being read.
  const roomsIdle = () => roomsState !== null && !document.body.classList.contains("busy");
  roomsChoose.addEventListener("click", () => {
    if (!roomsIdle()) return;
    planInput.value = "";
    planInput.click();
  });
  planInput.addEventListener("change", () => {
    const file = planInput.files.length ? planInput.files[0] : null;
    if (file && roomsIdle()) busy(() => readPlan(roomsState, file));
  });
  roomsNone.addEventListener("click", () => {
    if (!roomsIdle()) return;
    // Taken at once, so that 确定 right after it keeps no plan; the engine hears it next.
    roomsState.plan = null;
    busy(async () => {
      await call("rooms", { bytes: null });
      await showPlan(null);
    });
  });
  verifyButton.addEventListener("click", () => busy(verifyStep));
  printButton.addEventListener("click", () => busy(printStep));

  // The engine did not start, so its words come with the page.
  function notStarted(why) {
    messageText.textContent = document.body.dataset.noWasm.replace("{0}", why);
    messageIcon.className = "icon failure";
    messageDialog.showModal();
  }

  // The worker's script is the engine and web/worker.js, kept in the page as text.
  try {
    const wasm = `self.engineWasm = "${$("engine-wasm").textContent.trim()}";\n`;
    const source = new Blob([wasm, $("engine").textContent, $("engine-calls").textContent], { type: "text/javascript" });
    const worker = new Worker(URL.createObjectURL(source));
    worker.onmessage = (event) => {
      const reply = event.data;
      if (reply.progress) {
        showProgress(reply.progress[0], reply.progress[1]);
      } else if (reply.ready) {
        engine = worker;
        for (const b of stepButtons) b.disabled = false;
        openButton.focus();
        document.body.dataset.ready = "1";
        window.zembrixReady = performance.now();
      } else if (reply.failed) {
        notStarted(reply.failed);
      } else {
        const answer = waiting.get(reply.id);
        waiting.delete(reply.id);
        if (reply.error) answer.reject(new Error(reply.error));
        else answer.resolve(reply);
      }
    };
    worker.onerror = (e) => {
      if (!engine) notStarted(e.message || String(e));
    };
  } catch (e) {
    notStarted(String(e));
  }
})();
