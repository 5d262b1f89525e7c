// The menu status dialog's reads (menus, statuses, price list, option choice
// status, master option groups) and its three writes, every write with the
// device and operator proofs of the signed-in member.
import type { SupabaseClient } from '@supabase/supabase-js';
import { fetchAllOptionGroups } from '../db/dataAccess';
import { errorText } from '../db/errors';
import { isPlainObject, textOf } from '../rules/values';
import {
  choiceStatusKey,
  managedMenuOf,
  menuStatusOf,
  parseExposedChoices,
  type ChoiceStatus,
  type ExposedChoices,
  type ManagedMenu,
  type MasterGroup,
  type MenuStatus,
} from './menuStatusRules';

export interface MenuStatusData {
  menus: ManagedMenu[];
  statuses: Record<string, MenuStatus>;
  /** Registered menu id → its exposed choices (null: none set). */
  prices: Record<string, ExposedChoices | null>;
  choiceStatuses: Record<string, ChoiceStatus>;
  groups: MasterGroup[];
}

export interface OperatorProofs {
  deviceOrderToken: string | null;
  operatorToken: string | null;
  deviceId: string;
  staffId: string | null;
}

export const OPERATOR_REQUIRED_TEXT = 'POS 운영자 인증이 필요합니다.';
const SAVE_FAILED = '저장 실패';

type Row = Record<string, unknown>;
const rowsOf = (answer: { data: unknown; error: unknown }): Row[] =>
  !answer.error && Array.isArray(answer.data) ? answer.data.filter(isPlainObject) : [];

/** Everything the dialog shows; a failed table read counts as empty, a failed option group read fails. */
export async function readMenuStatusData(client: SupabaseClient, storeId: string): Promise<MenuStatusData> {
  const [menus, statuses, prices, choices] = await Promise.all([
    client
      .from('menus')
      .select('id, name, category_id, options, created_at, menu_categories!menus_category_id_fkey(name)')
      .or(`store_id.eq.${storeId},store_id.is.null`)
      .order('name', { ascending: true }),
    client.from('store_menu_status').select('menu_id, is_sold_out, stock_quantity, sales_status').eq('store_id', storeId),
    client.from('store_menu_prices').select('menu_id, exposed_choices').eq('store_id', storeId),
    client.from('store_option_choice_status').select('group_key, choice_id, is_sold_out, stock_quantity').eq('store_id', storeId),
  ]);
  const groups = await fetchAllOptionGroups(client);
  return {
    menus: rowsOf(menus).map(managedMenuOf),
    statuses: Object.fromEntries(rowsOf(statuses).map((row) => [String(row.menu_id), menuStatusOf(row)])),
    prices: Object.fromEntries(rowsOf(prices).map((row) => [String(row.menu_id), parseExposedChoices(row.exposed_choices)])),
    choiceStatuses: Object.fromEntries(
      rowsOf(choices).map((row) => [
        choiceStatusKey(textOf(row.group_key), textOf(row.choice_id)),
        { isSoldOut: row.is_sold_out === true, stockQuantity: typeof row.stock_quantity === 'number' ? row.stock_quantity : null },
      ]),
    ),
    groups: groups.map((group) => ({ id: group.id, name: group.name, choices: group.choices.map((choice) => ({ id: choice.id, name: choice.name })) })),
  };
}

export type WriteOutcome = { ok: true } | { ok: false; reason: string };

type Rpc = (name: string, args: Record<string, unknown>) => PromiseLike<{ data: unknown; error: unknown }>;

async function write(rpc: Rpc, proofs: OperatorProofs, name: string, args: Record<string, unknown>): Promise<WriteOutcome> {
  if (!proofs.staffId || !proofs.operatorToken || !proofs.deviceOrderToken) return { ok: false, reason: OPERATOR_REQUIRED_TEXT };
  try {
    const { data, error } = await rpc(name, {
      ...args,
      p_device_order_token: proofs.deviceOrderToken,
      p_operator_token: proofs.operatorToken,
      p_device_id: proofs.deviceId,
      p_staff_id: proofs.staffId,
    });
    if (error) return { ok: false, reason: errorText(error) || SAVE_FAILED };
    if (isPlainObject(data) && data.success === false) return { ok: false, reason: textOf(data.error) || SAVE_FAILED };
    return { ok: true };
  } catch (failure) {
    return { ok: false, reason: failure instanceof Error ? failure.message : SAVE_FAILED };
  }
}

export type MenuPatch = { sales_status: 'on_sale' | 'hidden' } | { is_sold_out: boolean } | { stock_quantity: number | null };

export function updateMenuStatus(rpc: Rpc, proofs: OperatorProofs, storeId: string, menuId: string, patch: MenuPatch) {
  return write(rpc, proofs, 'terminal_update_store_menu_status', { p_store_id: storeId, p_menu_id: menuId, p_patch: patch, p_device_type: 'pos' });
}

export function upsertChoiceStatus(
  rpc: Rpc,
  proofs: OperatorProofs,
  storeId: string,
  group: MasterGroup,
  choiceId: string,
  isSoldOut: boolean,
  stockQuantity: number | null,
) {
  return write(rpc, proofs, 'terminal_upsert_store_option_choice_status', {
    p_store_id: storeId,
    p_option_group_id: group.id,
    p_group_key: group.name,
    p_choice_id: choiceId,
    p_is_sold_out: isSoldOut,
    p_stock_quantity: stockQuantity,
    p_device_type: 'pos',
  });
}

/** The exposed choices carry the proofs like every other status write. */
export function setExposedChoices(rpc: Rpc, proofs: OperatorProofs, storeId: string, menuId: string, exposed: ExposedChoices | null) {
  return write(rpc, proofs, 'pos_set_menu_exposed_choices', { p_store_id: storeId, p_menu_id: menuId, p_exposed: exposed });
}
