// Staff members as the login screen, the layout and the operator session know them.
import { isPlainObject, textOf } from '../rules/values';

export interface Staff {
  id: string;
  storeId: string;
  name: string;
  /** "owner", "manager" or "cashier"; other roles are shown as they are. */
  role: string;
  permissions: string[];
  avatar: string;
  isActive: boolean;
}

export const DEFAULT_AVATAR = '👤';

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];

/** One entry of the store's staff list. */
export function staffFromListEntry(entry: unknown, storeId: string): Staff {
  const row = isPlainObject(entry) ? entry : {};
  return {
    id: String(row.id ?? ''),
    storeId,
    name: String(row.name ?? ''),
    role: String(row.role ?? ''),
    permissions: [],
    avatar: textOf(row.avatar) || DEFAULT_AVATAR,
    isActive: Boolean(row.is_active),
  };
}

/** The member an operator session answer names, or null when it names none. */
export function staffFromSessionAnswer(value: unknown, fallbackStoreId: string): Staff | null {
  if (!isPlainObject(value) || value.id === undefined || value.id === null || value.id === '') return null;
  return {
    id: String(value.id),
    storeId: textOf(value.store_id) || fallbackStoreId,
    name: String(value.name ?? ''),
    role: String(value.role ?? ''),
    permissions: texts(value.permissions),
    avatar: textOf(value.avatar) || DEFAULT_AVATAR,
    isActive: true,
  };
}

/** A member read back from the PIN cache; null when the stored value is not one. */
export function staffFromCache(value: unknown): Staff | null {
  if (!isPlainObject(value) || typeof value.id !== 'string' || !value.id || typeof value.name !== 'string') return null;
  return {
    id: value.id,
    storeId: textOf(value.storeId),
    name: value.name,
    role: textOf(value.role),
    permissions: texts(value.permissions),
    avatar: textOf(value.avatar) || DEFAULT_AVATAR,
    isActive: value.isActive !== false,
  };
}

const ROLE_LABELS: Record<string, string> = { owner: '점장', manager: '매니저', cashier: '바리스타' };

/** The role as the login cards name it. */
export function staffRoleLabel(role: string): string {
  return ROLE_LABELS[role] ?? role;
}

/** Owners and managers see refund details and may manage the store. */
export function isManagerRole(role: string | undefined): boolean {
  return role === 'owner' || role === 'manager';
}

/**
 * Whether the member may give a customer's money back (refunds, the cancel of
 * a paid order at the counter, prepaid charge cancellations): owners and
 * managers, and anyone given the "refund" right. The one rule of every screen
 * that offers it; the server checks the same.
 */
export function mayRefund(staff: Pick<Staff, 'role' | 'permissions'> | null | undefined): boolean {
  return !!staff && (isManagerRole(staff.role) || staff.permissions.includes('refund'));
}
