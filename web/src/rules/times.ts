// Expiry times as the database sends them (date-time texts).

/** True when the text parses to a time later than `now` (milliseconds). */
export function isLaterThan(text: unknown, now: number): boolean {
  if (typeof text !== 'string' || text === '') return false;
  const ms = Date.parse(text);
  return Number.isFinite(ms) && ms > now;
}
