// Logging a member in by PIN: online through an operator session of the
// database, or offline from the PIN cache; and renewing the operator session
// of the member who is logged in.
import type { SupabaseClient } from '@supabase/supabase-js';
import { isLaterThan } from '../rules/times';
import { isPlainObject, textOf } from '../rules/values';
import { isOperatorTokenValid } from './operatorProof';
import { isUnsaltedEntry, pinMatchesEntry, rememberPin, usablePinCacheEntry } from './pinCache';
import { staffFromSessionAnswer, type Staff } from './staff';

export type LoginFailureReason = 'INVALID_PIN' | 'ACCOUNT_INACTIVE' | 'LOCKED' | 'OFFLINE_AUTH_UNAVAILABLE' | 'SERVICE_UNAVAILABLE';

export type LoginResult = { success: true } | { success: false; reason: LoginFailureReason; lockedUntil?: string };

export interface LoggedIn {
  staff: Staff;
  operatorToken: string | null;
  operatorExpiresAt: string | null;
}

export type LoginRefusal = Extract<LoginResult, { success: false }>;

export type LoginOutcome = ({ success: true } & LoggedIn) | LoginRefusal;

export interface DeviceContext {
  client: SupabaseClient;
  /** Waits for the anonymous session that the calls ride on. */
  awaitSession(): Promise<void>;
  /** The paired store, empty when none. */
  storeId: string;
  deviceOrderToken: string | null;
  deviceId: string;
  now(): number;
}

export interface LoginContext extends DeviceContext {
  /** The effective connectivity state at the moment it is asked. */
  connectivity(): 'online' | 'offline';
  forcedOffline: boolean;
  staffList: readonly Staff[];
}

const refused = (reason: LoginFailureReason, lockedUntil?: string): LoginRefusal =>
  lockedUntil ? { success: false, reason, lockedUntil } : { success: false, reason };

/** Caches the member's PIN; a failure only costs the offline login. */
export async function cachePin(storeId: string, staff: Staff, pin: string, cachedAt: number): Promise<void> {
  try {
    await rememberPin(storeId, staff, pin, cachedAt);
  } catch (failure) {
    console.error('[POS Auth] 캐시 기록 실패:', failure);
  }
}

async function offlineLogin(context: LoginContext, staffId: string, pin: string): Promise<LoginOutcome> {
  if (!context.storeId) return refused('OFFLINE_AUTH_UNAVAILABLE');
  const entry = usablePinCacheEntry(context.storeId, staffId, context.now());
  if (!entry) {
    console.warn('[POS Auth] offline + 캐시 없음/만료 — 로그인 거부:', staffId);
    return refused('OFFLINE_AUTH_UNAVAILABLE');
  }
  try {
    if (!(await pinMatchesEntry(entry, pin))) return refused('OFFLINE_AUTH_UNAVAILABLE');
  } catch (failure) {
    console.error('[POS Auth] offline hash 비교 실패:', failure);
    return refused('OFFLINE_AUTH_UNAVAILABLE');
  }
  // An entry of an older release is rewritten salted; it keeps its age, so
  // an offline login never extends the seven days.
  if (isUnsaltedEntry(entry)) await cachePin(context.storeId, entry.staff, pin, entry.cachedAt);
  console.log('[POS Auth] offline 캐시 검증 성공:', entry.staff.name);
  return { success: true, staff: entry.staff, operatorToken: null, operatorExpiresAt: null };
}

/** Why the database refused a PIN; an inactive account is told before a lockout. */
function refusalOf(answer: Record<string, unknown>): LoginRefusal {
  const error = textOf(answer.error);
  if (error === 'Staff account is inactive') return refused('ACCOUNT_INACTIVE');
  const lockedUntil = answer.locked_until;
  if ((lockedUntil !== undefined && lockedUntil !== null) || error.includes('Too many failed PIN attempts')) {
    return refused('LOCKED', lockedUntil === undefined || lockedUntil === null ? undefined : String(lockedUntil));
  }
  return refused('INVALID_PIN');
}

