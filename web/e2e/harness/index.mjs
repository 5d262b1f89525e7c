// The browser test harness: the built interface in Chromium with the desktop
// shell's bridge, reaching the real native commands (the command runner with
// pseudo-terminal printers and the card agent's stand-in at its fixed
// address), the hosted database stand-in (which can go away and come back
// with its data) and, when asked, the LAN bus relay on its fixed port. Each
// suite runs in a network namespace of its own (web/e2e/run-suite.sh), so
// the fixed addresses of the agent (8090) and the bus (8787) are its own.
import { X509Certificate, createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';
import { startCardAgent, writeAgentProgram, requestSlots } from './cardAgent.mjs';
import { DesktopShell, ONE_MONITOR } from './desktopShell.mjs';
import { startNativeSide } from './nativeSide.mjs';
import { startPrinters } from './printers.mjs';
import { standIn } from './standIn.mjs';
import { waitUntil } from './processes.mjs';

export { approvalReply, requestSlots } from './cardAgent.mjs';
export { killProgramsNamed, startProgramNamed, waitUntil } from './processes.mjs';

/** What the suite's runner hands every test (see web/e2e/run-suite.sh). */
export function suiteEnvironment() {
  const names = ['E2E_DIST', 'E2E_ARTIFACTS', 'E2E_WORK', 'E2E_BIN_DIR', 'E2E_BRIDGE_SCRIPT', 'HOSTED_DIR', 'HOSTED_SERVICE', 'HOSTED_STATE_DIR', 'HOSTED_PORT'];
  const env = Object.fromEntries(names.map((name) => [name, process.env[name]]));
  const missing = names.filter((name) => !env[name]);
  if (missing.length) throw new Error(`run the browser tests through web/e2e/run-suite.sh (missing ${missing.join(', ')})`);
  return env;
}

/** Sends the page's request to the stand-in itself (trusting its certificate) and answers the status. */
export function sendOnward(request) {
  const ca = readFileSync(join(suiteEnvironment().HOSTED_STATE_DIR, 'cert.pem'));
  const { host, origin, ...headers } = request.headers();
  return new Promise((resolve, reject) => {
    const sent = httpsRequest(request.url(), { method: request.method(), headers, ca }, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    sent.on('error', reject);
    sent.end(request.postDataBuffer() ?? undefined);
  });
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.wav': 'audio/wav' };

/** Serves the built interface; every path that is no file gets the entry document, as the shell does. */
function serveDist(dist) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://localhost').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(dist, path);
    let body;
    try {
      body = readFileSync(file);
    } catch {
      file = join(dist, 'index.html');
      body = readFileSync(file);
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/** The base64 SHA-256 of the stand-in certificate's public key: the browser trusts exactly that one. */
function certificatePin(certFile) {
  const certificate = new X509Certificate(readFileSync(certFile));
  return createHash('sha256').update(certificate.publicKey.export({ type: 'spki', format: 'der' })).digest('base64');
}

/**
 * Starts everything a suite asks for and answers the harness:
 *   printers: port names of pseudo-terminal printers ("COM1", ...);
 *   agent: the card agent's script ({replies, default, status_page}), or
 *          {running: false} for an agent that only its start command starts;
 *   lanBus: run the LAN bus relay;
 *   monitors: what the shell reports (one 1280×800 monitor by default);
 *   now: a fixed wall clock (RFC 3339) for the times the native side prints.
 */
export async function startHarness({ printers = [], agent = null, lanBus = false, monitors = ONE_MONITOR, now = null } = {}) {
  const env = suiteEnvironment();
  const work = mkdtempSync(join(env.E2E_WORK, 'harness-'));
  const logLines = [];
  const log = (line) => logLines.push(line);
  const serialDir = join(work, 'serial');
  const savedDir = join(env.E2E_ARTIFACTS, 'saved');
  mkdirSync(serialDir, { recursive: true });
  mkdirSync(savedDir, { recursive: true });

  const printerSet = printers.length ? await startPrinters({ binDir: env.E2E_BIN_DIR, serialDir, ports: printers, log }) : null;
  const agentScript = agent && agent.running !== false ? agent : {};
  const agentProgram = agent ? writeAgentProgram({ binDir: env.E2E_BIN_DIR, folder: work, script: agentScript }) : null;
  const cardAgent = agent && agent.running !== false ? await startCardAgent({ binDir: env.E2E_BIN_DIR, script: agent, log }) : null;
  const native = startNativeSide({ binDir: env.E2E_BIN_DIR, home: join(work, 'home'), serialDir, lanBus, now, agentPath: agentProgram?.program, log });
  const hosted = standIn({ hostedDir: env.HOSTED_DIR, serviceBinary: env.HOSTED_SERVICE, stateDir: env.HOSTED_STATE_DIR, port: Number(env.HOSTED_PORT) });

  const server = await serveDist(env.E2E_DIST);
  const userDataDir = join(work, 'browser');
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
      `--ignore-certificate-errors-spki-list=${certificatePin(join(env.HOSTED_STATE_DIR, 'cert.pem'))}`,
    ],
  });
  const logPage = (page) => {
    page.on('console', (message) => log(`[page ${page.url()}] [${message.type()}] ${message.text()}`));
    page.on('pageerror', (error) => log(`[page ${page.url()}] [pageerror] ${error.message}`));
  };
  context.pages().forEach(logPage);
  context.on('page', logPage);
  const shell = new DesktopShell({
    context,
    origin: `http://127.0.0.1:${server.address().port}`,
    scriptSource: readFileSync(env.E2E_BRIDGE_SCRIPT, 'utf8'),
    native,
    savedDir,
    monitors,
    log,
  });
  await shell.install();

  const agentRequestsFromLog = () => {
    try {
      return readFileSync(agentProgram.requestLog, 'utf8')
        .split('\n')
        .map((line) => {
          try {
            return JSON.parse(line).target;
          } catch {
            return undefined;
          }
        })
        .filter(Boolean);
    } catch {
      return [];
    }
  };

  const harness = {
    env,
    shell,
    native,
    printers: printerSet,
    standIn: hosted,
    /** The agent's program for its start command ({program, scriptFile, requestLog}). */
    agentProgram,
    /** The card agent: requests it received (scripted agent and one started by the program). */
    agent: agent && {
      ...(cardAgent ?? {}),
      targets: () => [...(cardAgent?.targets() ?? []), ...agentRequestsFromLog()],
      requests: () => harness.agent.targets().map(requestSlots).filter(Boolean),
      requestsOfKind: (kind) => harness.agent.requests().filter((slots) => slots[0] === kind),
    },
    /** Opens the window "main" on `path`, as the program does at start. */
    async open(path = '/') {
      const first = context.pages()[0];
      return shell.openWindow('main', path, { width: 1280, height: 800, maximized: true }, first);
    },
    page: (label = 'main') => shell.page(label),
    /** A screenshot of a window as a test artefact. */
    shot: (name, label = 'main') => shell.page(label)?.screenshot({ path: join(env.E2E_ARTIFACTS, `${name}.png`) }),
    log,
    /**
     * Waits for the customer display's start-up printer check, which sends the
     * printers a status query, where the display opens, and for the printers
     * to have received every query: a suite compares the printers' bytes from
     * after it.
     */
    async displayPrinterChecked() {
      // The display opens by itself only on a monitor facing the customer.
      if (monitors.length > 1) {
        await waitUntil(
          () => shell.nativeCalls.some((call) => call.label === 'customer-display' && call.cmd === 'init_printer'),
          "the customer display's printer check",
        );
      }
      for (const port of printers) await printerSet.settled(port);
    },
    /** Whether a line of the harness's log (native side, pages, programs) holds `text`. */
    logged: (text) => logLines.some((line) => line.includes(text)),
    async stop() {
      writeFileSync(join(env.E2E_ARTIFACTS, 'harness.log'), logLines.join('\n') + '\n');
      await context.close().catch(() => {});
      server.close();
      await native.stop();
      await printerSet?.stop();
      await cardAgent?.stop();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
  return harness;
}
