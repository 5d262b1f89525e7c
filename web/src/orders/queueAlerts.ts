// What the order queue makes heard beyond the board: the sound of an app
// order, repeated until somebody accepts it; the toast of a cancelled app
// order, once a day per order; and the ready announcements.
import type { OrderNotification } from '../alerts/orderNotifications';
import { createAppOrderAlerts } from '../alerts/orderSounds';
import type { QueueOrder } from './queueOrder';
import { ReadyAnnouncements, type AnnouncementDeps } from './readyAnnouncements';

export const CANCELLATION_ALERT_MS = 24 * 60 * 60_000;

/** The repeated sounds of app orders, by shown number. */
export type AppOrderSounds = Pick<ReturnType<typeof createAppOrderAlerts>, 'start' | 'stop' | 'running' | 'stopAll'>;

export class QueueAlerts {
  /** Until when each cancelled app order (by store and database id) has had its toast. */
  private readonly cancellations = new Map<string, number>();
  readonly ready: ReadyAnnouncements;

  constructor(
    announcements: AnnouncementDeps,
    private readonly sounds: AppOrderSounds = createAppOrderAlerts(),
  ) {
    this.ready = new ReadyAnnouncements(announcements);
  }

  /** An app order waits for somebody to accept it. */
  startAppOrderSound(orderId: string): void {
    this.sounds.start(orderId);
  }

  stopAppOrderSound(orderId: string): void {
    this.sounds.stop(orderId);
  }

  /** Stops the sound of every order that no longer waits: gone, or no longer a pending app order. */
  stopSoundsNoLongerDue(orders: readonly QueueOrder[]): void {
    for (const orderId of this.sounds.running()) {
      const order = orders.find((candidate) => candidate.id === orderId);
      if (!order || order.channel !== 'app' || order.dbStatus !== 'pending') this.sounds.stop(orderId);
    }
  }

  stopAll(): void {
    this.sounds.stopAll();
  }

  /** The toast of a cancelled app order, once a day per order; null when none is due. */
  cancellationToast(storeId: string | null, order: QueueOrder, now = Date.now()): OrderNotification | null {
    if (order.channel !== 'app' || !order.dbId || !storeId) return null;
    const alertKey = `${storeId}:${order.dbId}`;
    if ((this.cancellations.get(alertKey) ?? 0) > now) return null;
    this.cancellations.set(alertKey, now + CANCELLATION_ALERT_MS);
    return { kind: 'cancellation', id: `cancel:${storeId}:${order.dbId}`, orderId: order.id, channel: order.channel, items: order.items, createdAt: now };
  }
}
