// Drives build-web/zembrix.html in Debian's headless chromium, as a person would:
// clicking the buttons, choosing files, reading and closing the dialogs.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const pagePath = process.env.ZEMBRIX_WEB_PAGE || path.join(root, "build-web", "zembrix.html");

export async function launch() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // Root in a container has no user namespace for the sandbox.
    args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files", "--lang=zh-CN"],
  });
}

// A fresh tab on the page opened as a file, ready to take clicks. With
// download set, the picker API is hidden (the download path) and arranged
// files land in that folder.
export async function openPage(browser, { download = null, width = 1366, height = 768 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  page.on("pageerror", (e) => { page.errors = (page.errors || []).concat(String(e)); });
  if (download) {
    await page.evaluateOnNewDocument(() => {
      delete window.showOpenFilePicker;
      window.showOpenFilePicker = undefined;
    });
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: download, eventsEnabled: true });
    page.downloads = [];
    cdp.on("Browser.downloadProgress", (e) => { if (e.state === "completed") page.downloads.push(e.guid); });
  }
  await page.goto(pathToFileURL(pagePath).href);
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

// ① with the file chooser answered by file; returns the message when one
// came up (a refused file), null when the file opened quietly.
export async function openFile(page, file) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#open")]);
  await chooser.accept([file]);
  // Opening is done when the buttons take clicks again.
  await page.waitForFunction(() => !document.body.classList.contains("busy") && !document.getElementById("open").disabled
    || document.getElementById("message").open, { timeout: 120000 });
  if (await page.$("#message[open]")) {
    const text = await page.$eval("#message-text", (e) => e.textContent);
    await page.click("#message-ok");
    return text;
  }
  return null;
}

// Waits until a download with this name is complete in folder; its bytes.
export async function downloaded(page, folder, name, timeout = 120000) {
  const file = path.join(folder, name);
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (page.downloads.length > 0 && fs.existsSync(file)) return fs.readFileSync(file);
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("no download of " + name);
}
