// The customer panel's calls to the hosted database: lookups by phone,
// customer number and barcode, the two registrations and manual stamps.
// Each answers an outcome the panel shows; none fails.
import { isOperatorProofMissing, MEMBER_PROOF_REQUIRED_TEXT } from '../auth/operatorProof';
import { isPrepaidAccountGone } from '../journals/storePrepaidJournal';
import { isPlainObject } from '../rules/values';
import {
  customerFromRow,
  customerNumberQuery,
  manualStampErrorText,
  memberBarcode,
  OPERATOR_REAUTH_CODES,
  phoneQuery,
  type CustomerRecord,
} from './customerRules';

export interface RpcAnswer {
  data: unknown;
  error: { message?: string } | null;
}

/** What every member call needs: the client's procedure call and the device and operator proofs. */
export interface MemberCallDeps {
  rpc: ((name: string, args: Record<string, unknown>) => PromiseLike<RpcAnswer>) | null;
  storeId: string | null;
  deviceOrderToken: string | null;
  deviceId: string;
  staffId: string | null;
  runWithOperatorReauth<T>(action: (operatorToken: string | null) => Promise<T>, needsReauth?: (answer: T) => boolean): Promise<T>;
}

export type LookupOutcome =
  | { kind: 'found'; customer: CustomerRecord }
  | { kind: 'candidates'; customers: CustomerRecord[] }
  | { kind: 'notFound'; message: string | null; last4: boolean; accountGone: boolean }
  | { kind: 'failed'; message: string; accountGone: boolean };

export const NO_DATABASE_TEXT = '결제 시스템에 연결할 수 없습니다.';
export const INVALID_PHONE_TEXT = '휴대폰 전체 번호 또는 뒤 4자리를 입력해주세요.';
export const INVALID_CUSTOMER_NUMBER_TEXT = '선결제 고객번호는 1~20자리 숫자로 입력해주세요.';

const failed = (message: string, accountGone = false): LookupOutcome => ({ kind: 'failed', message, accountGone });
const rowOf = (data: unknown): Record<string, unknown> => {
  const row = Array.isArray(data) ? data[0] : data;
  return isPlainObject(row) ? row : {};
};
const textOf = (value: unknown) => (typeof value === 'string' && value ? value : null);

function operatorArgs(deps: MemberCallDeps, operatorToken: string | null) {
  return {
    p_store_id: deps.storeId,
    p_device_order_token: deps.deviceOrderToken,
    p_operator_token: operatorToken,
    p_device_id: deps.deviceId,
    p_staff_id: deps.staffId,
  };
}

/** Calls a member procedure with the proofs, asking the PIN again once when the operator proof is missing. */
export function callMemberProcedure(deps: MemberCallDeps, name: string, args: Record<string, unknown>): Promise<RpcAnswer> {
  const rpc = deps.rpc;
  if (!rpc) return Promise.resolve({ data: null, error: { message: NO_DATABASE_TEXT } });
  return deps.runWithOperatorReauth(async (token) => await rpc(name, { ...args, ...operatorArgs(deps, token) }));
}

export async function lookupMemberByPhone(deps: MemberCallDeps, entry: string): Promise<LookupOutcome> {
  const query = phoneQuery(entry);
  if (!query) return failed(INVALID_PHONE_TEXT);
  try {
    const answer = await callMemberProcedure(deps, 'pos_lookup_member', { p_phone: query.digits });
    if (isOperatorProofMissing(answer.error, answer.data)) return failed(MEMBER_PROOF_REQUIRED_TEXT);
    if (answer.error) {
      console.error('[POS] member lookup error:', answer.error);
      return failed('회원 조회에 실패했습니다.', isPrepaidAccountGone(answer.error));
    }
    const row = rowOf(answer.data);
    if (row.found !== true) {
      const members = Array.isArray(row.members) ? row.members : [];
      if (row.error === 'MULTIPLE_MEMBERS' && members.length > 0) {
        return { kind: 'candidates', customers: members.map((member) => customerFromRow(member)) };
      }
      if (row.error === 'INVALID_PHONE') return failed(INVALID_PHONE_TEXT);
      return { kind: 'notFound', message: textOf(row.message), last4: query.kind === 'last4', accountGone: isPrepaidAccountGone(row) };
    }
    return { kind: 'found', customer: customerFromRow(row, query.digits) };
  } catch (error) {
    console.error('[POS] searchMemberByPhone exception:', error);
    return failed('회원 조회 중 오류가 발생했습니다.');
  }
}

export async function lookupPrepaidCustomer(deps: MemberCallDeps, entry: string): Promise<LookupOutcome> {
  const number = customerNumberQuery(entry);
  if (!number) return failed(INVALID_CUSTOMER_NUMBER_TEXT);
  if (!deps.rpc) return failed(NO_DATABASE_TEXT);
  try {
    const answer = await callMemberProcedure(deps, 'pos_lookup_store_prepaid_customer', { p_customer_number: number });
    if (isOperatorProofMissing(answer.error, answer.data)) return failed(MEMBER_PROOF_REQUIRED_TEXT);
    if (answer.error) {
      console.error('[POS] prepaid customer lookup error:', answer.error);
      return failed(answer.error.message || '선결제 고객 조회에 실패했습니다.', isPrepaidAccountGone(answer.error));
    }
    const row = rowOf(answer.data);
    if (row.found !== true) {
      const accountGone = isPrepaidAccountGone(row);
      if (row.error === 'CUSTOMER_NOT_FOUND') return { kind: 'notFound', message: null, last4: false, accountGone };
      if (row.error === 'INVALID_CUSTOMER_NUMBER') return failed(INVALID_CUSTOMER_NUMBER_TEXT, accountGone);
      return failed('선결제 고객 조회 권한을 확인해주세요.', accountGone);
    }
    return { kind: 'found', customer: customerFromRow(row) };
  } catch (error) {
    console.error('[POS] prepaid customer lookup exception:', error);
    return failed('선결제 고객 조회 중 오류가 발생했습니다.');
  }
}

