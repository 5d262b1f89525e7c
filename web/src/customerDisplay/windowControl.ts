// Opens and closes the customer display's window from the window "main" and
// remembers the choice: full screen, frameless and always on top on a monitor
// other than the cashier's when there is one. With only the cashier's monitor
// the display must never cover the order screen: it is not opened by itself,
// and when the cashier asks for it, it opens as a frameless 1024×768 window
// that is not kept on top, so the main window can be brought back in front.
// A window that cannot be made counts as switched off, so it is not tried
// again at the next visit of the sales page.
import { useCallback, useEffect, useState } from 'react';
import { isDesktopShell, listenShellEvent } from '../native/bridge';
import {
  closeWindow,
  createWindow,
  listWindows,
  windowMonitors,
  WINDOW_CLOSED_EVENT,
  type Monitor,
  type MonitorLayout,
  type WindowOptions,
} from '../native/shell';
import { readLocal, writeLocal } from '../browser/storage';
import { CUSTOMER_DISPLAY_LABEL, CUSTOMER_DISPLAY_PATH } from './messages';

/** "true" or "false"; absent counts as "true". */
export const DUAL_SCREEN_ENABLED_KEY = 'pos_dual_screen_enabled';
export const CUSTOMER_DISPLAY_TITLE = 'Mirelund 고객 디스플레이';
export const SINGLE_MONITOR_SIZE = { width: 1024, height: 768 } as const;

/** The monitor facing the customer: the first one away from the cashier's, or none. */
export function customerMonitor({ monitors, current }: MonitorLayout): Monitor | null {
  if (!current) return monitors[1] ?? null;
  return monitors.find((monitor) => monitor.x !== current.x || monitor.y !== current.y) ?? null;
}

export function customerDisplayWindow(monitor: Monitor | null): WindowOptions {
  const common = {
    label: CUSTOMER_DISPLAY_LABEL,
    url: CUSTOMER_DISPLAY_PATH,
    title: CUSTOMER_DISPLAY_TITLE,
    decorations: false,
    resizable: false,
  };
  return monitor
    ? { ...common, x: monitor.x, y: monitor.y, width: monitor.width, height: monitor.height, fullscreen: true, alwaysOnTop: true }
    : { ...common, ...SINGLE_MONITOR_SIZE, fullscreen: false, alwaysOnTop: false };
}

export const dualScreenEnabled = (): boolean => readLocal(DUAL_SCREEN_ENABLED_KEY) !== 'false';

export class CustomerDisplayWindowControl {
  private open = false;
  private busy = false;
  private stopWatching: (() => void) | null = null;
  private readonly listeners = new Set<(isOpen: boolean) => void>();

  get isOpen(): boolean {
    return this.open;
  }

  subscribe(listener: (isOpen: boolean) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Opens the window when closed, closes it when open; a press while one is under way is ignored. */
  async toggle(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    try {
      if (this.open) await this.closeDisplay();
      else await this.openDisplay();
    } finally {
      this.busy = false;
    }
  }

  /** When the sales page is shown: finds an open display, or opens it unless it was switched off. */
  async openAutomatically(): Promise<void> {
    if (!isDesktopShell() || this.busy) return;
    this.busy = true;
    try {
      let exists = false;
      try {
        exists = (await listWindows()).includes(CUSTOMER_DISPLAY_LABEL);
      } catch {
        this.setOpen(false);
      }
      if (exists) {
        this.watch();
        this.setOpen(true);
      } else if (dualScreenEnabled()) {
        await this.openDisplay({ onlyFacingTheCustomer: true });
      }
    } finally {
      this.busy = false;
    }
  }

  /** Stops watching the window (the page goes away). */
  dispose(): void {
    this.stopWatching?.();
    this.stopWatching = null;
    this.listeners.clear();
  }

  /**
   * Opens the display; `onlyFacingTheCustomer` (the automatic opening) leaves
   * it closed, and the stored choice as it is, when no monitor faces the customer.
   */
  private async openDisplay({ onlyFacingTheCustomer = false } = {}): Promise<void> {
    try {
      if ((await listWindows()).includes(CUSTOMER_DISPLAY_LABEL)) {
        this.watch();
        this.remember(true);
        return;
      }
      const monitor = customerMonitor(await windowMonitors());
      if (!monitor && onlyFacingTheCustomer) return;
      this.watch();
      await createWindow(customerDisplayWindow(monitor));
      this.remember(true);
    } catch {
      this.remember(false);
    }
  }

  private async closeDisplay(): Promise<void> {
    try {
      if ((await listWindows()).includes(CUSTOMER_DISPLAY_LABEL)) await closeWindow(CUSTOMER_DISPLAY_LABEL);
    } catch {
      // Closed or not, the display counts as switched off.
    }
    this.remember(false);
  }

  /** The shell tells every window when one has closed; the display's close switches it off. */
  private watch(): void {
    if (this.stopWatching) return;
    this.stopWatching = listenShellEvent(WINDOW_CLOSED_EVENT, (payload) => {
      const label = payload && typeof payload === 'object' ? (payload as { label?: unknown }).label : undefined;
      if (label === CUSTOMER_DISPLAY_LABEL) this.remember(false);
    });
  }

  private remember(open: boolean): void {
    writeLocal(DUAL_SCREEN_ENABLED_KEY, open ? 'true' : 'false');
    this.setOpen(open);
  }

  private setOpen(open: boolean): void {
    if (this.open === open) return;
    this.open = open;
    for (const listener of [...this.listeners]) listener(open);
  }
}

/** The display's window control of this page, with the automatic opening each time it is first shown. */
export function useCustomerDisplayWindowControl(): { isOpen: boolean; toggle(): void } {
  const [control] = useState(() => new CustomerDisplayWindowControl());
  const [isOpen, setIsOpen] = useState(false);
  useEffect(() => {
    const unsubscribe = control.subscribe(setIsOpen);
    void control.openAutomatically();
    return () => {
      unsubscribe();
      control.dispose();
    };
  }, [control]);
  const toggle = useCallback(() => void control.toggle(), [control]);
  return { isOpen, toggle };
}
