// The three reports of this POS to headquarters: the version it runs, its
// computer, and its LAN address. Each reads what it needs, calls its
// procedure (the older name where the server lacks the new one) and logs
// what went wrong; nothing here ever fails or shows anything.
import type { SupabaseClient } from '@supabase/supabase-js';
import { withLegacyRpcFallback, withPosAuthRetry, type DbError } from '../db/errors';
import { readLocal } from '../browser/storage';
import { isPlainObject, textOf } from '../rules/values';
import { STORE_ID_KEY, STORE_NAME_KEY } from '../store/pairingStorage';

export const DEVICE_TYPE = 'pos';
/** The system report is sent again this often while the POS runs. */
export const SYSTEM_REPORT_INTERVAL_MS = 21_600_000;

/** What the reports need from the page: its database client and how to read the device's facts. */
export interface ReportDeps {
  client: SupabaseClient;
  awaitSession(): Promise<void>;
  recoverSession(): Promise<unknown>;
  deviceId(): string;
  appVersion(): Promise<string>;
}

type RpcAnswer = { data: unknown; error: DbError | null };

const storedText = (key: string) => readLocal(key)?.trim() ?? '';

function messageOf(error: unknown): string {
  return isPlainObject(error) ? textOf(error.message) : String(error);
}

async function callRpc(deps: Pick<ReportDeps, 'client' | 'recoverSession'>, name: string, args: Record<string, unknown>): Promise<RpcAnswer> {
  return withPosAuthRetry(() => deps.client.rpc(name, args) as PromiseLike<RpcAnswer>, deps.recoverSession);
}

// Once a version report succeeded, no other is sent while the page lives.
let versionReported = false;

/** Forgets the page's successful version report (for tests). */
export function resetVersionReported(): void {
  versionReported = false;
}

/** The version report; true once this page has reported its version. */
export async function reportDeviceVersion(deps: ReportDeps, deviceOrderToken: string): Promise<boolean> {
  if (versionReported) return true;
  try {
    const storeId = storedText(STORE_ID_KEY);
    if (!storeId) return false;
    const storeName = storedText(STORE_NAME_KEY) || null;
    let appVersion: string;
    try {
      appVersion = await deps.appVersion();
    } catch {
      return false;
    }
    await deps.awaitSession();
    const deviceId = deps.deviceId();
    const { data, error } = await withLegacyRpcFallback(
      () =>
        callRpc(deps, 'terminal_report_device_version', {
          p_device_id: deviceId,
          p_store_id: storeId,
          p_device_type: DEVICE_TYPE,
          p_app_version: appVersion,
          p_device_order_token: deviceOrderToken,
          p_store_name: storeName,
        }),
      () =>
        callRpc(deps, 'report_device_version', {
          p_device_id: deviceId,
          p_store_id: storeId,
          p_device_type: DEVICE_TYPE,
          p_app_version: appVersion,
          p_store_name: storeName,
        }),
    );
    if (error) {
      console.warn('[POS] 버전 신고 실패:', messageOf(error));
    } else if (isPlainObject(data) && data.success === false) {
      console.warn('[POS] 버전 신고 거부:', data.error);
    } else {
      versionReported = true;
    }
  } catch (failure) {
    console.warn('[POS] 버전 신고 예외:', failure);
  }
  return versionReported;
}

/** One run of the system report. */
export async function reportDeviceSystem(
  deps: ReportDeps,
  deviceOrderToken: string,
  collect: () => Promise<unknown>,
): Promise<void> {
  try {
    const storeId = storedText(STORE_ID_KEY);
    if (!storeId) return;
    const deviceId = deps.deviceId();
    const appVersion = await deps.appVersion();
    const system = await collect();
    if (!isPlainObject(system)) return;
    await deps.awaitSession();
    const { error } = await callRpc(deps, 'terminal_report_device_system', {
      p_device_id: deviceId,
      p_store_id: storeId,
      p_device_type: DEVICE_TYPE,
      p_device_order_token: deviceOrderToken,
      p_app_version: appVersion,
      p_system: system,
    });
    if (error) console.warn('[POS] PC 상태 보고 실패:', messageOf(error));
  } catch {
    // A run that fails on the way is dropped; the next one comes in 6 hours.
  }
}

/** The LAN address report for this store, with the device's order token and id. */
export async function reportLanAddress(
  deps: Pick<ReportDeps, 'client' | 'awaitSession' | 'recoverSession' | 'deviceId'>,
  storeId: string,
  deviceOrderToken: string,
  lanAddress: () => Promise<unknown>,
): Promise<void> {
  let address: string;
  try {
    address = textOf(await lanAddress()).trim();
  } catch (failure) {
    console.warn('[POS LAN] IP 감지 실패:', failure);
    return;
  }
  if (!address) return;
  try {
    await deps.awaitSession();
    const { error } = await withLegacyRpcFallback(
      () =>
        callRpc(deps, 'pos_report_pos_lan_address', {
          p_store_id: storeId,
          p_address: address,
          p_device_order_token: deviceOrderToken,
          p_device_id: deps.deviceId(),
        }),
      () => callRpc(deps, 'report_pos_lan_address', { p_store_id: storeId, p_address: address }),
    );
    if (error) console.warn('[POS LAN] 보고 실패:', messageOf(error));
    else console.log('[POS LAN] LAN address report completed');
  } catch (failure) {
    console.warn('[POS LAN] 보고 실패:', messageOf(failure));
  }
}
