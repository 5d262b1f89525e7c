// The desktop shell's updater: typed wrappers of the shell operations
// "shell:updater.*". Failures arrive as the shell's error text.
import { invokeNative, listenShellEvent } from './bridge';
import { isFiniteNumber, isPlainObject, textOf } from '../rules/values';

export const UPDATER_CHECK = 'shell:updater.check';
export const UPDATER_DOWNLOAD_AND_INSTALL = 'shell:updater.downloadAndInstall';
export const UPDATER_PROGRESS_EVENT = 'shell:updater.progress';

/** A version newer than the running one, as the updater found it. */
export interface FoundUpdate {
  version: string;
}

/** The progress of a download: its start (with the size when the server told it), each piece, its end. */
export type UpdateProgress =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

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
  const stop = listenShellEvent(UPDATER_PROGRESS_EVENT, (payload) => {
    const progress = readUpdateProgress(payload);
    if (progress) onProgress(progress);
  });
  try {
    await invokeNative(UPDATER_DOWNLOAD_AND_INSTALL, { version });
  } finally {
    stop();
  }
}
