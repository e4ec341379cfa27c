// The status page in chromium, driven as an operator would: read-only without a key; with an
// operator's key typed once, hold clicked on a waiting job, a release and a hold made from
// vantrel-ctl shown without a reload, pause clicked on the printing job, the stop-after switch,
// a job file uploaded with its progress, and the key still there after a reload. Prints one
// line per step ("ok STEP" or "failed STEP: why") and exits non-zero at the first failure.
//
// With PAGE_MODE=poll, on a console whose events are off: a job sent after the page loaded
// shows without a reload, by the page's polling.
//
//   node page_acts.js   (settings in the environment: PAGE_URL, PAGE_KEY, PAGE_CTL,
//                        PAGE_JOB_FILE, PAGE_SHOT, CHROMIUM, PUPPETEER; for poll: PAGE_SEND,
//                        PAGE_JOB_PORT)
"use strict";
const { execFileSync } = require("child_process");
const puppeteer = require(process.env.PUPPETEER);

const url = process.env.PAGE_URL;
const key = process.env.PAGE_KEY;
const timeout = 20000;

function ctl(...args) {
  execFileSync(process.env.PAGE_CTL, ["--console", url.replace(/\/$/, ""), "--key", key, ...args], { stdio: "pipe" });
}

// Until the job's row shows the state.
async function waitRowState(page, id, state) {
  await page.waitForFunction(
    (id, state) => {
      const td = document.querySelector(`tr[data-id="${id}"] td[class^="state-"]`);
      return td && td.className === "state-" + state;
    },
    { timeout },
    id,
    state
  );
}
async function jobIdIn(page, state) {
  await page.waitForSelector(`td.state-${state}`, { timeout });
  return page.$eval(`td.state-${state}`, (td) => td.closest("tr").dataset.id);
}

let shown = null; // the page, for what it showed when a step failed
async function step(name, fn) {
  try {
    await fn();
    console.log("ok " + name);
  } catch (e) {
    console.log("failed " + name + ": " + String(e.message || e).split("\n")[0]);
    if (shown)
      console.log("the page showed: " + (await shown.evaluate(() =>
        [document.getElementById("machine").textContent, document.getElementById("notice").textContent,
          document.getElementById("queuerows").textContent].join(" | ")).catch(() => "?")));
    throw e;
  }
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM,
    headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
      "--lang=zh-CN"].concat(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
  });
  let failed = false;
  try {
    const page = await browser.newPage();
    shown = page;
    await page.setViewport({ width: 1280, height: 900 });
    page.on("pageerror", (e) => console.log("page error: " + e.message));
    await page.goto(url, { waitUntil: "load" });
    if (process.env.PAGE_MODE === "poll") {
      await step("a job shows by polling", async () => {
        await page.waitForSelector("#queuerows tr", { timeout });
        await page.evaluate(() => { window.sameDocument = true; });
        execFileSync(process.env.PAGE_SEND, [process.env.PAGE_JOB_FILE, "--port", process.env.PAGE_JOB_PORT], { stdio: "pipe" });
        await page.waitForSelector("#queuerows tr[data-id]", { timeout });
        if (!(await page.evaluate(() => window.sameDocument === true))) throw new Error("the page was reloaded");
      });
      return;
    }
    let waiting, printing;
    await step("read-only without a key", async () => {
      printing = await jobIdIn(page, "printing");
      waiting = await jobIdIn(page, "waiting");
      if (await page.$("button[data-act]")) throw new Error("a job button without a key");
      if (!(await page.$eval("#upload", (e) => e.hidden))) throw new Error("the upload shows without a key");
    });
    // Marks this document: a reload would lose it.
    await page.evaluate(() => { window.sameDocument = true; });
    await step("the key typed once", async () => {
      await page.click("#keybtn");
      await page.type("#keyinput", key);
      await page.keyboard.press("Enter");
      await page.waitForSelector(`tr[data-id="${waiting}"] button[data-act="hold"]`, { timeout });
      if (await page.$(`tr[data-id="${waiting}"] button[data-act="pause"]`)) throw new Error("pause on a waiting job");
    });
    await step("hold clicked", async () => {
      await page.click(`tr[data-id="${waiting}"] button[data-act="hold"]`);
      await waitRowState(page, waiting, "held");
      await page.waitForSelector(`tr[data-id="${waiting}"] button[data-act="release"]`, { timeout });
    });
    await step("a release and a hold from vantrel-ctl, without a reload", async () => {
      ctl("release", waiting);
      await waitRowState(page, waiting, "waiting");
      ctl("hold", waiting);
      await waitRowState(page, waiting, "held");
      if (!(await page.evaluate(() => window.sameDocument === true))) throw new Error("the page was reloaded");
    });
    await step("pause clicked on the printing job", async () => {
      await page.click(`tr[data-id="${printing}"] button[data-act="pause"]`);
      await waitRowState(page, printing, "paused");
      await page.waitForSelector(`tr[data-id="${printing}"] button[data-act="stop"]`, { timeout });
    });
    await step("stop after this job", async () => {
      await page.click("#stopafter");
      // The switch's own label, in whatever language the page speaks, follows the machine's state.
      await page.waitForFunction(() => {
        const label = document.querySelector("#switches [data-label]").textContent;
        return label && document.getElementById("machine").textContent.endsWith(label);
      }, { timeout });
    });
    await step("a job file uploaded", async () => {
      const before = await page.$$eval("#queuerows tr[data-id]", (rows) => rows.length);
      const input = await page.$("#upfile");
      await input.uploadFile(process.env.PAGE_JOB_FILE);
      await page.waitForFunction(() => /(已上传，作业|Uploaded: job) \d+/.test(document.getElementById("upstate").textContent), { timeout });
      await page.waitForFunction((n) => document.querySelectorAll("#queuerows tr[data-id]").length > n, { timeout }, before);
    });
    await page.screenshot({ path: process.env.PAGE_SHOT });
    await step("the key kept after a reload", async () => {
      await page.reload({ waitUntil: "load" });
      await page.waitForSelector(`tr[data-id="${waiting}"] button[data-act="release"]`, { timeout });
    });
  } catch (e) {
    failed = true;
  } finally {
    await browser.close();
  }
  process.exit(failed ? 1 : 0);
})();
