// Child programs of a browser test: started without a shell, their output
// read line by line, stopped when the test ends.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { createInterface } from 'node:readline';

/** Polls `condition` until it gives a truthy value; fails naming `what` after `limitMs`. */
export async function waitUntil(condition, what, limitMs = 20_000, everyMs = 25) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}

/**
 * Starts `program` (never through a shell). Every line it prints on standard
 * output goes to `onLine`; standard error goes to `log` with the program's
 * name; `argv0` is the name it is started under. `stop()` closes its input, waits for it to end and kills it when it
 * does not end within `graceMs`.
 */
export function startProgram(program, args, { env = {}, onLine = () => {}, log = () => {}, name = program, argv0 } = {}) {
  const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'], argv0 });
  createInterface({ input: child.stdout }).on('line', onLine);
  createInterface({ input: child.stderr }).on('line', (line) => log(`[${name}] ${line}`));
  const exited = new Promise((resolve) =>
    child.on('close', (code, signal) => {
      log(`[${name}] ended (${signal ?? `exit ${code}`})`);
      resolve({ code, signal });
    }),
  );
  child.on('error', (error) => log(`[${name}] ${error.message}`));
  child.stdin.on('error', () => {});
  return {
    exited,
    write: (line) => child.stdin.write(`${line}\n`),
    async stop(graceMs = 5000) {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
      await exited;
      clearTimeout(timer);
    },
  };
}

/** Parses a line of JSON; null for anything else (a program's log lines). */
export function jsonLine(line) {
  try {
    return JSON.parse(line);
  } catch {
    return null;
  }
}

/** Ends every process of this suite's namespace started under `programName` (as the agent's stop command would). */
export function killProgramsNamed(programName) {
  let killed = 0;
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    let argv0 = '';
    try {
      argv0 = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
    } catch {
      continue;
    }
    if (basename(argv0) !== programName) continue;
    try {
      process.kill(Number(pid), 'SIGKILL');
      killed += 1;
    } catch {
      // already gone
    }
  }
  return killed;
}

/** Starts a long-lived process listed under `programName` (a stand-in for a program the POS checks for). */
export function startProgramNamed(programName) {
  const child = spawn('sleep', ['3600'], { argv0: programName, stdio: 'ignore', detached: false });
  return child;
}
