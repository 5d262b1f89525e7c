// The one road from the interface to the native side of the program.
//
// The desktop shell injects `window.__MIRELUND_SHELL__` before any script of the
// page runs. Its `invoke(command, args)` answers a Promise that resolves with
// the command's JSON value and rejects with the command's error string, exactly
// as the native side wrote it; `listen(event, handler)` delivers the events of
// other windows and of the shell; `label` names the window. A plain browser has
// no such object: the page then runs without native commands.

/** The object the desktop shell places on the page's global scope. */
export interface NativeBridge {
  readonly label: string;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

/** Name of the global under which the shell injects its bridge. */
export const BRIDGE_GLOBAL = '__MIRELUND_SHELL__';

/** Failure text of every command called outside the desktop shell. */
export const NOT_DESKTOP_SHELL = 'NOT_DESKTOP_SHELL';

function currentBridge(): NativeBridge | null {
  const candidate = (globalThis as Record<string, unknown>)[BRIDGE_GLOBAL];
  if (candidate && typeof (candidate as NativeBridge).invoke === 'function') {
    return candidate as NativeBridge;
  }
  return null;
}

/** True when the page runs inside the desktop shell; asked afresh on every call. */
export function isDesktopShell(): boolean {
  return currentBridge() !== null;
}

/**
 * Calls a native command with its camelCase arguments. Outside the shell it
 * fails at once with "NOT_DESKTOP_SHELL" and nothing is sent. A native failure
 * arrives as the command's error string; should a web view hand an Error object
 * over instead, its message (which carries that string) is passed on.
 */
export async function invokeNative<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) throw NOT_DESKTOP_SHELL;
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (failure) {
    throw failure instanceof Error ? failure.message : failure;
  }
}

/**
 * Calls `handler` with the payload of every event of that name that reaches
 * this window, until the answered function is called. Outside the shell no
 * event ever comes and the answer does nothing.
 */
export function listenShellEvent(event: string, handler: (payload: unknown) => void): () => void {
  const bridge = currentBridge();
  if (!bridge || typeof bridge.listen !== 'function') return () => undefined;
  return bridge.listen(event, handler);
}

/** The label of this window ("main", "customer-display"), or null outside the shell. */
export function windowLabel(): string | null {
  const label = currentBridge()?.label;
  return typeof label === 'string' ? label : null;
}
