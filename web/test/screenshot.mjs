// The page's pictures in docs/: web-page.png, the page at 1366×768 after ①, ② and ③
// on the example roster, the success message still up; web-rooms.png, 考场设置… with
// examples/rooms.csv chosen; web-print.png, 打印考场文档…'s choice; web-print-pages.png,
// the first seat map as the browser prints it (its PDF page through pdftoppm); web-lists.png,
// three school files opened together, one given its school by hand.
// usage: node web/test/screenshot.mjs (from web/, after scripts/web.sh)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { clickForMessage, giveFile, launch, openFile, openPage, root } from "./driver.mjs";

const docs = path.join(root, "docs");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "zembrix-shot-"));
const browser = await launch();
try {
  const page = await openPage(browser, { download: work });
  await openFile(page, path.join(root, "examples", "candidates.xls"));
  await clickForMessage(page, "check");
  await page.click("#execute");
  await page.waitForSelector("#message[open]");
  await page.screenshot({ path: path.join(docs, "web-page.png") });
  await page.click("#message-ok");
  await page.waitForSelector("#message:not([open])");

  // The arranged copy, opened again with the example plan, its seats separated.
  const arranged = path.join(work, "planned.xls");
  fs.copyFileSync(path.join(root, "examples", "candidates.xls"), arranged);
  const cli = process.env.ZEMBRIX_CLI || path.join(root, "build", "zembrix-cli");
  execFileSync(cli, ["arrange", arranged, "--rooms", path.join(root, "examples", "rooms.csv"), "--separate"]);
  await openFile(page, arranged);
  await page.click("#rooms");
  await page.waitForSelector("#rooms-dialog[open]");
  await giveFile(page, "rooms-choose", "plan-file", path.join(root, "examples", "rooms.csv"));
  await page.waitForSelector("#message[open]");
  await page.click("#message-ok");
  await page.waitForSelector("#message:not([open])");
  await page.select("#rooms-separation", "2");
  await page.screenshot({ path: path.join(docs, "web-rooms.png") });
  await page.click("#rooms-ok");
  await page.waitForSelector("#rooms-dialog:not([open])");

  await page.evaluate(() => { window.print = () => { window.printCalls = 1; }; });
  await page.click("#print");
  await page.waitForSelector("#print-dialog[open]");
  await page.$eval("#print-title", (e) => { e.value = "2026年秋季学期期末考试"; });
  await page.screenshot({ path: path.join(docs, "web-print.png") });
  for (const key of ["seating", "signin", "labels", "summary", "schools", "doorsign"]) {
    await page.$eval(`#print-kinds input[value="${key}"]`, (box) => { box.checked = false; });
  }
  await page.click("#print-go");
  await page.waitForFunction(() => window.printCalls === 1);
  await page.emulateMediaType("print");
  const pdf = path.join(work, "pages.pdf");
  fs.writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true }));
  execFileSync("pdftoppm", ["-r", "60", "-png", "-f", "3", "-l", "3", "-singlefile", pdf, path.join(docs, "web-print-pages")]);

  const schools = ["第一中学.xls", "第二中学.xls", "实验中学补报.xls"].map((name) => {
    const file = path.join(work, name);
    fs.copyFileSync(path.join(root, "examples", "candidates.xls"), file);
    return file;
  });
  const lists = await openPage(browser, { download: work });
  await openFile(lists, schools);
  await (await lists.$$("#list-files input"))[2].type("实验中学");
  await lists.$eval("#open", (b) => b.focus());
  await lists.screenshot({ path: path.join(docs, "web-lists.png") });
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
