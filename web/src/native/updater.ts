// The desktop shell's updater, and the restart and opener it needs: typed
// wrappers of the shell operations "shell:updater.*", "shell:process.restart"
// and "shell:opener.open". Failures arrive as the shell's error text.
import { BRIDGE_GLOBAL, invokeNative, NOT_DESKTOP_SHELL } from './bridge';
import { isFiniteNumber, isPlainObject, textOf } from '../rules/values';

export const UPDATER_CHECK = 'shell:updater.check';
export const UPDATER_DOWNLOAD_AND_INSTALL = 'shell:updater.downloadAndInstall';
export const UPDATER_PROGRESS_EVENT = 'shell:updater.progress';
export const PROCESS_RESTART = 'shell:process.restart';
export const OPENER_OPEN = 'shell:opener.open';

/** A version newer than the running one, as the updater found it. */
export interface FoundUpdate {
  version: string;
}

/** The progress of a download: its start (with the size when the server told it), each piece, its end. */
export type UpdateProgress =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

type Unlisten = () => void;

interface ListeningBridge {
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

function listenToShell(event: string, handler: (payload: unknown) => void): Unlisten {
  const bridge = (globalThis as Record<string, unknown>)[BRIDGE_GLOBAL] as Partial<ListeningBridge> | undefined;
  if (!bridge || typeof bridge.listen !== 'function') throw NOT_DESKTOP_SHELL;
  return bridge.listen(event, handler);
}

/** The shell's progress event read into its kind; null for anything else. */
export function readUpdateProgress(payload: unknown): UpdateProgress | null {
  if (!isPlainObject(payload)) return null;
  const data = isPlainObject(payload.data) ? payload.data : {};
  switch (textOf(payload.event)) {
    case 'Started':
      return { event: 'Started', contentLength: isFiniteNumber(data.contentLength) ? data.contentLength : null };
    case 'Progress':
      return isFiniteNumber(data.chunkLength) ? { event: 'Progress', chunkLength: data.chunkLength } : null;
    case 'Finished':
      return { event: 'Finished' };
    default:
      return null;
  }
}

/** Asks the update server; null when no newer version exists. */
export async function checkForUpdate(): Promise<FoundUpdate | null> {
  const answer = await invokeNative(UPDATER_CHECK);
  if (answer === null) return null;
  const version = isPlainObject(answer) ? textOf(answer.version) : '';
  if (!version) throw new Error('the updater answered no version');
  return { version };
}

/**
 * Downloads, checks and installs the version the last check found, telling
 * its progress; resolves once it is installed (it runs after a restart).
 */
export async function downloadAndInstallUpdate(version: string, onProgress: (progress: UpdateProgress) => void): Promise<void> {
  const stop = listenToShell(UPDATER_PROGRESS_EVENT, (payload) => {
    const progress = readUpdateProgress(payload);
    if (progress) onProgress(progress);
  });
  try {
    await invokeNative(UPDATER_DOWNLOAD_AND_INSTALL, { version });
  } finally {
    stop();
  }
}

/** Ends this program and starts it again (the installed version). */
export async function restartApp(): Promise<void> {
  await invokeNative(PROCESS_RESTART);
}

/** Opens an https address with the system's handler. */
export async function openWithSystem(url: string): Promise<void> {
  await invokeNative(OPENER_OPEN, { url });
}
