// The store's staff as owners and managers manage it: the list with inactive
// members, adding a member, a new PIN and the active switch. The calls carry
// the device and operator proofs of the signed-in member; the database decides
// who may do what (editing is the owner's).
import { useCallback, useMemo, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { DEFAULT_AVATAR } from '../auth/staff';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { errorText } from '../db/errors';
import { isUuid } from '../rules/ids';
import { isPlainObject, textOf } from '../rules/values';
import { useStoreConnection } from '../store/StoreConnectionProvider';

export interface StaffEntry {
  id: string;
  name: string;
  role: string;
  avatar: string;
  isActive: boolean;
}

export interface StaffCredentials {
  storeId: string;
  deviceOrderToken: string;
  operatorToken: string;
  deviceId: string;
  staffId: string;
}

export interface StaffResult {
  success: boolean;
  error?: string;
}

export type StaffRpc = (name: string, args: Record<string, unknown>) => PromiseLike<{ data: unknown; error: unknown }>;

export const SESSION_REQUIRED = 'CURRENT_OPERATOR_SESSION_REQUIRED';
export const SESSION_REQUIRED_TEXT = '현재 관리자 인증이 필요합니다.';

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** One row of the manage list. */
export function staffEntryOf(row: unknown): StaffEntry {
  const value = isPlainObject(row) ? row : {};
  return {
    id: String(value.id ?? ''),
    name: String(value.name ?? ''),
    role: String(value.role ?? ''),
    avatar: textOf(value.avatar) || DEFAULT_AVATAR,
    isActive: value.is_active !== false,
  };
}

function proofArgs(credentials: StaffCredentials) {
  return {
    p_store_id: credentials.storeId,
    p_device_order_token: credentials.deviceOrderToken,
    p_operator_token: credentials.operatorToken,
    p_device_id: credentials.deviceId,
    p_actor_staff_id: credentials.staffId,
  };
}

/** The staff list; fails with the session or transport reason. */
export async function fetchStaffList(rpc: StaffRpc, credentials: StaffCredentials | null): Promise<StaffEntry[]> {
  if (!credentials) throw new Error(SESSION_REQUIRED);
  const { data, error } = await rpc('get_store_staff_manage_list', proofArgs(credentials));
  if (error) throw new Error(errorText(error) || 'STAFF_LIST_FAILED');
  if (!Array.isArray(data)) throw new Error('STAFF_LIST_FAILED');
  return data.map(staffEntryOf);
}

/** A refusal inside an answer ({success: false, error}); null for an accepted one. */
function refusalOf(data: unknown, fallback: string): string | null {
  return isPlainObject(data) && data.success === false ? textOf(data.error) || fallback : null;
}

export async function createStaff(
  rpc: StaffRpc,
  credentials: StaffCredentials | null,
  name: string,
  role: string,
  pin: string,
): Promise<StaffResult> {
  if (!credentials) return { success: false, error: SESSION_REQUIRED_TEXT };
  const { data, error } = await rpc('pos_create_staff', {
    ...proofArgs(credentials),
    p_name: name,
    p_role: role,
    p_avatar: DEFAULT_AVATAR,
    p_initial_pin: pin,
  });
  if (error) return { success: false, error: errorText(error) || '추가 실패' };
  const refused = refusalOf(data, '추가 실패');
  return refused ? { success: false, error: refused } : { success: true };
}

export async function setStaffPin(rpc: StaffRpc, credentials: StaffCredentials | null, staffId: string, pin: string): Promise<StaffResult> {
  if (!credentials) return { success: false, error: SESSION_REQUIRED_TEXT };
  const { data, error } = await rpc('set_staff_pin', { ...proofArgs(credentials), p_staff_id: staffId, p_new_pin: pin });
  if (error) return { success: false, error: errorText(error) || 'PIN 변경 실패' };
  if (data === null || data === undefined) return { success: false, error: '직원을 찾을 수 없습니다.' };
  const refused = refusalOf(data, 'PIN 변경 실패');
  return refused ? { success: false, error: refused } : { success: true };
}

/** Switches a member on or off; fails by raising. */
export async function setStaffActive(rpc: StaffRpc, credentials: StaffCredentials | null, staffId: string, active: boolean): Promise<void> {
  if (!credentials) throw new Error(SESSION_REQUIRED);
  const { data, error } = await rpc('pos_set_staff_active', { ...proofArgs(credentials), p_staff_id: staffId, p_is_active: active });
  if (error) throw new Error(errorText(error) || 'STAFF_UPDATE_FAILED');
  if (data === null || data === undefined) throw new Error('STAFF_NOT_FOUND');
}

export interface StaffOperations {
  staffList: StaffEntry[];
  loadStaffList(): Promise<void>;
  addStaff(name: string, role: string, pin: string): Promise<StaffResult>;
  changePin(staffId: string, pin: string): Promise<StaffResult>;
  toggleStaffActive(staffId: string): Promise<void>;
}

const rpc: StaffRpc = (name, args) => supabase.rpc(name, args);

/** The staff operations of the business day's holder, over the signed-in member's proofs. */
export function useStaffOperations(): StaffOperations {
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const { staff, operatorToken } = useAuth();
  const [staffList, setStaffList] = useState<StaffEntry[]>([]);
  const listRef = useRef(staffList);
  listRef.current = staffList;

  const credentials = useMemo<StaffCredentials | null>(() => {
    if (!isUuid(resolvedStoreId) || !staff || !operatorToken || !deviceOrderToken) return null;
    return { storeId: resolvedStoreId, deviceOrderToken, operatorToken, deviceId: getPosDeviceId(), staffId: staff.id };
  }, [resolvedStoreId, staff, operatorToken, deviceOrderToken]);

  const loadStaffList = useCallback(async () => {
    try {
      const list = await fetchStaffList(rpc, credentials);
      listRef.current = list;
      setStaffList(list);
    } catch (failure) {
      console.warn('[POS Business] loadStaffList error:', failure);
      listRef.current = [];
      setStaffList([]);
    }
  }, [credentials]);

  const addStaff = useCallback(
    async (name: string, role: string, pin: string) => {
      try {
        const result = await createStaff(rpc, credentials, name, role, pin);
        if (result.success) await loadStaffList();
        return result;
      } catch (failure) {
        return { success: false, error: messageOf(failure) };
      }
    },
    [credentials, loadStaffList],
  );

  const changePin = useCallback(
    async (staffId: string, pin: string) => {
      try {
        return await setStaffPin(rpc, credentials, staffId, pin);
      } catch (failure) {
        return { success: false, error: messageOf(failure) };
      }
    },
    [credentials],
  );

  const toggleStaffActive = useCallback(
    async (staffId: string) => {
      const entry = listRef.current.find((member) => member.id === staffId);
      if (!entry) return;
      const flip = (isActive: boolean) => {
        listRef.current = listRef.current.map((member) => (member.id === staffId ? { ...member, isActive } : member));
        setStaffList(listRef.current);
      };
      flip(!entry.isActive);
      try {
        await setStaffActive(rpc, credentials, staffId, !entry.isActive);
      } catch (failure) {
        flip(entry.isActive);
        throw failure;
      }
    },
    [credentials],
  );

  return useMemo(
    () => ({ staffList, loadStaffList, addStaff, changePin, toggleStaffActive }),
    [staffList, loadStaffList, addStaff, changePin, toggleStaffActive],
  );
}
