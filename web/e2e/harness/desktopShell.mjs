// The desktop shell as Chromium pages see it: every window of the program is
// a page of one browser context (so local storage and its events are shared,
// as between the program's windows), and each page gets the shell's own
// bridge script (app/shell/src/bridge_script.js) over a channel of the test:
// native commands go to the command runner, the shell's operations are
// played here (windows, events between them, the save dialog and file
// writes, restart, the opener).
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

const CHANNEL = 'mirelundHarness';
const APP_INFO = { name: 'Mirelund POS', version: '0.2.260', identifier: 'local.mirelund.posapp' };
const ALLOWED_LABELS = new Set(['main', 'customer-display']);
const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;

export const ONE_MONITOR = [{ name: 'HDMI-1', x: 0, y: 0, width: 1280, height: 800, scaleFactor: 1, primary: true }];

/** The bridge script of a window, as the shell fills it in. */
export function bridgeScriptFor(scriptSource, label, token) {
  const channel = `window.webkit = window.webkit || { messageHandlers: {} };
window.webkit.messageHandlers.${CHANNEL} = { postMessage: (message) => window.__mirelundHarnessPost(message) };\n`;
  return (
    channel +
    scriptSource
      .replaceAll('__LABEL__', JSON.stringify(label))
      .replaceAll('__TOKEN__', JSON.stringify(token))
      .replaceAll('__CHANNEL__', CHANNEL)
  );
}

export class DesktopShell {
  /**
   * `context`: the browser context; `origin`: where the built interface is
   * served; `native`: the command runner; `savedDir`: where the save dialog
   * points by default; `monitors`: what `shell:window.monitors` reports.
   */
  constructor({ context, origin, scriptSource, native, savedDir, monitors = ONE_MONITOR, log }) {
    Object.assign(this, { context, origin, scriptSource, native, savedDir, monitors, log });
    this.windows = new Map(); // label -> { page, token, state, deliveries }
    this.chosenPaths = new Set();
    this.nextSavePaths = [];
    this.saveDialogs = [];
    this.openedUrls = [];
    this.restarts = 0;
    this.nativeCalls = [];
    this.overrides = new Map();
  }

  /**
   * Plays a shell operation or native command the test's way instead:
   * `handler(args, {from, emit})` answers its value or throws its error text;
   * `emit(event, payload)` sends an event to the calling window.
   */
  override(cmd, handler) {
    this.overrides.set(cmd, handler);
  }

  /** Plays `cmd` the program's own way again. */
  restore(cmd) {
    this.overrides.delete(cmd);
  }

  async install() {
    await this.context.exposeBinding('__mirelundHarnessPost', (source, message) => this.post(source.page, message));
  }

  labelOf(page) {
    for (const [label, entry] of this.windows) if (entry.page === page) return label;
    return null;
  }

  page(label) {
    return this.windows.get(label)?.page ?? null;
  }

  /** Opens a window on `path` of the interface, as the shell does for "main" at start. */
  async openWindow(label, path, options = {}, page = null) {
    const token = randomBytes(16).toString('hex');
    const target = page ?? (await this.context.newPage());
    const width = options.width ?? 800;
    const height = options.height ?? 600;
    const entry = {
      page: target,
      token,
      deliveries: Promise.resolve(),
      state: {
        label,
        title: options.title ?? 'Mirelund POS',
        x: options.x ?? 0,
        y: options.y ?? 0,
        width,
        height,
        scaleFactor: 1,
        focused: true,
        visible: true,
        maximized: Boolean(options.maximized),
        minimized: false,
        fullscreen: Boolean(options.fullscreen),
        decorated: options.decorations ?? true,
        resizable: options.resizable ?? true,
        alwaysOnTop: Boolean(options.alwaysOnTop),
      },
    };
    this.windows.set(label, entry);
    target.on('close', () => {
      if (this.windows.get(label)?.page !== target) return;
      this.windows.delete(label);
      for (const other of this.windows.keys()) this.deliver(other, 'shell:window.closed', { label });
    });
    await target.setViewportSize({ width, height });
    await target.addInitScript(bridgeScriptFor(this.scriptSource, label, token));
    await target.goto(this.origin + path);
    return target;
  }

  /** Hands an event to a window's listeners, in the order events were sent to it. */
  deliver(label, event, payload) {
    const entry = this.windows.get(label);
    if (!entry) return Promise.resolve();
    entry.deliveries = entry.deliveries.then(() =>
      entry.page
        .evaluate(([name, value]) => window.__MIRELUND_SHELL_EVENT__?.(name, value), [event, payload ?? null])
        .catch((error) => this.log(`[shell] event ${event} to ${label} not delivered: ${error.message}`)),
    );
    return entry.deliveries;
  }

