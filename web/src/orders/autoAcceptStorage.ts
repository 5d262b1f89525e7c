// Whether this POS accepts new app orders by itself, and with which
// estimate, kept per store in this device's storage. A storage that refuses
// keeps the choice for this session only.
const AUTO_ACCEPT_KEY = 'pos.queue.autoAcceptAppOrders';
const AUTO_ACCEPT_MINUTES_KEY = 'pos.queue.autoAcceptAppOrderEstimatedMinutes';
const ESTIMATES = [0, 5, 10, 15];
const DEFAULT_MINUTES = 10;

/** The estimate an auto-accepted order gets: one of the offered ones, else 10 minutes. */
export const autoAcceptMinutesOf = (minutes: number): number => (ESTIMATES.includes(minutes) ? minutes : DEFAULT_MINUTES);

export function readAutoAccept(storeId: string | null): { on: boolean; minutes: number } {
  if (!storeId) return { on: false, minutes: DEFAULT_MINUTES };
  try {
    const on = localStorage.getItem(`${AUTO_ACCEPT_KEY}:${storeId}`) === 'true';
    const stored = localStorage.getItem(`${AUTO_ACCEPT_MINUTES_KEY}:${storeId}`);
    const minutes = stored !== null && stored.trim() !== '' && ESTIMATES.includes(Number(stored)) ? Number(stored) : DEFAULT_MINUTES;
    return { on, minutes };
  } catch {
    return { on: false, minutes: DEFAULT_MINUTES };
  }
}

function save(key: string, storeId: string | null, value: string): void {
  if (!storeId) return;
  try {
    localStorage.setItem(`${key}:${storeId}`, value);
  } catch {
    // Kept for this session only.
  }
}

export const saveAutoAccept = (storeId: string | null, on: boolean) => save(AUTO_ACCEPT_KEY, storeId, on ? 'true' : 'false');
export const saveAutoAcceptMinutes = (storeId: string | null, minutes: number) => save(AUTO_ACCEPT_MINUTES_KEY, storeId, String(minutes));
