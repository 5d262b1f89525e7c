// The moment from which prepaid charges count as sales, read from the hosted
// database and kept for ten minutes.

export const SALES_START_CACHE_MS = 10 * 60 * 1000;

type Rpc = (name: string, args: Record<string, unknown>) => PromiseLike<{ data: unknown; error: unknown }>;

let cached: { loadedAt: number; value: number | null } | null = null;

/** The prepaid sales start in milliseconds, or null; a failed read answers the last cached value. */
export async function prepaidSalesStart(rpc: Rpc | null, now: number = Date.now()): Promise<number | null> {
  if (cached && now - cached.loadedAt < SALES_START_CACHE_MS) return cached.value;
  if (!rpc) return null;
  try {
    const { data, error } = await rpc('store_prepaid_charge_sales_from', {});
    if (error) return cached?.value ?? null;
    const parsed = typeof data === 'string' ? Date.parse(data) : NaN;
    const value = Number.isNaN(parsed) ? null : parsed;
    cached = { loadedAt: now, value };
    return value;
  } catch {
    return cached?.value ?? null;
  }
}

/** A charge counts as sales when its time is readable and not before the start; without a start it does not. */
export function chargeCountsAsSales(chargedAt: string | null | undefined, start: number | null): boolean {
  const at = Date.parse(chargedAt ?? '');
  return start !== null && !Number.isNaN(at) && at >= start;
}

/** Forgets the cached start (tests). */
export function resetPrepaidSalesStart(): void {
  cached = null;
}
