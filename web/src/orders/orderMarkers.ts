// The marks this POS leaves on orders it picked up or saw closed, for five
// minutes: a slower snapshot that still carries the order open does not put it
// back on the board, unless its row is newer than the mark.
import { survivesMarkers, type Marker } from './queueState';
import type { QueueOrder } from './queueOrder';

export const MARKER_MS = 5 * 60_000;

const markAt = (now: number, rowUpdatedAt: string | undefined): Marker => ({ expiresAt: now + MARKER_MS, rowUpdatedAt, statusChangedAt: now });

export class OrderMarkers {
  private readonly pickups = new Map<string, Marker>();
  private readonly closings = new Map<string, Marker>();

  /** Handed over here; `rowUpdatedAt` is the row time of the copy that was shown. */
  markPickedUp(key: string, rowUpdatedAt: string | undefined, now = Date.now()): void {
    this.pickups.set(key, markAt(now, rowUpdatedAt));
  }

  /** Closed (completed, cancelled or refunded), as far as this POS knows. */
  markClosed(key: string, rowUpdatedAt?: string, now = Date.now()): void {
    this.closings.set(key, markAt(now, rowUpdatedAt));
  }

  /** The order is open again (or gone): neither mark holds. */
  clear(key: string): void {
    this.pickups.delete(key);
    this.closings.delete(key);
  }

  clearPickup(key: string): void {
    this.pickups.delete(key);
  }

  isMarkedClosed(key: string): boolean {
    return this.closings.has(key);
  }

  /** Closed here within the last five minutes. */
  isClosedHere(key: string, now = Date.now()): boolean {
    const closed = this.closings.get(key);
    return Boolean(closed && closed.expiresAt > now);
  }

  isMarked(key: string): boolean {
    return this.pickups.has(key) || this.closings.has(key);
  }

  /**
   * Whether a snapshot's copy of a marked order may go on the board: only an
   * open copy newer than both marks, which then no longer hold.
   */
  admits(order: QueueOrder, key: string): boolean {
    const pickup = this.pickups.get(key);
    const closed = this.closings.get(key);
    if (!pickup && !closed) return true;
    if (!survivesMarkers(order, pickup, closed)) return false;
    this.clear(key);
    return true;
  }

  dropExpired(now = Date.now()): void {
    for (const marks of [this.pickups, this.closings]) {
      for (const [key, marker] of marks) if (marker.expiresAt <= now) marks.delete(key);
    }
  }

  /** A new store: no mark of the last one holds. */
  clearAll(): void {
    this.pickups.clear();
    this.closings.clear();
  }
}
