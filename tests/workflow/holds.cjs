// Reads the pilot's workflow back as YAML and says whether it holds one of
// the things the pilot's hosted run rests on; when it does not, prints what
// it found instead and exits 1.
//   node tests/workflow/holds.cjs WORKFLOW THING
// THING is one of the names of `things` below.
"use strict";
const { readFileSync } = require("node:fs");
const { join } = require("node:path");
const YAML = require("yaml");

// The lines of a step's command, each trimmed.
const lines = (step) => String(step.run ?? "").split("\n").map((line) => line.trim());
const runs = (pattern) => (step) => lines(step).some((line) => pattern.test(line));
const uses = (pattern) => (step) => pattern.test(String(step.uses ?? ""));
// A path as the workflow names it, without ./ before it or / after it.
const folder = (path) => String(path ?? "").replace(/^\.\//, "").replace(/\/+$/, "");
const checkout = uses(/^actions\/checkout@/);
const upload = uses(/^actions\/upload-artifact@/);
const download = uses(/^actions\/download-artifact@/);
const writesKit = runs(/^bash tests\/pilot\/write_kit\.sh(\s|$)/);
const runsPilot = runs(/(^|[\s\\/])pilot\.exe --test-machine(\s|$)/);

// Each thing: a function of the workflow that returns "" when it holds,
// else what it found.
const things = {
  "kit-git-before-checkout": (workflow, job, steps) => {
    const git = steps("kit").findIndex(runs(/\bapt-get install\b.*\sgit(\s|$)/));
    const at = steps("kit").findIndex(checkout);
    if (at < 0) return "the kit job has no actions/checkout step";
    return git >= 0 && git < at ? "" : `no step of the kit job before its checkout (step ${at + 1}) installs git with apt-get`;
  },
  "kit-writes-kit": (workflow, job, steps) => {
    const build = steps("kit").findIndex(runs(/^bash scripts\/build\.sh(\s|$)/));
    const kit = steps("kit").findIndex(writesKit);
    if (build < 0 || kit < 0) return `the kit job runs${build < 0 ? " no scripts/build.sh" : ""}${kit < 0 ? " no tests/pilot/write_kit.sh" : ""}`;
    return build < kit ? "" : "the kit job runs tests/pilot/write_kit.sh before scripts/build.sh";
  },
  "kit-handed-over": (workflow, job, steps) => {
    const kit = steps("kit").findIndex(writesKit);
    const sent = steps("kit").find((step, index) => index > kit && upload(step) && folder(step.with?.path) === "build/pilot-kit");
    if (kit < 0 || !sent) return "the kit job uploads no build/pilot-kit after tests/pilot/write_kit.sh";
    const received = steps("pilot").find((step) => download(step) && step.with?.name === sent.with?.name);
    if (!received) return `the pilot job downloads no artifact named ${JSON.stringify(sent.with?.name)}`;
    return [].concat(job("pilot").needs ?? []).includes("kit") ? "" : "the pilot job does not need the kit job";
  },
  "pilot-runs-pilot": (workflow, job, steps) => {
    const received = steps("pilot").find(download);
    const run = steps("pilot").find(runsPilot);
    if (!received || !run) return "the pilot job downloads no kit, or runs no pilot.exe --test-machine";
    if (folder(run["working-directory"]) !== folder(received.with?.path))
      return `pilot.exe runs in ${JSON.stringify(run["working-directory"])}, the kit is in ${JSON.stringify(received.with?.path)}`;
    return run["continue-on-error"] === undefined || run["continue-on-error"] === false
      ? "" : "the pilot's exit code does not fail the job (continue-on-error)";
  },
  "report-always": (workflow, job, steps) => {
    const received = steps("pilot").find(download);
    const report = `${folder(received?.with?.path)}/pilot-report`;
    const sent = steps("pilot").find((step) => upload(step) && step.with?.name === "pilot-report");
    if (!sent) return "the pilot job uploads no artifact named pilot-report";
    if (folder(sent.with?.path) !== report) return `pilot-report holds ${JSON.stringify(sent.with?.path)}, not ${report}`;
    return String(sent.if ?? "").replace(/\s/g, "") === "always()" ? "" : `the report's upload runs if ${JSON.stringify(sent.if)}`;
  },
  "timeouts": (workflow) => {
    const without = Object.keys(workflow.jobs).filter((name) => !Number.isInteger(workflow.jobs[name]["timeout-minutes"]));
    return without.length === 0 ? "" : `no timeout-minutes for ${without.join(", ")}`;
  },
  // The pilot job's limit is the time budget that the tests' guide and the
  // kit's README promise the person who runs it.
  "time-budget": (workflow, job) => {
    const said = `time budget: ${job("pilot")["timeout-minutes"]} minutes`;
    const missing = [["../../docs/tests.md", "docs/tests.md"], ["../pilot/README.txt", "tests/pilot/README.txt"]]
      .filter(([file]) => !readFileSync(join(__dirname, file), "utf8").replace(/\s+/g, " ").includes(said)).map(([, name]) => name);
    return missing.length === 0 ? "" : `not "${said}" in: ${missing.join(", ")}`;
  },
  "major-tags": (workflow) => {
    const loose = Object.values(workflow.jobs).flatMap((job) => job.steps ?? [])
      .map((step) => step.uses).filter((name) => name !== undefined && !/^[\w.-]+\/[\w.-]+@v\d+$/.test(name));
    return loose.length === 0 ? "" : `not pinned by a major version tag: ${loose.join(", ")}`;
  },
};

const [path, name] = process.argv.slice(2);
if (process.argv.length !== 4 || !(name in things)) {
  console.error(`usage: node holds.cjs WORKFLOW THING, THING one of: ${Object.keys(things).join(" ")}`);
  process.exit(2);
}
const workflow = YAML.parse(readFileSync(path, "utf8"));
const job = (id) => {
  const found = workflow?.jobs?.[id];
  if (!found) throw new Error(`${path} has no job ${id}`);
  return found;
};
const steps = (id) => job(id).steps ?? [];
let seen;
try {
  seen = things[name](workflow, job, steps);
} catch (error) {
  seen = error.message;
}
if (seen) {
  console.log(`${name}: ${seen}`);
  process.exit(1);
}
console.log(`${name}: holds`);