async function openOperatorSession(context: DeviceContext, staffId: string, pin: string) {
  await context.awaitSession();
  return context.client.rpc('create_device_operator_session', {
    p_store_id: context.storeId,
    p_staff_id: staffId,
    p_pin: pin,
    p_client_channel: 'pos',
    p_device_id: context.deviceId,
    p_device_order_token: context.deviceOrderToken,
  });
}

export async function loginWithPin(context: LoginContext, staffId: string, pin: string): Promise<LoginOutcome> {
  if (context.forcedOffline) return offlineLogin(context, staffId, pin);
  if (!context.deviceOrderToken) return refused('SERVICE_UNAVAILABLE');
  const unreachable = () => (context.connectivity() === 'offline' ? offlineLogin(context, staffId, pin) : refused('SERVICE_UNAVAILABLE'));

  let data: unknown;
  try {
    const answer = await openOperatorSession(context, staffId, pin);
    if (answer.error) {
      console.error('[POS Auth] PIN verify error:', answer.error);
      return unreachable();
    }
    data = answer.data;
  } catch (failure) {
    console.error('[POS Auth] PIN verify exception:', failure);
    return unreachable();
  }

  const answer = isPlainObject(data) ? data : {};
  const member =
    staffFromSessionAnswer(answer.staff, context.storeId) ?? context.staffList.find((entry) => entry.id === staffId) ?? null;
  const operatorToken = textOf(answer.operator_token);
  const expiresAt = textOf(answer.expires_at);
  if (answer.success !== false && member && operatorToken && isLaterThan(expiresAt, context.now())) {
    await cachePin(member.storeId, member, pin, context.now());
    return { success: true, staff: member, operatorToken, operatorExpiresAt: expiresAt };
  }
  if (answer.success === false) return refusalOf(answer);
  console.warn('[POS Auth] operator session response is incomplete', {
    staff: member !== null,
    operator_token: operatorToken !== '',
    expires_at: expiresAt !== '',
  });
  return refused('SERVICE_UNAVAILABLE');
}

export type ReauthOutcome =
  | { kind: 'close' }
  | { kind: 'retry'; hint: string }
  | { kind: 'renewed'; staff: Staff; operatorToken: string; operatorExpiresAt: string };

/** One PIN of the re-authentication dialog for the logged-in member. */
export async function renewOperatorSession(context: DeviceContext, member: Staff | null, pin: string): Promise<ReauthOutcome> {
  if (!context.deviceOrderToken || !member || !context.storeId) return { kind: 'close' };
  let data: unknown;
  try {
    const answer = await openOperatorSession(context, member.id, pin);
    if (answer.error) {
      console.error('[POS Auth] operator reauth error:', answer.error);
      return { kind: 'close' };
    }
    data = answer.data;
  } catch (failure) {
    console.error('[POS Auth] operator reauth exception:', failure);
    return { kind: 'close' };
  }
  const answer = isPlainObject(data) ? data : {};
  if (answer.success === false) {
    const refusal = refusalOf(answer);
    if (refusal.reason === 'LOCKED') return { kind: 'retry', hint: '잠시 후 다시 입력해 주세요' };
    if (refusal.reason === 'ACCOUNT_INACTIVE') return { kind: 'close' };
    return { kind: 'retry', hint: 'PIN 번호가 일치하지 않습니다' };
  }
  const staff = staffFromSessionAnswer(answer.staff, context.storeId) ?? member;
  const operatorToken = textOf(answer.operator_token);
  const operatorExpiresAt = textOf(answer.expires_at);
  if (staff.id !== member.id || !isOperatorTokenValid(operatorToken, operatorExpiresAt, context.now())) return { kind: 'close' };
  return { kind: 'renewed', staff, operatorToken, operatorExpiresAt };
}
