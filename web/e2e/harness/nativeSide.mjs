// The native side of a browser test: the command runner with the same
// dispatcher and assembly as the desktop program, in its tagged form, so that
// every call is answered as it ends (a payment waiting at the terminal holds
// back nothing sent after it), exactly as the shell's command worker does.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { jsonLine, startProgram } from './processes.mjs';

/**
 * `home`: the folder under which the runner keeps its configuration and data
 * (printer settings, journals, the transaction log). `serialDir`: where port
 * names such as "COM1" resolve. `lanBus`: also run the LAN bus relay on its
 * fixed port 8787. `agentPath`: the program the agent's start command runs.
 * `now`: a fixed wall clock (RFC 3339) for printed times. The card agent is
 * reached at its fixed address 127.0.0.1:8090.
 */
export function startNativeSide({ binDir, home, serialDir, lanBus = false, now = null, agentPath, log }) {
  const speechLog = join(home, 'speech.jsonl');
  const configHome = join(home, 'config');
  const dataHome = join(home, 'data');
  mkdirSync(configHome, { recursive: true });
  mkdirSync(dataHome, { recursive: true });
  const pending = new Map();
  let nextId = 1;
  const args = ['--tagged', '--serial-dir', serialDir];
  if (lanBus) args.push('--lan-port', '8787');
  if (now) args.push('--now', now);
  const runner = startProgram(join(binDir, 'pos_invoke'), args, {
    name: 'native',
    log,
    env: {
      XDG_CONFIG_HOME: configHome,
      XDG_DATA_HOME: dataHome,
      ...(agentPath ? { MIRELUND_KICC_AGENT_PATH: agentPath } : {}),
      // Speech is recorded instead of spoken: each text becomes a line of `speechLog`.
      MIRELUND_SPEECH_PROGRAM: join(binDir, 'speech_recorder'),
      RECORDER_OUT: speechLog,
      RECORDER_VOICES: 'ko,en,cmn,ja',
    },
    onLine(line) {
      const answer = jsonLine(line);
      if (!answer || !('id' in answer) || !pending.has(answer.id)) {
        log(`[native] ${line}`);
        return;
      }
      pending.get(answer.id)(answer);
      pending.delete(answer.id);
    },
  });
  return {
    dataHome,
    speechLog,
    configHome,
    /** Runs one command: {ok: value} or {err: text}, as the runner answered it. */
    call(cmd, args = {}) {
      const id = nextId++;
      return new Promise((resolve) => {
        pending.set(id, resolve);
        runner.write(JSON.stringify({ id, cmd, args }));
      });
    },
    stop: () => runner.stop(),
  };
}
