// The database calls that change a pairing: a pairing code, and the recovery
// of an older POS's pairing by an owner's or manager's PIN. They answer the
// pairing to store, or the text to show; nothing is stored here.
import type { SupabaseClient } from '@supabase/supabase-js';
import { withPosAuthRetry } from '../db/errors';
import { POS_AUTH_SESSION_UNAVAILABLE } from '../db/session';
import { isUuid } from '../rules/ids';
import { isLaterThan } from '../rules/times';
import { isPlainObject, textOf } from '../rules/values';
import { isDeviceOrderToken } from './pairingRules';
import type { StoredPairing } from './pairingStorage';

export type PairingOutcome = { success: true; pairing: StoredPairing } | { success: false; error: string };

const refuse = (error: string): PairingOutcome => ({ success: false, error });

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (isPlainObject(error)) return textOf(error.message);
  return typeof error === 'string' ? error : '';
}

export const SESSION_UNAVAILABLE_TEXT =
  '인증 세션을 갱신하지 못했습니다. Windows 날짜와 시간을 동기화한 뒤 다시 시도해 주세요.';
export const NO_ORDER_RIGHT_TEXT = '단말 주문 권한을 발급받지 못했습니다. 관리자에게 문의한 뒤 다시 연결해 주세요.';

export interface SessionClient {
  client: SupabaseClient;
  /** Fails with "POS_AUTH_SESSION_UNAVAILABLE" when no anonymous session can be had. */
  ensureSession(): Promise<unknown>;
  recoverSession(): Promise<unknown>;
}

/** Pairs this device with the store of a pairing code. */
export async function verifyPairingCode(
  { client, ensureSession, recoverSession }: SessionClient,
  code: string,
  now: () => number,
): Promise<PairingOutcome> {
  try {
    await ensureSession();
    const { data, error } = await withPosAuthRetry(
      () => client.rpc('verify_device_token', { p_token: code.trim().toUpperCase() }),
      recoverSession,
    );
    if (error) return refuse(messageOf(error) || String(error));
    const answer = isPlainObject(data) ? data : {};
    if (answer.success !== true) return refuse(textOf(answer.error) || '토큰 검증에 실패했습니다');
    if (answer.device_type !== undefined && answer.device_type !== null && answer.device_type !== 'pos') {
      return refuse('POS용 토큰이 아닙니다');
    }
    if (!isUuid(answer.store_id)) return refuse('유효하지 않은 매장 ID입니다');
    const token = textOf(answer.device_order_token);
    const expiresAt = textOf(answer.device_order_token_expires_at);
    if (!token || !isLaterThan(expiresAt, now())) return refuse(NO_ORDER_RIGHT_TEXT);
    return {
      success: true,
      pairing: {
        storeId: answer.store_id,
        storeName: textOf(answer.store_name),
        deviceOrderToken: token,
        deviceOrderTokenExpiresAt: expiresAt,
      },
    };
  } catch (failure) {
    const message = messageOf(failure);
    if (message === POS_AUTH_SESSION_UNAVAILABLE) return refuse(SESSION_UNAVAILABLE_TEXT);
    return refuse(message || '알 수 없는 오류');
  }
}

export const RECOVERY_MISMATCH_TEXT = '발급된 POS 연결 정보가 현재 장치와 일치하지 않습니다.';

/** Renews the pairing of a device that was paired before, on an owner's or manager's PIN. */
export async function recoverPairingWithPin(
  client: SupabaseClient,
  request: { deviceId: string; staffId: string; pin: string; expectedStoreId: string | null },
  now: () => number,
): Promise<PairingOutcome> {
  try {
    const { data, error } = await client.rpc('upgrade_legacy_terminal_with_staff_pin', {
      p_device_id: request.deviceId,
      p_device_type: 'pos',
      p_staff_id: request.staffId,
      p_pin: request.pin,
      p_expected_store_id: request.expectedStoreId,
    });
    if (error) return refuse(messageOf(error) || '기존 POS 연결을 확인하지 못했습니다.');
    if (!isPlainObject(data)) return refuse('서버 응답 형식을 확인하지 못했습니다.');
    if (data.success !== true) {
      const reason = typeof data.error === 'string' ? data.error : typeof data.message === 'string' ? data.message : '';
      return refuse(reason || '관리자 인증에 실패했습니다.');
    }
    const field = (name: string) => textOf(data[name]).trim();
    const pairing: StoredPairing = {
      storeId: field('store_id'),
      storeName: field('store_name'),
      deviceOrderToken: field('device_order_token'),
      deviceOrderTokenExpiresAt: field('device_order_token_expires_at'),
    };
    const matches =
      isUuid(pairing.storeId) &&
      (!request.expectedStoreId || pairing.storeId === request.expectedStoreId) &&
      pairing.storeName !== '' &&
      field('device_type') === 'pos' &&
      isDeviceOrderToken(pairing.deviceOrderToken) &&
      isLaterThan(pairing.deviceOrderTokenExpiresAt, now());
    return matches ? { success: true, pairing } : refuse(RECOVERY_MISMATCH_TEXT);
  } catch (failure) {
    return refuse(messageOf(failure) || '기존 POS 연결 복구 중 오류가 발생했습니다.');
  }
}
