// The kiosk order waiting time: whole minutes 0 to 120, 10 by default.

export const DEFAULT_KIOSK_WAIT_MINUTES = 10;

export function normalizeKioskWaitMinutes(value: unknown): number {
  if (value === null || value === undefined || value === '') return DEFAULT_KIOSK_WAIT_MINUTES;
  const minutes = Number(value);
  return Number.isInteger(minutes) && minutes >= 0 && minutes <= 120 ? minutes : DEFAULT_KIOSK_WAIT_MINUTES;
}
