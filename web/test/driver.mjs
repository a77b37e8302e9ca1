// Drives build-web/zembrix.html in Debian's headless chromium, or firefox-esr with
// ZEMBRIX_BROWSER=firefox, as a person would: clicking the buttons, choosing files,
// reading and closing the dialogs.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const pagePath = process.env.ZEMBRIX_WEB_PAGE || path.join(root, "build-web", "zembrix.html");

// Firefox is driven over WebDriver BiDi; it has no file picker API, so it always downloads.
export const firefox = process.env.ZEMBRIX_BROWSER === "firefox";

export async function launch() {
  if (firefox) {
    return puppeteer.launch({
      browser: "firefox",
      executablePath: process.env.FIREFOX || "/usr/bin/firefox-esr",
      headless: true,
      extraPrefsFirefox: { "intl.accept_languages": "zh-CN" },
    });
  }
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // Root in a container has no user namespace for the sandbox.
    args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files", "--lang=zh-CN"],
  });
}

// A fresh tab on the page opened as a file, ready to take clicks. With
// download set, the picker API is hidden (the download path) and arranged
// files land in that folder. url opens the page from elsewhere (a server).
export async function openPage(browser, { download = null, width = 1366, height = 768, url = null } = {}) {
  // Each page in a context of its own, downloading into its folder.
  const context = download && firefox
    ? await browser.createBrowserContext({ downloadBehavior: { policy: "allow", downloadPath: download } })
    : browser.defaultBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width, height });
  page.on("pageerror", (e) => { page.errors = (page.errors || []).concat(String(e)); });
  // Whatever the page asks of a network: it is one file and the roster stays on the computer.
  page.fetched = [];
  page.on("request", (r) => { if (!/^(file|data|blob|about):/.test(r.url())) page.fetched.push(r.url()); });
  if (download && !firefox) {
    await page.evaluateOnNewDocument(() => {
      delete window.showOpenFilePicker;
      window.showOpenFilePicker = undefined;
    });
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: download, eventsEnabled: true });
    page.downloads = [];
    cdp.on("Browser.downloadProgress", (e) => { if (e.state === "completed") page.downloads.push(e.guid); });
  }
  if (context !== browser.defaultBrowserContext()) page.on("close", () => context.close().catch(() => {}));
  await page.goto(url || pathToFileURL(pagePath).href);
  await page.waitForSelector("body[data-ready='1']", { timeout: 20000 });
  return page;
}

// Clicks a button and returns the text of the message it brings up, closing it with 确定.
export async function clickForMessage(page, id, timeout = 120000) {
  await page.click("#" + id);
  await page.waitForSelector("#message[open]", { timeout });
  const text = await page.$eval("#message-text", (e) => e.textContent);
  await page.click("#message-ok");
  await page.waitForSelector("#message:not([open])");
  return text;
}

// ① with the file chooser answered by file (or several, an array); returns the
// message when one came up (a refused file), null when the file opened quietly.
export async function openFile(page, file) {
  const before = await page.$eval("body", (b) => Number(b.dataset.steps || 0));
  await giveFile(page, "open", "file", file);
  // Opening is done when the step is over, or its message is up. A workbook with more
  // than one sheet that looks like a list brings the question whether to arrange them
  // together: 否, as the file was opened before that was asked.
  for (;;) {
    await page.waitForFunction((n) => Number(document.body.dataset.steps || 0) > n
      || document.getElementById("message").open || document.getElementById("question").open, { timeout: 120000 }, before);
    if (!(await page.$("#question[open]"))) break;
    await page.click("#question-no");
    await page.waitForSelector("#question:not([open])");
  }
  if (await page.$("#message[open]")) {
    const text = await page.$eval("#message-text", (e) => e.textContent);
    await page.click("#message-ok");
    return text;
  }
  return null;
}

// A file (or several, an array) for the input behind a button: chromium through the
// file chooser the click opens; headless firefox has no chooser to answer, so the input
// is given the files, as the page takes whatever files its input changes to.
export async function giveFile(page, button, input, file) {
  const files = [].concat(file);
  if (firefox) {
    const element = await page.$("#" + input);
    await element.uploadFile(...files);
    return;
  }
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#" + button)]);
  await chooser.accept(files);
}

// Waits until a download with this name is complete in folder; its bytes.
export async function downloaded(page, folder, name, timeout = 120000) {
  const file = path.join(folder, name);
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    // Firefox writes NAME.part and renames it to NAME when the download is complete.
    const complete = firefox ? !fs.existsSync(file + ".part") : page.downloads.length > 0;
    if (complete && fs.existsSync(file)) return fs.readFileSync(file);
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("no download of " + name);
}
