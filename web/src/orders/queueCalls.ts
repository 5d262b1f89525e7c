// The database calls of the order queue, each sent for the store and with the
// device and operator proofs of the queue's current context.
import { isPlainObject } from '../rules/values';
import type { QueueChannel, QueueOrder } from './queueOrder';

export type RpcAnswer = { data: unknown; error: { message?: string } | null };
export type Rpc = (name: string, args: Record<string, unknown>) => Promise<RpcAnswer>;

/** The store, tokens and staff member the queue works for. */
export interface QueueContext {
  storeId: string | null;
  deviceOrderToken: string | null;
  operatorToken: string | null;
  deviceId: string;
  staffId: string | null;
}

/** The text of a thrown error or error answer, for logs and LAN answers. */
export const errorText = (error: unknown, fallback: string) =>
  error instanceof Error ? error.message : isPlainObject(error) && typeof error.message === 'string' ? error.message : typeof error === 'string' ? error : fallback;

export class QueueCalls {
  constructor(
    private readonly rpc: Rpc,
    readonly context: () => QueueContext,
  ) {}

  /** The store the queue works for, or null before pairing. */
  storeId(): string | null {
    return this.context().storeId;
  }

  credentials() {
    const context = this.context();
    return {
      p_device_order_token: context.deviceOrderToken,
      p_operator_token: context.operatorToken,
      p_device_id: context.deviceId,
      p_staff_id: context.staffId,
    };
  }

  /** The store's open orders. */
  snapshot(storeId: string): Promise<RpcAnswer> {
    return this.rpc('pos_order_queue_snapshot', { p_store_id: storeId, ...this.credentials() });
  }

  /** Sends a status of a listed order to the database, by its number and, when it has one, its id. */
  sendStatus(order: QueueOrder, status: 'accepted' | 'ready' | 'completed', estimatedMinutes: number | null): Promise<RpcAnswer> {
    return this.rpc('pos_update_order_status', {
      p_store_id: this.storeId(),
      p_order_number: order.id,
      p_status: status,
      ...this.credentials(),
      p_estimated_time: estimatedMinutes,
      ...(order.dbId ? { p_order_id: order.dbId } : {}),
    });
  }

  /** One stored order (by id, number or client order id), or null; throws when the database cannot be asked. */
  async readOrder(args: Record<string, unknown>): Promise<Record<string, unknown> | null> {
    const { data, error } = await this.rpc('pos_read_order', { p_store_id: this.storeId(), ...args, ...this.credentials() });
    if (error) throw error;
    return isPlainObject(data) ? data : null;
  }

  /** The member behind an app order, for its kitchen ticket. */
  lookUpCustomer(dbId: string): Promise<RpcAnswer> {
    return this.rpc('pos_secure_lookup_order_customer', { p_order_id: dbId, p_store_id: this.storeId(), ...this.credentials() });
  }

  /** The channels this store's queue shows. */
  setChannels(storeId: string, channels: QueueChannel[]): Promise<RpcAnswer> {
    return this.rpc('pos_set_queue_channels', { p_store_id: storeId, p_channels: channels, ...this.credentials() });
  }
}
