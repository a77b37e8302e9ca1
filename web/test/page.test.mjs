// The browser page on real workbooks, in headless chromium opened as a file:
// the order of the steps, each writer's rosters, a full .xls sheet, refused
// files. Every arranged file downloaded must equal, byte for byte, what
// zembrix-cli arranges from the same file.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { clickForMessage, downloaded, firefox, giveFile, launch, openFile, openPage, pagePath, root } from "./driver.mjs";

const ASK_OPEN_FIRST = "请先打开文件！";
const ASK_CHECK_FIRST = "请先进行格式检测！";
const CHECK_PASSED = "格式检测成功！";
const ARRANGED = "考号编排成功！";

function findCli() {
  const candidates = [process.env.ZEMBRIX_CLI, "build/zembrix-cli", "build-release/zembrix-cli", "build-test/zembrix-cli"];
  for (const c of candidates) {
    if (c && fs.existsSync(path.resolve(root, c))) return path.resolve(root, c);
  }
  throw new Error("zembrix-cli not found: build it first (scripts/build.sh) or set ZEMBRIX_CLI");
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "zembrix-web-"));
let browser;
let cli;

// What zembrix-cli makes of a copy of file: the arranged bytes, or its message.
function native(file) {
  const name = path.basename(file);
  const dir = fs.mkdtempSync(path.join(work, "cli-"));
  const copy = path.join(dir, name);
  fs.copyFileSync(file, copy);
  const out = path.join(dir, "out-" + name);
  const run = spawnSync(cli, ["arrange", copy, "-o", out], { encoding: "utf8" });
  return { status: run.status, output: run.stdout + run.stderr, bytes: run.status === 0 ? fs.readFileSync(out) : null };
}

