// CPU time of a process tree, read from /proc (Linux): what a page costs while it sits there,
// counting every process it runs in (browser, renderer, GPU and utility processes, or the web
// view's helper and WebKit's web and network processes).
"use strict";

const fs = require("fs");
const os = require("os");

const TICKS_PER_SECOND = 100; // USER_HZ on Linux

function processes() {
  const table = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
    } catch (error) {
      continue; // ended meanwhile
    }
    // pid (comm) state ppid ... utime stime: comm may hold spaces and brackets, so split after it.
    const close = stat.lastIndexOf(")");
    const fields = stat.slice(close + 2).split(" ");
    table.set(Number(name), {
      pid: Number(name),
      comm: stat.slice(stat.indexOf("(") + 1, close),
      ppid: Number(fields[1]),
      ticks: Number(fields[11]) + Number(fields[12])
    });
  }
  return table;
}

// The processes below `root` (and root itself when `withRoot`), with their CPU ticks so far.
function tree(root, withRoot) {
  const table = processes();
  const children = new Map();
  for (const p of table.values()) {
    if (!children.has(p.ppid)) children.set(p.ppid, []);
    children.get(p.ppid).push(p);
  }
  const out = new Map();
  const walk = (pid) => (children.get(pid) || []).forEach((p) => { out.set(p.pid, p); walk(p.pid); });
  if (withRoot && table.has(root)) out.set(root, table.get(root));
  walk(root);
  return out;
}

// The first process named comm below root, or root itself when `withRoot` and it is so named.
function findDescendant(root, comm, { withRoot = false } = {}) {
  for (const p of tree(root, withRoot).values()) if (p.comm === comm) return p.pid;
  return null;
}

// Cores busy on average over `seconds` in the tree below root: {cores, processes, byName}.
// Processes that start during the window count from 0; those that end are lost (none should).
async function treeCores(root, seconds, { withRoot = false, exclude = [] } = {}) {
  const keep = (p) => !exclude.includes(p.comm);
  const start = tree(root, withRoot);
  const began = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const end = tree(root, withRoot);
  const elapsed = Number(process.hrtime.bigint() - began) / 1e9;
  const byName = {};
  let ticks = 0;
  for (const p of end.values()) {
    if (!keep(p)) continue;
    const used = p.ticks - (start.has(p.pid) ? start.get(p.pid).ticks : 0);
    ticks += used;
    byName[p.comm] = (byName[p.comm] || 0) + used / TICKS_PER_SECOND / elapsed;
  }
  return { cores: ticks / TICKS_PER_SECOND / elapsed, processes: [...end.values()].filter(keep).length, byName };
}

// How often a process's threads have been put to sleep and woken again so far (its voluntary
// context switches): a thread that waits on a timer counts once per wake.
function wakeups(pid) {
  let total = 0;
  let tasks;
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch (error) {
    return null; // ended
  }
  for (const task of tasks) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/task/${task}/status`, "utf8");
      const found = /^voluntary_ctxt_switches:\s+(\d+)$/m.exec(status);
      if (found) total += Number(found[1]);
    } catch (error) {
      // the thread ended meanwhile
    }
  }
  return total;
}

function load() {
  return os.loadavg().map((v) => v.toFixed(2)).join(" ");
}

module.exports = { treeCores, findDescendant, wakeups, load, tree };