export async function lookupMemberByBarcode(deps: MemberCallDeps, scanned: string): Promise<LookupOutcome> {
  if (!deps.rpc) return failed(NO_DATABASE_TEXT);
  const barcode = memberBarcode(scanned);
  if (!barcode) return failed('회원 바코드 형식이 아닙니다.');
  try {
    const answer = await callMemberProcedure(deps, 'pos_lookup_member_by_barcode', { p_barcode: barcode });
    if (isOperatorProofMissing(answer.error, answer.data)) return failed(MEMBER_PROOF_REQUIRED_TEXT);
    if (answer.error) {
      console.error('[POS] barcode lookup error:', answer.error);
      return failed('회원 조회 실패');
    }
    const row = rowOf(answer.data);
    if (row.found !== true) return failed('등록되지 않은 회원 바코드입니다.');
    const customer = customerFromRow(row);
    return { kind: 'found', customer: { ...customer, customerNumber: null, customerMemo: '', identifierType: 'phone' } };
  } catch (error) {
    console.error('[POS] searchMemberByBarcode exception:', error);
    return failed('회원 조회 중 오류가 발생했습니다.');
  }
}

/** A registration's outcome: done, or the text to show. */
export type RegistrationOutcome = { ok: true } | { ok: false; message: string };

async function register(
  deps: MemberCallDeps,
  name: string,
  args: Record<string, unknown>,
  texts: { log: string; fallback: string; exception: string },
): Promise<RegistrationOutcome> {
  try {
    const answer = await callMemberProcedure(deps, name, args);
    if (isOperatorProofMissing(answer.error, answer.data)) return { ok: false, message: MEMBER_PROOF_REQUIRED_TEXT };
    if (answer.error) {
      console.error(texts.log, answer.error);
      return { ok: false, message: answer.error.message || texts.fallback };
    }
    const row = rowOf(answer.data);
    if (row.success !== true) return { ok: false, message: textOf(row.message) ?? textOf(row.error) ?? texts.fallback };
    return { ok: true };
  } catch {
    return { ok: false, message: texts.exception };
  }
}

/** Registers a walk-in member; only an entry of exactly 11 digits is sent. */
export function registerWalkInMember(deps: MemberCallDeps, digits: string, name: string): Promise<RegistrationOutcome> {
  if (!/^\d{11}$/.test(digits)) return Promise.resolve({ ok: false, message: '휴대폰 번호 11자리를 입력해주세요.' });
  return register(deps, 'pos_register_walk_in_member', { p_phone: digits, p_name: name.trim() }, {
    log: '[POS] walk-in register error:',
    fallback: '회원 등록에 실패했습니다.',
    exception: '회원 등록 중 오류가 발생했습니다.',
  });
}

export function registerPrepaidCustomer(deps: MemberCallDeps, number: string, name: string, memo: string): Promise<RegistrationOutcome> {
  return register(
    deps,
    'pos_register_store_prepaid_customer_profile',
    { p_customer_number: number, p_name: name.trim(), p_customer_memo: memo.trim() },
    {
      log: '[POS] prepaid customer register error:',
      fallback: '선결제 고객 등록에 실패했습니다.',
      exception: '선결제 고객 등록 중 오류가 발생했습니다.',
    },
  );
}

export const MANUAL_STAMP_REASON = 'POS 직원 직접 적립';

export type StampOutcome =
  | { kind: 'done'; answer: Record<string, unknown> }
  | { kind: 'skipped' }
  | { kind: 'refused'; text: string };

const needsStampReauth = (answer: RpcAnswer) =>
  isOperatorProofMissing(answer.error, answer.data) || OPERATOR_REAUTH_CODES.includes(String(rowOf(answer.data).error ?? ''));

/** Gives a member stamps by hand under a request id that makes a retry harmless. */
export async function accumulateStamps(deps: MemberCallDeps, phone: string, count: number, requestId: string): Promise<StampOutcome> {
  const rpc = deps.rpc;
  if (!rpc) return { kind: 'refused', text: `스탬프 적립 실패\n${NO_DATABASE_TEXT}` };
  try {
    const answer = await deps.runWithOperatorReauth(
      async (token) =>
        await rpc('manual_accumulate_stamp', {
          p_device_id: deps.deviceId,
          p_phone: phone,
          p_count: count,
          p_reason: MANUAL_STAMP_REASON,
          p_request_id: requestId,
          p_operator_token: token,
        }),
      needsStampReauth,
    );
    if (needsStampReauth(answer)) {
      console.warn('[POS] manual stamp skipped: staff PIN not re-entered');
      return { kind: 'skipped' };
    }
    if (answer.error) {
      console.error('[POS] manual_accumulate_stamp error:', answer.error);
      return { kind: 'refused', text: `스탬프 적립 실패\n${answer.error.message || '수동 적립에 실패했습니다.'}` };
    }
    const row = rowOf(answer.data);
    if (row.success !== true) return { kind: 'refused', text: `스탬프 적립 실패\n${manualStampErrorText(row.error, row.message)}` };
    return { kind: 'done', answer: row };
  } catch {
    return { kind: 'refused', text: '스탬프 적립 중 오류가 발생했습니다.' };
  }
}
