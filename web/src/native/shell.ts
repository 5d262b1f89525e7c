// The desktop shell's own operations (names beginning "shell:"): windows,
// events between windows, the save dialog with file writing, restarting the
// program and opening addresses. Outside the shell each fails at once.
// The application's identity is in appInfo.ts.
import { invokeNative } from './bridge';

/** Sent by the shell to every window still open when a window has closed; payload {label}. */
export const WINDOW_CLOSED_EVENT = 'shell:window.closed';

export interface WindowOptions {
  label: string;
  /** A path of the packed interface, such as "/customer-display". */
  url: string;
  title?: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  fullscreen?: boolean;
  decorations?: boolean;
  resizable?: boolean;
  alwaysOnTop?: boolean;
}

export interface Monitor {
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  scaleFactor: number;
  primary: boolean;
}

export interface MonitorLayout {
  monitors: Monitor[];
  current: Monitor | null;
  primary: Monitor | null;
}

export interface WindowState {
  label: string;
  title: string;
  x: number;
  y: number;
  width: number;
  height: number;
  scaleFactor: number;
  focused: boolean;
  visible: boolean;
  maximized: boolean;
  minimized: boolean;
  fullscreen: boolean;
  decorated: boolean;
  resizable: boolean;
  alwaysOnTop: boolean;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  title?: string;
  filters?: Array<{ name: string; extensions: string[] }>;
}

/** The calling window when no label is given. */
const labelArgs = (label?: string): Record<string, unknown> => (label === undefined ? {} : { label });

export const createWindow = (options: WindowOptions) => invokeNative<null>('shell:window.create', { ...options });
/** The labels of all open windows, in ascending order. */
export const listWindows = () => invokeNative<string[]>('shell:window.list');
export const windowMonitors = () => invokeNative<MonitorLayout>('shell:window.monitors');
export const windowState = (label?: string) => invokeNative<WindowState>('shell:window.state', labelArgs(label));
export const closeWindow = (label?: string) => invokeNative<null>('shell:window.close', labelArgs(label));

export const emitEvent = (event: string, payload: unknown = null) => invokeNative<null>('shell:event.emit', { event, payload });
export const emitEventTo = (target: string, event: string, payload: unknown = null) =>
  invokeNative<null>('shell:event.emitTo', { target, event, payload });

/** The chosen path, or null when the user cancelled. */
export const showSaveDialog = (options: SaveDialogOptions = {}) => invokeNative<string | null>('shell:dialog.save', { ...options });
/** Only a path the save dialog answered in this run can be written; the file is replaced whole. */
export const writeTextFile = (path: string, contents: string) => invokeNative<null>('shell:fs.writeTextFile', { path, contents });
export const writeFile = (path: string, data: Uint8Array | ArrayBuffer | number[]) =>
  invokeNative<null>('shell:fs.writeFile', { path, data });

/** Ends this program and starts it again. */
export const restartProcess = () => invokeNative<null>('shell:process.restart');
/** Opens an https address with the system's handler. */
export const openUrl = (url: string) => invokeNative<null>('shell:opener.open', { url });
