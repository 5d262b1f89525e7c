// The installation's device identifier, sent as `p_device_id` by most procedures.
import { readLocal, writeLocal } from '../browser/storage';
import { randomUuid } from '../browser/uuid';

const DEVICE_ID_KEY = 'pos_device_id';

/** The stored identifier, made on first use; a fresh one each time when storage cannot keep it. */
export function getPosDeviceId(): string {
  const stored = readLocal(DEVICE_ID_KEY)?.trim();
  if (stored) return stored;
  const id = randomUuid();
  writeLocal(DEVICE_ID_KEY, id);
  return id;
}
