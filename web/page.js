// The page's steps around the engine (web/zembrix_web.cpp): choosing and reading
// the file, the dialogs, the progress bar, writing the arranged file back.
"use strict";

(() => {
  const OK = 0, WARNING = 1, FAILURE = 2, QUESTION = 3, DECLINED = 4;
  const $ = (id) => document.getElementById(id);
  const openButton = $("open"), checkButton = $("check"), executeButton = $("execute"), aboutButton = $("about");
  const roomsButton = $("rooms"), planInput = $("plan-file"), verifyButton = $("verify"), printButton = $("print");
  const stepButtons = [openButton, checkButton, executeButton, aboutButton, roomsButton, verifyButton, printButton];
  const printDialog = $("print-dialog"), printKinds = $("print-kinds"), printTitle = $("print-title");
  const printPages = $("print-pages");
  const roomsDialog = $("rooms-dialog"), roomsPlan = $("rooms-plan"), roomsChoose = $("rooms-choose");
  const roomsNone = $("rooms-none"), roomsSeparate = $("rooms-separate");
  // What 考场设置… chose for each workbook, by its name: the plan ({ bytes, name }, or
  // null for rooms of 30 seats) and whether to separate the schools; both given to
  // the engine again when the workbook is opened again.
  const roomSettings = new Map();
  const roomSettingsOf = (name) => roomSettings.get(name) || { plan: null, separate: false };
  // While 考场设置… is open: the plan it has read so far.
  let roomsState = null;
  const fileInput = $("file"), progress = $("progress"), download = $("download"), fileName = $("file-name");
  const messageDialog = $("message"), messageText = $("message-text"), messageIcon = $("message-icon");
  const aboutDialog = $("about-dialog");

  let engine = null;
  // The workbook that opened last: its name, and where saving goes.
  let current = null;  // { name, handle, lastModified, size }
  let downloadUrl = null;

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
    let message = null;
    try {
      message = await work();
    } catch (e) {
      message = [text("PageInternalFault", text("InternalFault"), String(e)), FAILURE];
    } finally {
      for (const b of stepButtons) b.disabled = false;
      document.body.classList.remove("busy");
      // Steps taken, for whoever waits on the page from outside.
      document.body.dataset.steps = String(Number(document.body.dataset.steps || 0) + 1);
    }
    if (typeof message === "function") await message();
    else if (message) await showMessage(message[0], message[1]);
  }

  function engineMessage() {
    return engine.UTF8ToString(engine._zw_message());
  }

  function withName(name, call) {
    const length = engine.lengthBytesUTF8(name) + 1;
    const pointer = engine._malloc(length);
    try {
      engine.stringToUTF8(name, pointer, length);
      return call(pointer);
    } finally {
      engine._free(pointer);
    }
  }

  // The catalogue's text `name`, with up to two arguments.
  function text(name, first, second) {
    const strings = [name, first, second].map((s) => (s === undefined ? null : String(s)));
    const pointers = strings.map((s) => {
      if (s === null) return 0;
      const length = engine.lengthBytesUTF8(s) + 1;
      const pointer = engine._malloc(length);
      engine.stringToUTF8(s, pointer, length);
      return pointer;
    });
    try {
      return engine.UTF8ToString(engine._zw_text(pointers[0], pointers[1], pointers[2]));
    } finally {
      for (const p of pointers) if (p) engine._free(p);
    }
  }

  // ① Chooses a workbook with the picker, which can save in place; null when the user
  // cancelled. Without the picker the file input is clicked instead, and a file comes
  // in whenever the input changes (see below): some browsers report a cancel before
  // the choice, and a test may set the input's file directly.
  async function chooseFile() {
    try {
      const [handle] = await window.showOpenFilePicker({
        types: [{
          description: text("PageOpenFilter"),
          accept: {
            "application/vnd.ms-excel": [".xls"],
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet": [".xlsx"],
          },
        }],
      });
      return { handle, file: await handle.getFile() };
    } catch (e) {
      if (e && e.name === "AbortError") return null;
      throw e;
    }
  }

  // A workbook chosen, given by the file input or dropped on the page: opened at once.
  async function openStep(chosen) {
    if (!chosen) return null;
    const { handle, file } = chosen;
    let status;
    if (file.size > engine._zw_max_file_size()) {
      // The engine words the refusal; the bytes are not read at all.
      status = withName(file.name, (name) => engine._zw_open(0, Math.min(file.size, 0xffffffff), name));
    } else {
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        return [text("PageFileUnreadable", file.name), FAILURE];
      }
      const pointer = engine._malloc(Math.max(bytes.length, 1));
      if (!pointer) {
        return [text("OutOfMemory"), FAILURE];
      }
      engine.HEAPU8.set(bytes, pointer);
      bytes = null;
      status = withName(file.name, (name) => engine._zw_open(pointer, file.size, name));
    }
    if (status !== OK) return [engineMessage(), status];
    // Only a workbook that opened replaces the one before.
    current = { name: file.name, handle, lastModified: file.lastModified, size: file.size };
    fileName.textContent = file.name;
    fileName.title = file.name;
    const kept = roomSettingsOf(file.name);
    engine._zw_separate(kept.separate ? 1 : 0);
    if (!kept.plan) {
      engine._zw_rooms(0, 0, 0);
      return null;
    }
    const planStatus = sendPlan(kept.plan.bytes, kept.plan.name);
    return planStatus === OK ? null : [engineMessage(), planStatus];
  }

  // The plan's bytes into the engine, which frees them.
  function sendPlan(bytes, name) {
    const pointer = engine._malloc(Math.max(bytes.length, 1));
    if (!pointer) return FAILURE;
    engine.HEAPU8.set(bytes, pointer);
    return withName(name, (n) => engine._zw_rooms(pointer, bytes.length, n));
  }

  function showPlan(plan) {
    roomsPlan.textContent = plan ? text("RoomsPlanFile", plan.name) : text("RoomsNoPlan");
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
      return [text("PageFileUnreadable", file.name), FAILURE];
    }
    const status = sendPlan(bytes, file.name);
    // Before showPlan: the catalogue's texts come through the same message.
    const message = engineMessage();
    if (status === OK) {
      state.plan = { bytes, name: file.name };
      showPlan(state.plan);
    }
    return [message, status === OK ? WARNING : status];
  }

  // 考场设置…: the plan for the open workbook and whether to separate its schools.
  // 取消 puts back in the engine the plan chosen before.
  async function roomsStep() {
    if (!current) {
      await showMessage(text("AskOpenFirst"), WARNING);
      return;
    }
    const name = current.name;
    const before = roomSettingsOf(name);
    const state = { plan: before.plan };
    roomsState = state;
    showPlan(state.plan);
    roomsSeparate.checked = before.separate;
    roomsDialog.returnValue = "cancel";
    await new Promise((resolve) => {
      roomsDialog.addEventListener("close", () => resolve(), { once: true });
      roomsDialog.showModal();
      $("rooms-ok").focus();
    });
    roomsState = null;
    if (roomsDialog.returnValue === "ok") {
      roomSettings.set(name, { plan: state.plan, separate: roomsSeparate.checked });
      engine._zw_separate(roomsSeparate.checked ? 1 : 0);
    } else if (state.plan !== before.plan) {
      if (before.plan) sendPlan(before.plan.bytes, before.plan.name);
      else engine._zw_rooms(0, 0, 0);
    }
  }

  // 核对编排: the report on the arrangement in the open workbook, in a dialog of
  // its own, or why the arrangement is not sound.
  async function verifyStep() {
    if (!current) return [text("AskOpenFirst"), WARNING];
    // The busy cursor shows before a large sheet's check.
    await nextFrame();
    const status = engine._zw_verify();
    if (status !== OK) return [engineMessage(), status];
    const report = engineMessage();
    return () => showReport(report);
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
    if (!current) return [text("AskOpenFirst"), WARNING];
    await nextFrame();
    const status = engine._zw_print_check();
    if (status !== OK) return [engineMessage(), status];
    printTitle.value = engineMessage();
    if (!printKinds.childElementCount) {
      const kinds = engine.UTF8ToString(engine._zw_documents()).split("\n").filter((line) => line);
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
    await nextFrame();
    const pages = withName(keys, (k) => withName(printTitle.value.trim(), (t) => engine._zw_print_layout(k, t)));
    if (pages < 0) return [engineMessage(), WARNING];
    printPages.innerHTML = engine.UTF8ToString(engine._zw_message());
    engine._zw_release_message();
    printPages.dataset.pages = String(pages);
    await nextFrame();
    window.print();
    return null;
  }

  async function checkStep() {
    let status = engine._zw_check();
    for (;;) {
      const warnings = engine.UTF8ToString(engine._zw_warnings());
      for (const warning of warnings ? warnings.split("\n") : []) await showMessage(warning, WARNING);
      if (status !== QUESTION) break;
      status = engine._zw_answer((await ask(engineMessage())) ? 1 : 0);
    }
    return status === DECLINED ? null : [engineMessage(), status];
  }

  // The engine reports only the steps worth drawing.
  function showProgress(position, maximum) {
    if (maximum > 0 && progress.max !== maximum) progress.max = maximum;
    progress.value = position;
  }

  async function executeStep() {
    const handle = current && current.handle;
    if (handle && engine._zw_check_passed()) {
      // Asked before arranging, while the click still counts as the user's.
      let permission = await handle.queryPermission({ mode: "readwrite" });
      if (permission !== "granted") permission = await handle.requestPermission({ mode: "readwrite" });
      if (permission !== "granted") {
        return [text("PageNoWritePermission", current.name), WARNING];
      }
    }
    progress.value = 0;
    await nextFrame();
    const status = engine._zw_arrange();
    if (status !== OK) return [engineMessage(), status];
    const done = engineMessage();
    const warnings = engine.UTF8ToString(engine._zw_warnings());
    for (const warning of warnings ? warnings.split("\n") : []) await showMessage(warning, WARNING);
    const bytes = engine.HEAPU8.slice(engine._zw_output_data(), engine._zw_output_data() + engine._zw_output_size());
    engine._zw_release_output();
    progress.value = progress.max;
    await nextFrame();
    const failure = handle ? await saveInPlace(handle, bytes) : offerDownload(bytes);
    return failure ? [failure, FAILURE] : [done, OK];
  }

  // The whole new file in one writable: the browser replaces the file only on
  // close, so a failure before that leaves it as it was. Returns a message on failure.
  async function saveInPlace(handle, bytes) {
    const name = current.name;
    let writable = null;
    try {
      const before = await handle.getFile();
      if (before.lastModified !== current.lastModified || before.size !== current.size) {
        return text("ChangedOnDisk", name);
      }
      writable = await handle.createWritable({ keepExistingData: false });
      await writable.write(bytes);
      await writable.close();
      writable = null;
      const after = await handle.getFile();
      current.lastModified = after.lastModified;
      current.size = after.size;
      return null;
    } catch (e) {
      if (writable) {
        try { await writable.abort(); } catch (ignored) { /* already closed or failed */ }
      }
      const why = e && e.message ? e.message : String(e);
      return text("SaveFailed", name, why);
    }
  }

  // Without the picker the arranged workbook is downloaded under its own name.
  function offerDownload(bytes) {
    const type = current.name.toLowerCase().endsWith(".xlsx")
      ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
      : "application/vnd.ms-excel";
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(new Blob([bytes], { type }));
    download.href = downloadUrl;
    download.download = current.name;
    download.textContent = text("PageDownload", current.name);
    download.hidden = false;
    download.click();
    return null;
  }

  function showAbout() {
    const memory = $("about-memory");
    // Chromium tells the device memory (rounded) and the engine's heap; others tell nothing.
    const parts = [];
    if (engine && navigator.deviceMemory) parts.push(text("PageDeviceMemory", navigator.deviceMemory));
    if (engine) parts.push(text("PageUsedMemory", Math.round(engine.HEAPU8.length / 1048576)));
    memory.textContent = parts.join("　");
    memory.hidden = parts.length === 0;
    aboutDialog.showModal();
    $("about-ok").focus();
  }
  // The window's About has no cancel: Escape does nothing there either.
  aboutDialog.addEventListener("cancel", (e) => e.preventDefault());

  openButton.addEventListener("click", () => {
    if (pickerAvailable()) {
      busy(async () => openStep(await chooseFile()));
      return;
    }
    fileInput.value = "";
    fileInput.click();
  });
  fileInput.addEventListener("change", () => {
    const file = fileInput.files.length ? fileInput.files[0] : null;
    if (file && !document.body.classList.contains("busy")) busy(() => openStep({ handle: null, file }));
  });
  // A workbook dropped anywhere on the page opens as if chosen (it is then downloaded, not saved in place).
  document.addEventListener("dragover", (e) => {
    if (engine && e.dataTransfer && [...e.dataTransfer.types].includes("Files")) e.preventDefault();
  });
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    const file = e.dataTransfer && e.dataTransfer.files.length ? e.dataTransfer.files[0] : null;
    if (!file || !engine || document.body.classList.contains("busy") || document.querySelector("dialog[open]")) return;
    busy(() => openStep({ handle: null, file }));
  });
  checkButton.addEventListener("click", () => busy(checkStep));
  executeButton.addEventListener("click", () => busy(executeStep));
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
    engine._zw_rooms(0, 0, 0);
    roomsState.plan = null;
    showPlan(null);
  });
  verifyButton.addEventListener("click", () => busy(verifyStep));
  printButton.addEventListener("click", () => busy(printStep));

  createZembrix({
    onProgress: (position, maximum) => showProgress(position, maximum),
  }).then((instance) => {
    engine = instance;
    for (const b of stepButtons) b.disabled = false;
    openButton.focus();
    document.body.dataset.ready = "1";
    window.zembrixReady = performance.now();
  }, (e) => {
    // The engine did not start, so its words come with the page.
    messageText.textContent = document.body.dataset.noWasm.replace("{0}", String(e));
    messageIcon.className = "icon failure";
    messageDialog.showModal();
  });
})();
