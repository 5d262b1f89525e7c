// The card-approval agent of a browser test, at its fixed address
// 127.0.0.1:8090 (the test runs in a network namespace of its own). It
// answers scripted replies and keeps every request it receives.
import { chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { jsonLine, startProgram, waitUntil } from './processes.mjs';

export const AGENT_PORT = 8090;

/** The slots of an agent request ("D1", amount, ...), decoded from its target. */
export function requestSlots(target) {
  const request = new URL(target, 'http://agent').searchParams.get('REQ');
  return request === null ? null : request.split('^');
}

/** A reply as the fake agent reads it (see fake_card_agent): an approval by default. */
export const approvalReply = (fields, extra = {}) => ({ fields, encoding: 'euc-kr', ...extra });

/**
 * Starts the agent with `script` ({replies, default, status_page}). Its
 * requests are kept in order; `requests()` gives the decoded slots of those
 * that carried a request (status probes carry none).
 */
export async function startCardAgent({ binDir, script = {}, log }) {
  const targets = [];
  let listening = false;
  let applied = 0;
  // Started under the agent's own program name, so the process checks of the
  // payment module find it running (and its stop command can end it).
  const program = startProgram(join(binDir, 'fake_card_agent'), ['--port', String(AGENT_PORT)], {
    name: 'card agent',
    argv0: 'EasyCard.exe',
    log,
    onLine(line) {
      const message = jsonLine(line);
      if (message?.listening) listening = true;
      else if (message?.target) targets.push(message.target);
      else if (message?.applied) applied = message.applied;
    },
  });
  // Each script line is answered with its number once it took effect: a
  // reply pushed for the next request is in place before that request is made.
  let sent = 0;
  const scriptLine = (line) => {
    sent += 1;
    const number = sent;
    program.write(JSON.stringify(line));
    return waitUntil(() => applied >= number, 'the card agent to take its script line', 10_000, 5);
  };
  await scriptLine(script);
  await waitUntil(() => listening, 'the card agent');
  return agentView(targets, scriptLine, program);
}

function agentView(targets, scriptLine, program) {
  const requests = () => targets.map(requestSlots).filter(Boolean);
  return {
    targets: () => [...targets],
    requests,
    /** The requests of one kind ("D1" approval, "D4" cancellation, ...). */
    requestsOfKind: (kind) => requests().filter((slots) => slots[0] === kind),
    waitForRequests: (count, limitMs = 30_000) => waitUntil(() => requests().length >= count, `${count} agent requests`, limitMs),
    /** The next reply to a request (settles once the agent holds it). */
    push: (reply) => scriptLine({ push: reply }),
    setDefault: (reply) => scriptLine({ default: reply }),
    stop: () => program?.stop(),
  };
}

/**
 * The agent's program for its start command: a file named "EasyCard.exe"
 * that runs the fake agent on the fixed port until it is stopped. The agent
 * started that way has no input to script it: it answers `script` and
 * writes its requests to `requestLog`.
 */
export function writeAgentProgram({ binDir, folder, script = {} }) {
  const scriptFile = join(folder, 'agent-script.json');
  const requestLog = join(folder, 'agent-requests.jsonl');
  const program = join(folder, 'EasyCard.exe');
  writeFileSync(scriptFile, JSON.stringify(script));
  writeFileSync(
    program,
    `#!/bin/bash\nexec -a EasyCard.exe ${JSON.stringify(join(binDir, 'fake_card_agent'))} --port ${AGENT_PORT} --serve ` +
      `--script ${JSON.stringify(scriptFile)} >>${JSON.stringify(requestLog)} 2>&1 </dev/null\n`,
  );
  chmodSync(program, 0o755);
  return { program, requestLog, scriptFile };
}
