// Screenshots of both pages at the sizes that matter (1440x900 and 860x760), through the same
// harness as the browser tests. Write them outside the repository and look at them.
//
//   node tests/page/support/screenshot.js /tmp/quorvane-shots
//   node tests/page/support/screenshot.js /tmp/shots --profile webkit --attr data-page=master \
//        --attr data-step=upload --show track-stage --show studio-panel
//
// --attr sets an attribute on the body and --show removes `hidden` from an element by id before
// the picture is taken, to look at a state the scripts would reach; --wait waits that many ms.
// --steps walks both journeys instead and saves every step at every window size of the fit table
// (the stand-in must be built), with what does not fit printed beside each file.
"use strict";

const fs = require("fs");
const path = require("path");
const { launchBrowser, openPage, PROFILES } = require("./browser");
const { MASTER_SIZES, PLUGIN_SIZES, inspectWindow, pluginSteps, masterSteps } = require("./window-fit");
const { startStandin } = require("./standin");

const SIZES = [{ width: 1440, height: 900 }, { width: 860, height: 760 }];

function parse(argv) {
  const options = { out: null, profile: PROFILES[0], attrs: [], show: [], wait: 300, deliverables: ["app", "plugin"] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const next = () => argv[++i];
    if (arg === "--profile") {
      const name = next();
      options.profile = PROFILES.find((p) => p.name === name);
      if (!options.profile) throw new Error(`unknown profile ${name}: ${PROFILES.map((p) => p.name).join(" or ")}`);
    }
    else if (arg === "--attr") options.attrs.push(next().split("="));
    else if (arg === "--show") options.show.push(next());
    else if (arg === "--wait") options.wait = Number(next());
    else if (arg === "--only") options.deliverables = [next()];
    else if (arg === "--steps") options.steps = true;
    else options.out = arg;
  }
  if (!options.out) throw new Error("usage: screenshot.js <folder> [--profile webkit] [--attr name=value] [--show id] [--only app|plugin] [--steps]");
  return options;
}

async function steps(browser, options) {
  const standin = await startStandin();
  try {
    for (const deliverable of options.deliverables) {
      for (const viewport of deliverable === "app" ? MASTER_SIZES : PLUGIN_SIZES) {
        const walk = deliverable === "app" ? masterSteps(browser, standin, { profile: options.profile, viewport })
          : pluginSteps(browser, { profile: options.profile, viewport });
        for await (const step of walk) {
          const faults = await inspectWindow(step.page, step.primary);
          const name = step.name.replace(/[^a-z0-9]+/gi, "-");
          const file = path.join(options.out, `${deliverable}-${viewport.width}x${viewport.height}-${name}.png`);
          await step.page.screenshot({ path: file });
          console.log(file + (faults.length ? "\n  " + faults.join("\n  ") : ""));
        }
      }
    }
  } finally {
    await standin.close();
  }
}

async function main() {
  const options = parse(process.argv.slice(2));
  fs.mkdirSync(options.out, { recursive: true });
  const browser = await launchBrowser();
  if (options.steps) {
    try {
      await steps(browser, options);
    } finally {
      await browser.close();
    }
    return;
  }
  try {
    for (const deliverable of options.deliverables) {
      for (const viewport of SIZES) {
        const view = await openPage(browser, { deliverable, profile: options.profile, viewport });
        await view.page.evaluate(({ attrs, show }) => {
          for (const [name, value] of attrs) document.body.setAttribute(name, value ?? "");
          for (const id of show) document.getElementById(id)?.removeAttribute("hidden");
        }, { attrs: options.attrs, show: options.show });
        await view.page.waitForTimeout(options.wait);
        const file = path.join(options.out, `${deliverable}-${viewport.width}x${viewport.height}.png`);
        await view.page.screenshot({ path: file });
        console.log(`${file}${view.problems.length ? "  problems: " + view.problems.join("; ") : ""}`);
        await view.close();
      }
    }
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exitCode = 1;
});
