// The LAN bus message: one JSON text per WebSocket text frame.
import { isPlainObject } from '../rules/values';

export interface LanBusEnvelope {
  eventId: string;
  type: string;
  /** The sending POS's store id; empty when it had none. */
  storeId: string;
  source: string;
  payload: unknown;
  /** ISO 8601 UTC time of sending. */
  sentAt: string;
}

/** The platform's random UUID; without one, the time in milliseconds, "-" and 8 random base-36 characters. */
export function randomEnvelopeId(): string {
  const platform = globalThis.crypto;
  if (platform && typeof platform.randomUUID === 'function') return platform.randomUUID();
  const random = Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `${Date.now()}-${random}`;
}

const optionalText = (value: unknown): string | null =>
  value === undefined || value === null ? '' : typeof value === 'string' ? value : null;

/**
 * A received frame as an envelope, or null when it is not one: not a text,
 * not JSON, not an object, without a type, or with fields of the wrong kind.
 */
export function readLanBusEnvelope(data: unknown): LanBusEnvelope | null {
  if (typeof data !== 'string') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    return null;
  }
  if (!isPlainObject(parsed) || typeof parsed.type !== 'string' || parsed.type === '') return null;
  const eventId = optionalText(parsed.eventId);
  const storeId = optionalText(parsed.storeId);
  const source = optionalText(parsed.source);
  const sentAt = optionalText(parsed.sentAt);
  if (eventId === null || storeId === null || source === null || sentAt === null) return null;
  return { eventId, type: parsed.type, storeId, source, payload: parsed.payload ?? null, sentAt };
}
