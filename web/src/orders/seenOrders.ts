// What the order queue has seen of the orders that reach it from the poll,
// realtime and the LAN bus: which it announced (in memory, and per store and
// day in storage, so that a restart neither rings nor tickets them again), the
// newest row time seen of each (so that an older copy cannot undo a newer
// one), the LAN orders being accepted, the orders accepted here before the
// database held them, and which snapshot answer may still be applied.
import { addNotifiedOrder, hasNotifiedOrder, removeNotifiedOrder } from '../alerts/notifiedOrders';

export class SeenOrders {
  private readonly notified = new Set<string>();
  private readonly rowTimes = new Map<string, string>();
  /** Client order ids of LAN orders whose acceptance is running. */
  readonly lanInFlight = new Set<string>();
  /** Client order ids of orders accepted here (offline or from the LAN) that the database did not hold yet. */
  readonly acceptedHere = new Set<string>();

  constructor(private readonly storeId: () => string | null) {}

  /** Announced since this queue started. */
  isNotified(key: string): boolean {
    return this.notified.has(key);
  }

  /** Announced here or, today, before a restart. */
  wasNotified(key: string): boolean {
    return this.notified.has(key) || this.isStored(key);
  }

  /** Announced on this POS today, by the stored memory. */
  isStored(key: string): boolean {
    const storeId = this.storeId();
    return Boolean(storeId && hasNotifiedOrder(storeId, key));
  }

  /** Counts the order as announced and ticketed, here and in the stored memory. */
  markNotified(key: string): void {
    this.notified.add(key);
    this.store(key);
  }

  /** Counts the order as announced since this queue started (its ticket may still be running). */
  remember(key: string): void {
    this.notified.add(key);
  }

  /** The order may be announced again (its ticket failed and may be retried). */
  forget(key: string): void {
    this.notified.delete(key);
  }

  /** Writes the order into the stored memory (its ticket printed). */
  store(key: string): void {
    const storeId = this.storeId();
    if (storeId) addNotifiedOrder(storeId, key);
  }

  /** Takes the order out of the stored memory (its ticket failed): a restart tickets it again. */
  unstore(key: string): void {
    const storeId = this.storeId();
    if (storeId) removeNotifiedOrder(storeId, key);
  }

  /** True when a row of `rowUpdatedAt` is older than the newest row seen of the order. */
  isOlderRow(key: string, rowUpdatedAt: string | undefined): boolean {
    const known = this.rowTimes.get(key);
    return Boolean(known && rowUpdatedAt && rowUpdatedAt < known);
  }

  /** Notes the row time of a copy taken onto the board. */
  sawRow(key: string, rowUpdatedAt: string | undefined): void {
    if (rowUpdatedAt) this.rowTimes.set(key, rowUpdatedAt);
  }

  forgetRow(key: string): void {
    this.rowTimes.delete(key);
  }

  /** A new store: no row time of the last one counts. */
  forgetRows(): void {
    this.rowTimes.clear();
  }

  /**
   * Forgets the orders off the board: their announcements (answered, for the
   * trace) and their row times, unless `keepRow` says the row is still guarded.
   */
  prune(onBoard: ReadonlySet<string>, keepRow: (key: string) => boolean): string[] {
    const pruned = [...this.notified].filter((key) => !onBoard.has(key));
    for (const key of pruned) this.notified.delete(key);
    for (const key of [...this.rowTimes.keys()]) {
      if (!onBoard.has(key) && !keepRow(key)) this.rowTimes.delete(key);
    }
    return pruned;
  }
}

/**
 * The turns of the snapshot poll: each request is numbered, and an answer is
 * applied only when no later request was applied before it. The first applied
 * snapshot of a store is the one whose pending orders are ticketed on start.
 */
export class SnapshotTurns {
  private requested = 0;
  private lastApplied = 0;
  private anyApplied = false;
  private failuresInRow = 0;

  /** A request leaves: its number, and whether it would be the store's first applied snapshot. */
  begin(): { request: number; first: boolean } {
    return { request: ++this.requested, first: !this.anyApplied };
  }

  /** A request failed: how many failed in a row. */
  failed(): number {
    this.failuresInRow += 1;
    return this.failuresInRow;
  }

  answered(): void {
    this.failuresInRow = 0;
  }

  /** A later request was applied already. */
  isOutdated(request: number): boolean {
    return request < this.lastApplied;
  }

  applied(request: number): void {
    this.lastApplied = request;
    this.anyApplied = true;
  }

  /** A new store: its first snapshot is its own. */
  restart(): void {
    this.anyApplied = false;
  }
}
