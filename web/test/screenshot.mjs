// docs/web-page.png: the page at 1366×768 after ①, ② and ③ on the example
// roster, the success message still up. usage: node web/test/screenshot.mjs
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { clickForMessage, launch, openFile, openPage, root } from "./driver.mjs";

const browser = await launch();
try {
  const page = await openPage(browser, { download: fs.mkdtempSync(path.join(os.tmpdir(), "zembrix-shot-")) });
  await openFile(page, path.join(root, "examples", "candidates.xls"));
  await clickForMessage(page, "check");
  await page.click("#execute");
  await page.waitForSelector("#message[open]");
  await page.screenshot({ path: path.join(root, "docs", "web-page.png") });
} finally {
  await browser.close();
}