  async post(page, message) {
    let request;
    try {
      request = JSON.parse(message);
    } catch {
      return JSON.stringify([false, 'invalid bridge message']);
    }
    const label = this.labelOf(page);
    const entry = label && this.windows.get(label);
    if (!entry || request.token !== entry.token || !ALLOWED_LABELS.has(label)) {
      return JSON.stringify([false, `Command ${request.cmd} not allowed`]);
    }
    const override = this.overrides.get(request.cmd);
    if (override) {
      try {
        const emit = (event, payload) => this.deliver(label, event, payload);
        return JSON.stringify([true, (await override(request.args ?? {}, { from: label, emit })) ?? null]);
      } catch (failure) {
        return JSON.stringify([false, typeof failure === 'string' ? failure : String(failure?.message ?? failure)]);
      }
    }
    if (!String(request.cmd).startsWith('shell:')) {
      const answer = await this.native.call(request.cmd, request.args);
      this.nativeCalls.push({ label, cmd: request.cmd, args: request.args, answer });
      // The card agent's process commands, in the log: what started and stopped it is what a failed suite needs.
      if (String(request.cmd).startsWith('kicc_')) this.log(`[native ${label}] ${request.cmd} → ${JSON.stringify(answer).slice(0, 200)}`);
      return JSON.stringify('ok' in answer ? [true, answer.ok] : [false, answer.err]);
    }
    try {
      return JSON.stringify([true, (await this.operation(label, request.cmd, request.args ?? {})) ?? null]);
    } catch (failure) {
      return JSON.stringify([false, typeof failure === 'string' ? failure : String(failure?.message ?? failure)]);
    }
  }

  async operation(from, cmd, args) {
    switch (cmd) {
      case 'shell:app.info':
        return APP_INFO;
      case 'shell:process.restart':
        this.restarts += 1;
        // As a new process would: every window but "main" goes, "main" starts at its start page.
        setTimeout(() => this.restart(), 0);
        return null;
      case 'shell:opener.open': {
        let url = null;
        try {
          url = new URL(args.url);
        } catch {
          // refused below
        }
        if (!url || url.protocol !== 'https:' || !url.host) throw `only https addresses can be opened: ${args.url}`;
        this.openedUrls.push(args.url);
        return null;
      }
      case 'shell:event.emit':
        checkEventName(args.event);
        await Promise.all([...this.windows.keys()].map((label) => this.deliver(label, args.event, args.payload)));
        return null;
      case 'shell:event.emitTo':
        checkEventName(args.event);
        await this.deliver(args.target, args.event, args.payload);
        return null;
      case 'shell:window.create': {
        if (typeof args.label !== 'string' || !/^[A-Za-z0-9\-_]+$/.test(args.label)) throw `invalid window label ${args.label}`;
        if (this.windows.has(args.label)) throw `a window labelled ${args.label} already exists`;
        if (typeof args.url !== 'string' || !args.url.startsWith('/')) throw `not a page of the application: ${args.url}`;
        await this.openWindow(args.label, args.url, args);
        return null;
      }
      case 'shell:window.list':
        return [...this.windows.keys()].sort();
      case 'shell:window.monitors': {
        const primary = this.monitors.find((monitor) => monitor.primary) ?? null;
        return { monitors: this.monitors, current: primary, primary };
      }
      case 'shell:window.state': {
        const label = args.label ?? from;
        const entry = this.windows.get(label);
        if (!entry) throw `no window labelled ${label}`;
        return entry.state;
      }
      case 'shell:window.close': {
        const label = args.label ?? from;
        const entry = this.windows.get(label);
        if (!entry) throw `no window labelled ${label}`;
        // A close request of "main" ends the program, the customer display included.
        const closing = label === 'main' ? [...this.windows.values()] : [entry];
        setTimeout(() => closing.forEach((each) => each.page.close().catch(() => {})), 0);
        return null;
      }
      case 'shell:dialog.save': {
        this.saveDialogs.push(args);
        const chosen = this.nextSavePaths.length
          ? this.nextSavePaths.shift()
          : join(this.savedDir, basename(args.defaultPath ?? 'export'));
        if (chosen !== null) this.chosenPaths.add(chosen);
        return chosen;
      }
      case 'shell:fs.writeTextFile':
      case 'shell:fs.writeFile': {
        if (!this.chosenPaths.has(args.path)) throw 'files can be written only to a path chosen in the save dialog';
        mkdirSync(join(args.path, '..'), { recursive: true });
        writeFileSync(args.path, cmd === 'shell:fs.writeFile' ? Buffer.from(args.data, 'base64') : args.contents);
        return null;
      }
      default:
        throw `Command ${cmd} not found`;
    }
  }

  async restart() {
    for (const [label, entry] of [...this.windows]) if (label !== 'main') await entry.page.close().catch(() => {});
    await this.page('main')?.goto(this.origin + '/');
  }

  /** The next path the save dialog answers (null: the user cancels). */
  chooseNextSavePath(path) {
    this.nextSavePaths.push(path);
  }

  readSaved(path) {
    return readFileSync(path);
  }
}

function checkEventName(event) {
  if (typeof event !== 'string' || !EVENT_NAME.test(event) || event.startsWith('shell:')) throw `invalid event name ${event}`;
}