before(async () => {
  cli = findCli();
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

describe("the order of the steps", () => {
  test("② before ① and ③ before a passed ② are refused with the window's words", async () => {
    const page = await openPage(browser, { download: fs.mkdtempSync(path.join(work, "dl-")) });
    assert.equal(await clickForMessage(page, "check"), ASK_OPEN_FIRST);
    assert.equal(await clickForMessage(page, "execute"), ASK_CHECK_FIRST);
    assert.equal(await openFile(page, path.join(root, "tests/fixtures/wrong_sex.xls")), null);
    assert.equal(await clickForMessage(page, "execute"), ASK_CHECK_FIRST);
    // A failed check does not open the way to ③.
    const wrong = await clickForMessage(page, "check");
    assert.match(wrong, /^对不起，第\d+行性别不正确，不能编排！$/);
    assert.equal(native(path.join(root, "tests/fixtures/wrong_sex.xls")).output.split("\n")[0], wrong);
    assert.equal(await clickForMessage(page, "execute"), ASK_CHECK_FIRST);
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });
});

// A roster written by xlwt: a title, the heading row given, three candidates whose
// D..F hold the user's own columns.
function userRoster(name, headingRow, rows = [["考试名单"], headingRow,
  ["1001", "张三", "男", "数学", "一班", "13800000001"],
  ["1002", "李四", "女", "物理", "二班", "13800000002"],
  ["1001", "王五", "女", "化学", "一班", "13800000003"]]) {
  const file = path.join(work, name);
  const script = `
import sys, xlwt
book = xlwt.Workbook(encoding="utf-8"); sheet = book.add_sheet("Sheet1")
rows = ${JSON.stringify(rows)}
for r, row in enumerate(rows):
    for c, v in enumerate(row): sheet.write(r, c, v)
book.save(sys.argv[1])`;
  execFileSync("/usr/bin/python3", ["-c", script, file]);
  return file;
}

describe("the user's own columns and headings", () => {
  test("② asks before emptying D..F; 否 changes nothing, 是 arranges as zembrix-cli --overwrite", async () => {
    const file = userRoster("own.xls", ["学校代码", "姓名", "性别", "专业", "班级", "手机号码"]);
    const folder = fs.mkdtempSync(path.join(work, "dl-"));
    const page = await openPage(browser, { download: folder });
    assert.equal(await openFile(page, file), null);
    const question = "第2行D至F列是「专业」「班级」「手机号码」，格式检测将清空这三列中的数据，编排后保存会覆盖原文件。是否继续？";
    const asked = (t) => page.waitForFunction((q) => document.getElementById("question").open &&
      document.getElementById("question-text").textContent.endsWith(q), { timeout: 120000 }, t);
    for (const answer of ["no", "yes"]) {
      await page.click("#check");
      await asked(question);
      await page.click("#question-" + answer);
      if (answer === "no") {
        // 否, and 否 again to reading the sheet by its headings: nothing changed.
        await asked("是否按表头编排？");
        await page.click("#question-no");
        await page.waitForSelector("#question:not([open])");
        assert.equal(await clickForMessage(page, "execute"), ASK_CHECK_FIRST);
      }
    }
    await page.waitForSelector("#message[open]");
    assert.equal(await page.$eval("#message-text", (e) => e.textContent), CHECK_PASSED);
    await page.click("#message-ok");
    await page.waitForSelector("#message:not([open])");
    assert.equal(await clickForMessage(page, "execute"), ARRANGED);
    const bytes = await downloaded(page, folder, "own.xls");
    const expected = path.join(work, "own-cli.xls");
    const run = spawnSync(cli, ["arrange", file, "-o", expected, "--overwrite"], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.ok(bytes.equals(fs.readFileSync(expected)));
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });

  test("a roster by its own headings: the refusal, the offer, and 是 arranges as zembrix-cli --by-headings", async () => {
    const file = userRoster("class.xls", null, [["学号", "姓名", "性别", "班级", "手机号码"],
      ["20240001", "张三", "男生", "一班", "13800000001"], ["20240002", "李四", "女生", "二班", "13800000002"],
      ["20240003", "王五", "女生", "一班", "13800000003"], ["20240004", "赵六", "男生", "二班", "13800000004"]]);
    const folder = fs.mkdtempSync(path.join(work, "dl-"));
    const page = await openPage(browser, { download: folder });
    assert.equal(await openFile(page, file), null);
    const shows = (t) => page.waitForFunction((m) => document.getElementById("message").open &&
      document.getElementById("message-text").textContent === m, { timeout: 120000 }, t);
    await page.click("#check");
    await shows("对不起，第3行性别不正确，不能编排！");
    await page.click("#message-ok");
    await page.waitForSelector("#question[open]");
    assert.equal(await page.$eval("#question-text", (e) => e.textContent),
      "第1行是表头：姓名在B列，性别在C列，按「班级」（D列）分组；考号、考室、座号写入新增的F至H列，第1行加上表头。是否按表头编排？");
    await page.click("#question-yes");
    await shows(CHECK_PASSED);
    await page.click("#message-ok");
    await page.waitForSelector("#message:not([open])");
    assert.equal(await clickForMessage(page, "execute"), ARRANGED);
    const bytes = await downloaded(page, folder, "class.xls");
    const expected = path.join(work, "class-cli.xls");
    const run = spawnSync(cli, ["arrange", file, "-o", expected, "--by-headings"], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.ok(bytes.equals(fs.readFileSync(expected)));
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });

  test("a candidate in the heading row is told of before 格式检测成功！", async () => {
    const file = userRoster("no_headings.xls", ["1003", "赵六", "男"]);
    const page = await openPage(browser, { download: fs.mkdtempSync(path.join(work, "dl-")) });
    assert.equal(await openFile(page, file), null);
    const warning = "注意：第2行（1003 赵六）像是一名考生，而这一行按格式是表头，不会编排考号。" +
      "如果名单没有表头行，请在它上面插入一行表头后重新进行格式检测。";
    const shows = (text) => page.waitForFunction((t) => document.getElementById("message").open &&
      document.getElementById("message-text").textContent === t, { timeout: 120000 }, text);
    await page.click("#check");
    await shows(warning);
    await page.click("#message-ok");
    await shows(CHECK_PASSED);
    await page.click("#message-ok");
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });
});

// 考场设置…'s dialog on page: what it shows when it comes up, as { plan, separation, neighbours },
// the last two the values of the choices (0 not apart, 1 in each room, 2 across the rooms; 4 or 8).
async function openRooms(page) {
  await page.click("#rooms");
  await page.waitForSelector("#rooms-dialog[open]");
  return {
    plan: await page.$eval("#rooms-plan", (e) => e.textContent),
    separation: await page.$eval("#rooms-separation", (e) => e.value),
    neighbours: await page.$eval("#rooms-rule", (e) => (e.disabled ? null : e.value)),
  };
}

// In the open dialog: chooses a plan file, returns the message that reading it brought up.
async function choosePlan(page, file) {
  await giveFile(page, "rooms-choose", "plan-file", file);
  await page.waitForSelector("#message[open]", { timeout: 120000 });
  const shown = await page.$eval("#message-text", (e) => e.textContent);
  await page.click("#message-ok");
  await page.waitForSelector("#message:not([open])");
  return shown;
}

// Closes the dialog with 确定 ("ok") or 取消 ("cancel").
async function closeRooms(page, button) {
  await page.click("#rooms-" + button);
  await page.waitForSelector("#rooms-dialog:not([open])");
}

// Chooses how schools are kept apart, and for 2 which desks touch, as a user does.
async function setSeparation(page, separation, neighbours = null) {
  await page.select("#rooms-separation", String(separation));
  if (neighbours !== null) await page.select("#rooms-rule", String(neighbours));
}

// What zembrix-cli arrange makes of file with these options: its bytes.
function cliArranges(file, options) {
  const out = path.join(fs.mkdtempSync(path.join(work, "cli-")), path.basename(file));
  const run = spawnSync(cli, ["arrange", file, "-o", out, ...options], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  return fs.readFileSync(out);
}

const NO_PLAN = "没有考场安排表：每个考室30个座位。";

// A plan of two rooms on grids of desks, so that separating has seats to move.
function gridPlan() {
  const plan = path.join(work, "grid.csv");
  fs.writeFileSync(plan, "考室,座位数,行数,列数\n甲,25,5,5\n乙,25,5,5\n");
  return plan;
}

describe("考场设置…", () => {
  test("a room plan in GBK arranges as zembrix-cli --rooms, its empty room told of; a bad plan names its row", async () => {
    const plan = path.join(work, "考场.csv");
    const bad = path.join(work, "bad.csv");
    execFileSync("/usr/bin/python3", ["-c", `import sys
open(sys.argv[1], "wb").write("考室,地点,座位数,行数,列数,排列\\r\\n甲,A201,25,5,5,S形按列\\r\\n乙,A202,24,6,4,按行\\r\\n丙,A203,10,,,\\r\\n".encode("gbk"))
open(sys.argv[2], "wb").write("考室,座位数\\n甲,abc\\n".encode("utf-8"))`, plan, bad]);
    const roster = path.join(root, "tests/fixtures/roster_xlwt.xls");
    const folder = fs.mkdtempSync(path.join(work, "dl-"));
    const page = await openPage(browser, { download: folder });
    assert.equal(await clickForMessage(page, "rooms"), "请先打开文件！");
    assert.equal(await openFile(page, roster), null);
    assert.deepEqual(await openRooms(page), { plan: NO_PLAN, separation: "0", neighbours: null });
    assert.equal(await page.$eval("#rooms-none", (e) => e.disabled), true);
    assert.equal(await choosePlan(page, bad), "考场安排“bad.csv”第2行的座位数「abc」不是1到99之间的整数，请改正后再试。");
    assert.equal(await page.$eval("#rooms-plan", (e) => e.textContent), NO_PLAN);
    assert.equal(await choosePlan(page, plan), "已读入考场安排“考场.csv”：3间考室，共59个座位。编排时按它安排考室和座号。");
    assert.equal(await page.$eval("#rooms-plan", (e) => e.textContent), "考场安排表：考场.csv");
    assert.equal(await page.$eval("#rooms-none", (e) => e.disabled), false);
    await closeRooms(page, "ok");
    assert.equal(await clickForMessage(page, "check"), CHECK_PASSED);
    // The empty room first, then the success, each a message of its own.
    const shows = (t) => page.waitForFunction((m) => document.getElementById("message").open &&
      document.getElementById("message-text").textContent === m, { timeout: 120000 }, t);
    await page.click("#execute");
    await shows("考场安排中有1间考室没有考生：丙。");
    await page.click("#message-ok");
    await shows(ARRANGED);
    await page.click("#message-ok");
    const bytes = await downloaded(page, folder, "roster_xlwt.xls");
    assert.ok(bytes.equals(cliArranges(roster, ["--rooms", plan])));
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });

  // Each case sets the dialog up on a fresh page, then ③'s download must equal zembrix-cli with its options.
  const cases = [
    { name: "考室内分开 arranges as zembrix-cli --separate --rooms",
      steps: async (page, plan) => {
        await openRooms(page);
        await choosePlan(page, plan);
        await setSeparation(page, 1);
        await closeRooms(page, "ok");
      },
      options: (plan) => ["--separate", "--rooms", plan] },
    { name: "跨考室分开 with 4 neighbours arranges as zembrix-cli --separate=rooms --neighbours 4 --rooms",
      steps: async (page, plan) => {
        assert.deepEqual(await openRooms(page), { plan: NO_PLAN, separation: "0", neighbours: null });
        await choosePlan(page, plan);
        await setSeparation(page, 2, 4);
        await closeRooms(page, "ok");
        assert.deepEqual(await openRooms(page), { plan: "考场安排表：grid.csv", separation: "2", neighbours: "4" });
        await closeRooms(page, "cancel");
      },
      options: (plan) => ["--separate=rooms", "--neighbours", "4", "--rooms", plan] },
    { name: "取消 keeps the plan and the separation from before",
      steps: async (page, plan) => {
        await openRooms(page);
        await choosePlan(page, plan);
        await setSeparation(page, 1);
        await closeRooms(page, "ok");
        assert.deepEqual(await openRooms(page), { plan: "考场安排表：grid.csv", separation: "1", neighbours: null });
        await setSeparation(page, 2, 4);
        await page.click("#rooms-none");
        await page.waitForFunction((t) => document.getElementById("rooms-plan").textContent === t, {}, NO_PLAN);
        await closeRooms(page, "cancel");
      },
      options: (plan) => ["--separate", "--rooms", plan] },
    { name: "不用考场安排表 goes back to rooms of 30 seats",
      steps: async (page, plan) => {
        await openRooms(page);
        await choosePlan(page, plan);
        await closeRooms(page, "ok");
        await openRooms(page);
        await page.click("#rooms-none");
        await closeRooms(page, "ok");
        assert.deepEqual(await openRooms(page), { plan: NO_PLAN, separation: "0", neighbours: null });
        await closeRooms(page, "cancel");
      },
      options: () => [] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const plan = gridPlan();
      const roster = path.join(root, "tests/fixtures/roster_xlwt.xls");
      const expected = cliArranges(roster, c.options(plan));
      // The grids leave the separation seats to move, so the box must reach the arrangement.
      assert.ok(!cliArranges(roster, ["--separate", "--rooms", plan]).equals(cliArranges(roster, ["--rooms", plan])));
      const folder = fs.mkdtempSync(path.join(work, "dl-"));
      const page = await openPage(browser, { download: folder });
      assert.equal(await openFile(page, roster), null);
      await c.steps(page, plan);
      assert.equal(await clickForMessage(page, "check"), CHECK_PASSED);
      assert.equal(await clickForMessage(page, "execute"), ARRANGED);
      const bytes = await downloaded(page, folder, "roster_xlwt.xls");
      assert.ok(bytes.equals(expected), `${bytes.length} bytes downloaded, ${expected.length} from zembrix-cli`);
      assert.deepEqual(page.errors || [], []);
      await page.close();
    });
  }

  test("each workbook keeps its own plan and separation", async () => {
    const plan = gridPlan();
    const first = path.join(root, "tests/fixtures/roster_xlwt.xls");
    const second = path.join(work, "second.xls");
    fs.copyFileSync(first, second);
    const folder = fs.mkdtempSync(path.join(work, "dl-"));
    const page = await openPage(browser, { download: folder });
    assert.equal(await openFile(page, first), null);
    await openRooms(page);
    await choosePlan(page, plan);
    await setSeparation(page, 2, 4);
    await closeRooms(page, "ok");
    // The other workbook arranges with rooms of 30 seats, unseparated, and its dialog says so.
    assert.equal(await openFile(page, second), null);
    assert.equal(await clickForMessage(page, "check"), CHECK_PASSED);
    assert.equal(await clickForMessage(page, "execute"), ARRANGED);
    assert.ok((await downloaded(page, folder, "second.xls")).equals(cliArranges(second, [])));
    assert.deepEqual(await openRooms(page), { plan: NO_PLAN, separation: "0", neighbours: null });
    await closeRooms(page, "cancel");
    assert.equal(await openFile(page, first), null);
    assert.deepEqual(await openRooms(page), { plan: "考场安排表：grid.csv", separation: "2", neighbours: "4" });
    await closeRooms(page, "cancel");
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });
});

// 核对编排 on page: the report it shows, closed again.
async function shownReport(page) {
  await page.click("#verify");
  await page.waitForSelector("#report-dialog[open]", { timeout: 120000 });
  const report = await page.$eval("#report", (e) => e.textContent);
  await page.click("#report-close");
  await page.waitForSelector("#report-dialog:not([open])");
  return report;
}

describe("核对编排", () => {
  const cases = [
    { name: "rooms of the largest seat, on an arranged file opened", plan: false, arrangeFirst: true },
    { name: "a plan with grids, spread across the rooms, right after ③", plan: true, arrangeFirst: false },
  ];
  for (const c of cases) {
    test(c.name + ": the report of zembrix-cli verify", async () => {
      const plan = c.plan ? gridPlan() : null;
      const roster = path.join(root, "tests/fixtures/roster_xlwt.xls");
      const options = plan ? ["--rooms", plan] : [];
      const folder = fs.mkdtempSync(path.join(work, "dl-"));
      const page = await openPage(browser, { download: folder });
      assert.equal(await clickForMessage(page, "verify"), ASK_OPEN_FIRST);
      let arranged;
      if (c.arrangeFirst) {
        arranged = path.join(work, "arranged.xls");
        fs.writeFileSync(arranged, cliArranges(roster, []));
        assert.equal(await openFile(page, arranged), null);
      } else {
        assert.equal(await openFile(page, roster), null);
        // Not arranged yet: refused with zembrix-cli's words.
        const refused = spawnSync(cli, ["verify", roster, ...options], { encoding: "utf8" });
        assert.equal(refused.status, 1);
        assert.equal(await clickForMessage(page, "verify"), refused.stdout.trim());
        await openRooms(page);
        await choosePlan(page, plan);
        await setSeparation(page, 2);
        await closeRooms(page, "ok");
        assert.equal(await clickForMessage(page, "check"), CHECK_PASSED);
        assert.equal(await clickForMessage(page, "execute"), ARRANGED);
        await downloaded(page, folder, "roster_xlwt.xls");
        arranged = path.join(folder, "roster_xlwt.xls");
      }
      const run = spawnSync(cli, ["verify", arranged, ...options], { encoding: "utf8" });
      assert.equal(run.status, 0, run.stdout + run.stderr);
      assert.equal(run.stdout.includes("前后左右同校"), c.plan, "the grids' figures come with a plan of grids");
      assert.equal(await shownReport(page), run.stdout);
      assert.deepEqual(page.errors || [], []);
      await page.close();
    });
  }
});

// A PDF's pages as pdftotext reads them (page sizes from pdfinfo).
function pdfPages(file) {
  const info = execFileSync("pdfinfo", ["-f", "1", "-l", "100000", file], { encoding: "utf8" });
  const sizes = [...info.matchAll(/Page +\d+ size: +(\d+(?:\.\d+)?) x (\d+(?:\.\d+)?)/g)]
    .map((m) => (Number(m[1]) > Number(m[2]) ? "landscape" : "portrait"));
  const text = execFileSync("pdftotext", ["-enc", "UTF-8", file, "-"], { encoding: "utf8", maxBuffer: 1 << 28 });
  return text.split("\f").slice(0, sizes.length).map((t, i) => ({ size: sizes[i], text: t }));
}

// A page's characters without white space, in order of code point: what was printed, wherever it lies.
const printed = (t) => [...t.replace(/\s/g, "")].sort().join("");

describe("打印考场文档…", () => {
  test("every document, laid out by the engine and printed by the browser, holds on each page what zembrix-cli's PDF holds", async () => {
    const plan = path.join(root, "examples/rooms.csv");
    const arranged = path.join(fs.mkdtempSync(path.join(work, "print-")), "candidates.xls");
    fs.copyFileSync(path.join(root, "examples/candidates.xls"), arranged);
    let run = spawnSync(cli, ["arrange", arranged, "--rooms", plan], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const title = "2026年秋季学期期末考试";
    const expectedPdf = path.join(work, "cli-print.pdf");
    run = spawnSync(cli, ["print", arranged, "--rooms", plan, "--title", title, "-o", expectedPdf],
      { encoding: "utf8", env: { ...process.env, QT_QPA_PLATFORM: "offscreen" } });
    assert.equal(run.status, 0, run.stdout + run.stderr);

    const page = await openPage(browser, { download: fs.mkdtempSync(path.join(work, "dl-")) });
    assert.equal(await clickForMessage(page, "print"), ASK_OPEN_FIRST);
    assert.equal(await openFile(page, arranged), null);
    await openRooms(page);
    assert.match(await choosePlan(page, plan), /rooms\.csv/);
    await closeRooms(page, "ok");
    await page.evaluate(() => { window.print = () => { window.printCalls = (window.printCalls || 0) + 1; }; });
    await page.click("#print");
    await page.waitForSelector("#print-dialog[open]", { timeout: 120000 });
    // The window's choice: every document ticked, the title from row 1.
    const kinds = await page.$$eval("#print-kinds input", (boxes) => boxes.map((b) => [b.value, b.checked, b.parentElement.textContent]));
    assert.deepEqual(kinds.map((k) => k[0]), ["seating", "signin", "labels", "summary", "schools", "seatmap", "doorsign"]);
    assert.deepEqual(kinds.map((k) => k[2]), ["考场座次表", "考场签到表", "桌贴", "考场安排总表", "学校清单", "考场座位示意图", "门贴"]);
    assert.ok(kinds.every((k) => k[1]));
    await page.$eval("#print-title", (e, t) => { e.value = t; }, title);
    await page.click("#print-go");
    await page.waitForFunction(() => window.printCalls === 1, { timeout: 120000 });
    const count = await page.$$eval("#print-pages .page", (p) => p.length);
    // Firefox's pdf() prints with print media already, and BiDi has no media emulation.
    if (!firefox) await page.emulateMediaType("print");
    const browserPdf = path.join(work, "browser-print.pdf");
    fs.writeFileSync(browserPdf, await page.pdf({ preferCSSPageSize: true, timeout: 120000 }));
    const want = pdfPages(expectedPdf);
    const got = pdfPages(browserPdf);
    assert.equal(count, want.length);
    assert.equal(got.length, want.length);
    for (let i = 0; i < want.length; i++) {
      assert.equal(got[i].size, want[i].size, "page " + (i + 1));
      assert.equal(printed(got[i].text), printed(want[i].text), "page " + (i + 1));
    }
    assert.deepEqual(page.errors || [], []);
    assert.deepEqual(page.fetched, [], "nothing is fetched");
    await page.close();
  });

  test("names no font of the browser can draw are listed in the dialog before printing, as the window lists them", async () => {
    const names = ["张三", "李𪚥", "王五", "赵六", "𪚥𪚥", "孙七"];
    const file = userRoster("undrawable.xls", ["学校代码", "姓名", "性别"],
      [["考试名单"], ["学校代码", "姓名", "性别"], ...names.map((n, i) => [String(1001 + (i % 2)), n, i % 2 ? "女" : "男"])]);
    let run = spawnSync(cli, ["arrange", file], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    run = spawnSync(cli, ["print", file, "-o", path.join(work, "undrawable.pdf")],
      { encoding: "utf8", env: { ...process.env, QT_QPA_PLATFORM: "offscreen" } });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    // zembrix-cli's warning names the same rows the window's dialog lists, against the same system fonts.
    const listed = run.stderr.split("\n").map((line) => line.trim()).filter((line) => line.startsWith("第"));
    assert.deepEqual(listed, ["第4行 李𪚥", "第7行 𪚥𪚥"]);
    const catalogue = fs.readFileSync(path.join(root, "messages/catalogue/documents.def"), "utf8");
    const template = catalogue.match(/^ZEMBRIX_MESSAGE\(PrintUndrawableNames, "([^"]*)"\)$/m)[1];

    const page = await openPage(browser, { download: fs.mkdtempSync(path.join(work, "dl-")) });
    assert.equal(await openFile(page, file), null);
    await page.click("#print");
    await page.waitForSelector("#print-dialog[open]", { timeout: 120000 });
    const notice = await page.$eval("#print-undrawable", (e) => (e.hidden ? null : e.textContent));
    assert.equal(notice, template.replace("{0}", listed.map((line) => "\n" + line).join("")));
    await page.click("#print-cancel");
    // A roster every font draws says nothing.
    assert.equal(await openFile(page, path.join(root, "tests/fixtures/roster_xlwt.xls")), null);
    assert.equal(await clickForMessage(page, "check"), CHECK_PASSED);
    assert.equal(await clickForMessage(page, "execute"), ARRANGED);
    await page.click("#print");
    await page.waitForSelector("#print-dialog[open]", { timeout: 120000 });
    assert.equal(await page.$eval("#print-undrawable", (e) => e.hidden), true);
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });
});

// The page carries no words of its own: the catalogue's, put in by inline.py, show as the window shows them.
describe("the page's own words", () => {
  test("the steps, the pictures beside them and the dialogs' buttons", async () => {
    const page = await openPage(browser);
    const shown = await page.evaluate(() => {
      const byId = (ids, what = (e) => e.textContent) => ids.map((id) => what(document.getElementById(id)));
      return {
        captions: [...document.querySelectorAll(".work legend")].map((e) => e.textContent),
        pictures: [...document.querySelectorAll(".work fieldset img")].map((e) => e.alt),
        steps: byId(["open", "check", "execute"]),
        about: document.getElementById("about").innerHTML,
        progress: document.getElementById("progress").getAttribute("aria-label"),
        buttons: byId(["message-ok", "question-yes", "question-no", "rooms-ok", "rooms-cancel", "report-close", "about-ok"]),
        aboutTitle: document.getElementById("about-title").textContent,
      };
    });
    assert.deepEqual(shown, {
      captions: ["文件样式", "生成样式"],
      pictures: ["考生名单的样式：第1行标题，第2行表头，第3行起每行一名考生（学校、姓名、性别）",
        "编排后的样式：每名考生填上考号、考场和座号"],
      steps: ["①打开文件", "②格式检测", "③执行编排"],
      about: "关于(<u>A</u>)",
      progress: "编排进度",
      buttons: ["确定", "是(Y)", "否(N)", "确定", "取消", "关闭", "确定"],
      aboutTitle: "关于系统",
    });
    // Nothing the page shows is written into its own files.
    for (const file of ["web/page.html", "web/page.js", "web/worker.js"]) {
      const source = fs.readFileSync(path.join(root, file), "utf8").replace(/^\s*(\/\/|<!--).*$/gm, "");
      assert.doesNotMatch(source, /[\u4e00-\u9fff]/, file);
    }
    await page.close();
  });
});

describe("关于", () => {
  test("shows the About window's product, version and contact lines", async () => {
    const catalogue = fs.readFileSync(path.join(root, "messages/catalogue/window.def"), "utf8");
    const constant = (name) => catalogue.match(new RegExp("^ZEMBRIX_MESSAGE\\(" + name.slice(1) + ', "([^"]*)"\\)$', "m"))[1];
    const page = await openPage(browser);
    await page.click("#about");
    await page.waitForSelector("#about-dialog[open]");
    const text = (await page.$eval("#about-dialog", (d) => d.innerText)).replace(/\u00a0/g, " ");
    for (const line of ["关于系统", "Zembrix", "版本：1.0", "作  者：Tovrin", "手  机：" + constant("kContactPhone"),
      "单  位：" + constant("kContactUnit"), "E_mail：" + constant("kContactEmail"), "网  址：" + constant("kWebAddress")]) {
      assert.ok(text.includes(line), `"${line}" in ${JSON.stringify(text)}`);
    }
    await page.click("#about-ok");
    await page.waitForSelector("#about-dialog:not([open])");
    await page.close();
  });
});

describe("arranging in the browser equals zembrix-cli", () => {
  const full = path.join(work, "full.xls");
  const cases = [
    "examples/candidates.xls",
    "tests/fixtures/roster_lo.xls",
    "tests/fixtures/roster_gnumeric.xls",
    "tests/fixtures/roster_xlwt.xls",
    "tests/fixtures/xlsx/roster_lo.xlsx",
    "tests/fixtures/xlsx/roster_openpyxl.xlsx",
    "tests/fixtures/xlsx/roster_gnumeric.xlsx",
    full,
  ];
  before(() => {
    execFileSync("/usr/bin/python3", [path.join(root, "bench/make_full_sheet.py"), full, "2000"]);
  });
  test("the page answers while a full sheet is arranged: its timers keep running and the bar moves", async () => {
    const page = await openPage(browser, { download: fs.mkdtempSync(path.join(work, "dl-")) });
    assert.equal(await openFile(page, full), null);
    assert.equal(await clickForMessage(page, "check"), CHECK_PASSED);
    await page.evaluate(() => {
      const seen = { moves: 0, gap: 0, ticks: 0 };
      window.seen = seen;
      new MutationObserver((changes) => { seen.moves += changes.length; })
        .observe(document.getElementById("progress"), { attributes: true, attributeFilter: ["value"] });
      let last = performance.now();
      window.ticker = setInterval(() => {
        const now = performance.now();
        seen.gap = Math.max(seen.gap, now - last);
        last = now;
        seen.ticks++;
      }, 5);
    });
    const steps = await page.$eval("body", (b) => Number(b.dataset.steps || 0));
    // Clicks while ③ runs take no effect: no second step starts, and one message comes.
    const wasBusy = await page.evaluate(() => {
      document.getElementById("execute").click();
      const busyNow = document.body.classList.contains("busy");
      for (const id of ["execute", "check", "open", "verify", "print"]) document.getElementById(id).click();
      return busyNow;
    });
    assert.ok(wasBusy, "③ runs");
    await page.waitForSelector("#message[open]", { timeout: 120000 });
    assert.equal(await page.$eval("#message-text", (e) => e.textContent), ARRANGED);
    await page.click("#message-ok");
    await page.waitForSelector("#message:not([open])");
    assert.equal(await page.$eval("body", (b) => Number(b.dataset.steps || 0)), steps + 1, "one step ran");
    assert.equal(await page.$("dialog[open]"), null, "no other step's message or dialog came up");
    const seen = await page.evaluate(() => { clearInterval(window.ticker); return window.seen; });
    assert.ok(seen.moves >= 10, `the bar moved ${seen.moves} times`);
    // The engine's thread is not the page's: no step holds the page for long.
    assert.ok(seen.ticks >= 5 && seen.gap < 150, `a timer of 5 ms ran ${seen.ticks} times, its longest wait ${Math.round(seen.gap)} ms`);
    await page.close();
  });
  test("a million-row .xlsx: the bar moves while it is read, checked, arranged and saved, and the page answers throughout", async () => {
    const million = path.join(work, "million.xlsx");
    execFileSync("/usr/bin/python3", [path.join(root, "bench/make_xlsx_sheet.py"), million, "1000000", "2000"]);
    const page = await openPage(browser, { download: fs.mkdtempSync(path.join(work, "dl-")) });
    await page.evaluate(() => {
      // Per step: how often the bar's value changed, the most it reached, and the longest a 5 ms timer waited.
      const seen = { step: "idle", steps: {}, gap: 0, ticks: 0 };
      window.seen = seen;
      const bar = document.getElementById("progress");
      new MutationObserver(() => {
        const s = (seen.steps[seen.step] ||= { moves: 0, highest: 0 });
        s.moves++;
        s.highest = Math.max(s.highest, bar.value / bar.max);
      }).observe(bar, { attributes: true, attributeFilter: ["value", "max"] });
      let last = performance.now();
      window.ticker = setInterval(() => {
        const now = performance.now();
        if (now - last > seen.gap) seen.where = seen.step;
        seen.gap = Math.max(seen.gap, now - last);
        last = now;
        seen.ticks++;
      }, 5);
    });
    const step = (name) => page.evaluate((n) => { window.seen.step = n; }, name);
    await step("open");
    assert.equal(await openFile(page, million), null);
    await step("check");
    assert.equal(await clickForMessage(page, "check", 300000), CHECK_PASSED);
    await step("execute");
    assert.equal(await clickForMessage(page, "execute", 300000), ARRANGED);
    const seen = await page.evaluate(() => { clearInterval(window.ticker); return window.seen; });
    for (const name of ["open", "check", "execute"]) {
      const s = seen.steps[name] || { moves: 0, highest: 0 };
      // ③ arranges and then saves: the bar fills once for each.
      assert.ok(s.moves >= (name === "execute" ? 40 : 20) && s.highest === 1, `${name}: the bar moved ${s.moves} times, up to ${s.highest}`);
    }
    assert.ok(seen.ticks >= 100 && seen.gap < 150,
      `a timer of 5 ms ran ${seen.ticks} times, its longest wait ${Math.round(seen.gap)} ms (during ${seen.where})`);
    await page.close();
  });
  for (const relative of cases) {
    test(path.basename(relative), async () => {
      const file = path.resolve(root, relative);
      const original = fs.readFileSync(file);
      const expected = native(file);
      assert.equal(expected.status, 0, expected.output);
      const folder = fs.mkdtempSync(path.join(work, "dl-"));
      const page = await openPage(browser, { download: folder });
      assert.equal(await openFile(page, file), null);
      assert.equal(await clickForMessage(page, "check"), CHECK_PASSED);
      assert.equal(await clickForMessage(page, "execute"), ARRANGED);
      const bytes = await downloaded(page, folder, path.basename(file));
      assert.ok(bytes.equals(expected.bytes), `${relative}: ${bytes.length} bytes downloaded, ${expected.bytes.length} from zembrix-cli`);
      assert.ok(!bytes.equals(original), "the download is the arranged workbook");
      assert.ok(fs.readFileSync(file).equals(original), "the chosen file is untouched");
      assert.equal(await page.$eval("#progress", (p) => p.value === p.max && p.max > 1), true);
      assert.equal(await page.$eval("#download", (a) => a.download), path.basename(file));
      assert.deepEqual(page.errors || [], []);
      assert.deepEqual(page.fetched, [], "nothing is fetched: the roster stays on the computer");
      await page.close();
    });
  }
});

// Served by a plain web server, the page asks it for nothing but itself: the engine,
// the texts and the fonts' test are inside, and the roster never leaves the computer.
describe("served by a web server", () => {
  test("arranging and laying out every document asks the server for the page alone", async () => {
    const asked = [];
    const server = http.createServer((request, response) => {
      asked.push(request.method + " " + request.url);
      if (request.url === "/zembrix.html") {
        response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
        response.end(fs.readFileSync(pagePath));
      } else {
        response.writeHead(404);
        response.end();
      }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const url = `http://127.0.0.1:${server.address().port}/zembrix.html`;
      const roster = path.join(root, "tests/fixtures/roster_xlwt.xls");
      const expected = native(roster);
      const folder = fs.mkdtempSync(path.join(work, "dl-"));
      const page = await openPage(browser, { download: folder, url });
      assert.equal(await openFile(page, roster), null);
      assert.equal(await clickForMessage(page, "check"), CHECK_PASSED);
      assert.equal(await clickForMessage(page, "execute"), ARRANGED);
      assert.ok((await downloaded(page, folder, "roster_xlwt.xls")).equals(expected.bytes));
      await page.evaluate(() => { window.print = () => { window.printCalls = (window.printCalls || 0) + 1; }; });
      await page.click("#print");
      await page.waitForSelector("#print-dialog[open]", { timeout: 120000 });
      await page.click("#print-go");
      await page.waitForFunction(() => window.printCalls === 1, { timeout: 120000 });
      assert.ok(await page.$$eval("#print-pages .page", (p) => p.length) > 0);
      assert.deepEqual(page.errors || [], []);
      await page.close();
      assert.deepEqual(page.fetched, [url], "the browser asked for the page alone");
      assert.deepEqual(asked, ["GET /zembrix.html"], "the server was asked for the page alone");
    } finally {
      server.close();
    }
  });
});

describe("refused files", () => {
  for (const relative of ["tests/fixtures/not_xls_html.xls", "tests/fixtures/encrypted.xls"]) {
    test(path.basename(relative), async () => {
      const file = path.join(root, relative);
      const expected = native(file);
      assert.notEqual(expected.status, 0);
      const folder = fs.mkdtempSync(path.join(work, "dl-"));
      const page = await openPage(browser, { download: folder });
      const message = await openFile(page, file);
      assert.equal(message, expected.output.trim().split("\n")[0]);
      // Nothing opened: the steps after ① still ask for a file.
      assert.equal(await clickForMessage(page, "check"), ASK_OPEN_FIRST);
      assert.equal(await clickForMessage(page, "execute"), ASK_CHECK_FIRST);
      assert.deepEqual(fs.readdirSync(folder), []);
      assert.equal(await page.$eval("#download", (a) => a.hidden), true);
      await page.close();
    });
  }
});

// Saving in place through the File System Access API. Headless chromium's own
// picker cannot be answered from here, so the page gets a stand-in handle over
// the chosen file that keeps what is written and can refuse, as a real one would.
describe("saving in place where the browser offers showOpenFilePicker", { skip: firefox && "firefox has no file picker API" }, () => {
  const stand_in = () => {
    window.fsa = { permission: "granted", failWrite: null, aborted: false, saved: null, changed: false, writes: 0 };
    window.showOpenFilePicker = async () => {
      // The file the test gave an input of its own: the page's input would open it itself.
      const chosen = document.getElementById("stand-in").files[0];
      let current = chosen;
      return [{
        kind: "file",
        name: chosen.name,
        getFile: async () => (window.fsa.changed ? new File(["x"], chosen.name, { lastModified: 1 }) : current),
        queryPermission: async () => "prompt",
        requestPermission: async () => window.fsa.permission,
        createWritable: async () => {
          const parts = [];
          return {
            write: async (data) => {
              ++window.fsa.writes;
              // What a browser says, in its own (English) words.
              if (window.fsa.failWrite) throw new DOMException(window.fsa.failWrite[1], window.fsa.failWrite[0]);
              // What the real writable takes: a Blob, or bytes.
              parts.push(data instanceof Blob ? data : new Uint8Array(data));
            },
            close: async () => {
              current = new File(parts, chosen.name, { lastModified: current.lastModified + 1000 });
              window.fsa.saved = Array.from(new Uint8Array(await current.arrayBuffer()));
            },
            abort: async () => { window.fsa.aborted = true; },
          };
        },
      }];
    };
  };

  const cases = [
    { name: "written whole into the file", set: {}, message: ARRANGED, saved: true },
    { name: "a full disk leaves the file as it was", set: { failWrite: ["QuotaExceededError", "The quota has been exceeded."] },
      message: "保存文件“candidates.xls”失败：磁盘空间不足。原文件没有改动，请处理后重试。", saved: false, aborted: true },
    { name: "a write the system refuses leaves the file as it was",
      set: { failWrite: ["NotAllowedError", "The request is not allowed by the user agent or the platform in the current context."] },
      message: "保存文件“candidates.xls”失败：没有写入权限。原文件没有改动，请处理后重试。", saved: false, aborted: true },
    { name: "a failure the catalogue has no words for is said as the browser says it",
      set: { failWrite: ["InvalidStateError", "An operation that depends on state cached in an interface object was made but the state had changed since it was read from disk."] },
      message: "保存文件“candidates.xls”失败：An operation that depends on state cached in an interface object was made but the state had changed since it was read from disk.。原文件没有改动，请处理后重试。",
      saved: false, aborted: true },
    { name: "no write permission: nothing arranged", set: { permission: "denied" },
      message: "没有得到写入文件“candidates.xls”的许可，没有编排，原文件没有改动。", saved: false, writes: 0 },
    { name: "changed by another program since opened", set: { changed: true },
      message: "文件“candidates.xls”在打开之后已被其他程序修改、移动或删除。为了不覆盖别人的修改，没有保存。请重新打开该文件后再编排。",
      saved: false, writes: 0 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const file = path.join(root, "examples/candidates.xls");
      const page = await browser.newPage();
      await page.evaluateOnNewDocument(stand_in);
      await page.goto("file://" + path.join(root, "build-web", "zembrix.html"));
      await page.waitForSelector("body[data-ready='1']");
      await page.evaluate(() => {
        const input = document.createElement("input");
        input.type = "file";
        input.id = "stand-in";
        input.hidden = true;
        document.body.append(input);
      });
      await (await page.$("#stand-in")).uploadFile(file);
      await page.click("#open");
      await page.waitForFunction(() => document.getElementById("file-name").textContent === "candidates.xls");
      assert.equal(await clickForMessage(page, "check"), CHECK_PASSED);
      await page.evaluate((set) => Object.assign(window.fsa, set), c.set);
      assert.equal(await clickForMessage(page, "execute"), c.message);
      const fsa = await page.evaluate(() => window.fsa);
      if (c.saved) assert.ok(Buffer.from(fsa.saved).equals(native(file).bytes), "the file holds what zembrix-cli writes");
      else assert.equal(fsa.saved, null);
      if (c.aborted) assert.equal(fsa.aborted, true);
      if (c.writes !== undefined) assert.equal(fsa.writes, c.writes);
      assert.equal(fsa.writes <= 1, true, "the new bytes go in one write");
      assert.equal(await page.$eval("#download", (a) => a.hidden), true, "nothing is downloaded");
      await page.close();
    });
  }
});

// Several school files of one exam, written by xlwt (.xls) and openpyxl (.xlsx) in the template's
// layout: each spec { name, sheets: [[code, count, wrongSexAt]] }, a sheet per entry. The files in folder.
function schoolFiles(folder, specs) {
  fs.mkdirSync(folder, { recursive: true });
  const script = `
import json, sys, openpyxl, xlwt
folder, specs = sys.argv[1], json.loads(sys.argv[2])
for spec in specs:
    tables = []
    for code, count, wrong in spec["sheets"]:
        rows = [["期末考试考生名单"], ["学校代码", "姓名", "性别", "考号", "考室", "座号"]]
        rows += [[code, "%s号%d" % (code, i), "男女"[i % 2] if i != wrong else "未知"] for i in range(count)]
        tables.append((code, rows))
    path = folder + "/" + spec["name"]
    if path.endswith(".xls"):
        book = xlwt.Workbook(encoding="utf-8")
        for name, rows in tables:
            sheet = book.add_sheet(name)
            for r, row in enumerate(rows):
                for c, v in enumerate(row): sheet.write(r, c, v)
        book.save(path)
    else:
        book = openpyxl.Workbook()
        book.remove(book.active)
        for name, rows in tables:
            sheet = book.create_sheet(name)
            for row in rows: sheet.append(row)
        book.save(path)`;
  execFileSync("/usr/bin/python3", ["-c", script, folder, JSON.stringify(specs)]);
  return specs.map((s) => path.join(folder, s.name));
}

// The entries of a .zip, in order: [name, bytes].
function zipEntries(bytes) {
  const script = `
import base64, io, json, sys, zipfile
z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))
print(json.dumps([[i.filename, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))`;
  const listed = JSON.parse(execFileSync("/usr/bin/python3", ["-c", script], { input: bytes, encoding: "utf8" }));
  return listed.map(([name, data]) => [name, Buffer.from(data, "base64")]);
}

// zembrix-cli arrange over files (each "FILE" or "FILE=学校") into a folder: its stdout
// from 考号编排成功！ on, each arranged file by name, and with merged the merged list.
function cliArrangesLists(files, { merged = false } = {}) {
  const dir = fs.mkdtempSync(path.join(work, "cli-"));
  const out = path.join(dir, "out");
  const list = path.join(dir, "merged.xlsx");
  const run = spawnSync(cli, ["arrange", ...files, "-o", out, ...(merged ? ["--merged", list] : [])], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  const arranged = new Map(fs.readdirSync(out).map((name) => [name, fs.readFileSync(path.join(out, name))]));
  const said = run.stdout.trim();
  return { said: said.slice(said.indexOf(ARRANGED)), arranged, merged: merged ? fs.readFileSync(list) : null };
}

// Files dropped on the page together, as a file manager drops them.
async function dropFiles(page, files) {
  const before = await page.$eval("body", (b) => Number(b.dataset.steps || 0));
  const given = files.map((f) => [path.basename(f), fs.readFileSync(f).toString("base64")]);
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const [name, data] of list) {
      transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    }
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, given);
  await page.waitForFunction((n) => Number(document.body.dataset.steps || 0) > n
    || document.getElementById("message").open, { timeout: 120000 }, before);
}

const listedFiles = (page) => page.$$eval("#list-files li", (rows) => rows.map((r) => r.querySelector(".list-file").textContent));

describe("several files as one exam", () => {
  const ZIP = "编排后的名单.zip";
  test("chosen together: listed, arranged as zembrix-cli arranges them, given back in one .zip, and the merged list", async () => {
    const files = schoolFiles(path.join(work, "exam1"), [
      { name: "一中.xls", sheets: [["1001", 23, -1]] },
      { name: "二中.xlsx", sheets: [["1002", 17, -1]] },
      { name: "三中.xls", sheets: [["1003", 31, -1]] },
    ]);
    const expected = cliArrangesLists(files, { merged: true });
    const folder = fs.mkdtempSync(path.join(work, "dl-"));
    const page = await openPage(browser, { download: folder });
    assert.equal(await openFile(page, files), null);
    assert.deepEqual(await listedFiles(page), ["一中.xls", "二中.xlsx", "三中.xls"]);
    assert.deepEqual(await page.$$eval("#list-files input", (boxes) => boxes.map((b) => [b.value, b.placeholder])),
      Array(3).fill(["", "学校：按名单中的学校列，没有时为文件名"]));
    const checked = spawnSync(cli, ["check", ...files], { encoding: "utf8" });
    assert.equal(await clickForMessage(page, "check"), checked.stdout.trim().split("\n")[0]);
    assert.equal(await page.$eval("#merged", (b) => b.hidden), true);
    assert.equal(await clickForMessage(page, "execute"), expected.said);
    const entries = zipEntries(await downloaded(page, folder, ZIP));
    assert.deepEqual(entries.map((e) => e[0]), ["一中.xls", "二中.xlsx", "三中.xls"]);
    for (const [name, bytes] of entries) assert.ok(bytes.equals(expected.arranged.get(name)), name);
    // The merged list, a download of its own.
    page.downloads = [];
    await page.click("#merged");
    assert.ok((await downloaded(page, folder, "考生总表.xlsx")).equals(expected.merged));
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });

  test("dropped together, a school typed by hand joins two files into one school", async () => {
    const files = schoolFiles(path.join(work, "exam2"), [
      { name: "城关.xls", sheets: [["2001", 12, -1]] },
      { name: "城关补报.xlsx", sheets: [["2002", 5, -1]] },
    ]);
    const apart = cliArrangesLists(files);
    const joined = cliArrangesLists(files.map((f) => f + "=城关中学"));
    assert.match(apart.said, /学校 2 所/);
    assert.match(joined.said, /学校 1 所/);
    const folder = fs.mkdtempSync(path.join(work, "dl-"));
    const page = await openPage(browser, { download: folder });
    await dropFiles(page, files);
    assert.deepEqual(await listedFiles(page), ["城关.xls", "城关补报.xlsx"]);
    for (const box of await page.$$("#list-files input")) await box.type("城关中学");
    // Leaving the box for ② gives the engine the school.
    await page.$eval("#check", (b) => b.focus());
    assert.match(await clickForMessage(page, "check"), /^格式检测成功！/);
    assert.equal(await clickForMessage(page, "execute"), joined.said);
    const entries = zipEntries(await downloaded(page, folder, ZIP));
    for (const [name, bytes] of entries) assert.ok(bytes.equals(joined.arranged.get(name)), name);
    assert.equal(entries.length, 2);
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });

  test("a refusal names its file and gives nothing back; a set that cannot open leaves the one before", async () => {
    const files = schoolFiles(path.join(work, "exam3"), [
      { name: "东区.xlsx", sheets: [["3001", 8, -1]] },
      { name: "西区.xls", sheets: [["3002", 9, 4]] },
    ]);
    const checked = spawnSync(cli, ["check", ...files], { encoding: "utf8" });
    assert.notEqual(checked.status, 0);
    const refusal = (checked.stdout + checked.stderr).trim();
    assert.match(refusal, /^西区\.xls：对不起，第7行性别不正确/);
    const folder = fs.mkdtempSync(path.join(work, "dl-"));
    const page = await openPage(browser, { download: folder });
    assert.equal(await openFile(page, files), null);
    assert.equal(await clickForMessage(page, "check"), refusal);
    assert.equal(await clickForMessage(page, "execute"), ASK_CHECK_FIRST);
    // A file that is no workbook, among good ones: named, and the two opened before stay open.
    const bad = path.join(work, "exam3", "南区.xls");
    fs.copyFileSync(path.join(root, "tests/fixtures/not_xls_html.xls"), bad);
    const why = native(bad).output.trim().split("\n")[0];
    assert.equal(await openFile(page, [path.join(root, "tests/fixtures/roster_xlwt.xls"), bad]), "南区.xls：" + why);
    assert.deepEqual(await listedFiles(page), ["东区.xlsx", "西区.xls"]);
    assert.equal(await clickForMessage(page, "check"), refusal);
    assert.deepEqual(fs.readdirSync(folder), []);
    assert.equal(await page.$eval("#download", (a) => a.hidden), true);
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });

  test("a workbook of several lists: asked whether to arrange its sheets together, then as zembrix-cli --sheets all", async () => {
    const [file] = schoolFiles(path.join(work, "exam4"), [
      { name: "联考.xlsx", sheets: [["4001", 14, -1], ["4002", 11, -1], ["4003", 6, -1]] },
    ]);
    const expected = path.join(work, "exam4-cli.xlsx");
    const run = spawnSync(cli, ["arrange", file, "--sheets", "all", "-o", expected], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const folder = fs.mkdtempSync(path.join(work, "dl-"));
    const page = await openPage(browser, { download: folder });
    const before = await page.$eval("body", (b) => Number(b.dataset.steps || 0));
    await giveFile(page, "open", "file", file);
    await page.waitForSelector("#question[open]", { timeout: 120000 });
    assert.equal(await page.$eval("#question-text", (e) => e.textContent), "工作簿中有3个工作表是考生名单，是否一起编排？");
    await page.click("#question-yes");
    await page.waitForSelector("#message[open]");
    assert.equal(await page.$eval("#message-text", (e) => e.textContent), "将3个工作表的考生一起编排。");
    await page.click("#message-ok");
    await page.waitForFunction((n) => Number(document.body.dataset.steps) > n, {}, before);
    assert.equal(await clickForMessage(page, "check"), "格式检测成功！3个名单共31名考生。");
    assert.match(await clickForMessage(page, "execute"), /^考号编排成功！\n3个名单，写入1个文件。/);
    assert.ok((await downloaded(page, folder, "联考.xlsx")).equals(fs.readFileSync(expected)));
    assert.deepEqual(page.errors || [], []);
    await page.close();
  });
});

// Several files chosen through showOpenFilePicker: each written back through its own handle,
// after asking for each; headless chromium's picker stands in as above.
describe("several files saved in place", { skip: firefox && "firefox has no file picker API" }, () => {
  const stand_in = () => {
    window.fsa = { denied: null, saved: {}, asked: [] };
    window.showOpenFilePicker = async ({ multiple }) => [...document.getElementById("stand-in").files]
      .slice(0, multiple ? undefined : 1).map((chosen) => {
        let current = chosen;
        return {
          kind: "file",
          name: chosen.name,
          getFile: async () => current,
          queryPermission: async () => "prompt",
          requestPermission: async () => {
            window.fsa.asked.push(chosen.name);
            return window.fsa.denied === chosen.name ? "denied" : "granted";
          },
          createWritable: async () => {
            const parts = [];
            return {
              write: async (data) => { parts.push(data); },
              close: async () => {
                current = new File(parts, chosen.name, { lastModified: current.lastModified + 1000 });
                window.fsa.saved[chosen.name] = Array.from(new Uint8Array(await current.arrayBuffer()));
              },
              abort: async () => {},
            };
          },
        };
      });
  };
  for (const denied of [null, "乙校.xls"]) {
    test(denied ? "one permission refused: nothing arranged, nothing written" : "each file written back as zembrix-cli writes it", async () => {
      const files = schoolFiles(path.join(work, "exam5"), [
        { name: "甲校.xlsx", sheets: [["5001", 10, -1]] },
        { name: "乙校.xls", sheets: [["5002", 13, -1]] },
      ]);
      const expected = cliArrangesLists(files);
      const page = await browser.newPage();
      await page.evaluateOnNewDocument(stand_in);
      await page.goto("file://" + pagePath);
      await page.waitForSelector("body[data-ready='1']");
      await page.evaluate(() => {
        const input = Object.assign(document.createElement("input"), { type: "file", id: "stand-in", multiple: true, hidden: true });
        document.body.append(input);
      });
      await (await page.$("#stand-in")).uploadFile(...files);
      await page.click("#open");
      await page.waitForFunction(() => document.querySelectorAll("#list-files li").length === 2);
      assert.match(await clickForMessage(page, "check"), /^格式检测成功！/);
      await page.evaluate((d) => { window.fsa.denied = d; }, denied);
      const shown = await clickForMessage(page, "execute");
      const fsa = await page.evaluate(() => window.fsa);
      if (denied) {
        assert.equal(shown, `没有得到写入文件“${denied}”的许可，没有编排，原文件没有改动。`);
        assert.deepEqual(fsa.saved, {});
      } else {
        assert.equal(shown, expected.said);
        assert.deepEqual(fsa.asked, ["甲校.xlsx", "乙校.xls"]);
        for (const name of ["甲校.xlsx", "乙校.xls"]) assert.ok(Buffer.from(fsa.saved[name]).equals(expected.arranged.get(name)), name);
      }
      assert.equal(await page.$eval("#download", (a) => a.hidden), true, "nothing is downloaded");
      assert.deepEqual(page.errors || [], []);
      await page.close();
    });
  }
});
