// The store's stamp history: its rows as the dialog shows them, and the
// outcome of one read (rows, the missing operator proof, or a failure).
import { isOperatorProofMissing, MEMBER_PROOF_REQUIRED_TEXT } from '../auth/operatorProof';
import { errorText } from '../db/errors';
import { isPlainObject, textOf } from '../rules/values';

export interface StampTransaction {
  id: string;
  createdAt: string;
  userName: string;
  userPhone: string;
  type: string;
  count: number;
  reason: string;
}

export type StampHistoryOutcome =
  | { kind: 'rows'; rows: StampTransaction[] }
  | { kind: 'failed'; message: string };

const TYPE_LABELS: Record<string, string> = { earn: '적립', manual_add: '수동 +', manual_deduct: '수동 −', expire: '만료' };

/** The kind of change as the table names it; another kind unchanged. */
export function stampTypeLabel(type: string): string {
  return TYPE_LABELS[type] ?? type;
}

/** "+3" for a gain, the plain number otherwise. */
export function stampCountText(count: number): string {
  return count > 0 ? `+${count}` : String(count);
}

const KST_OFFSET_MS = 9 * 60 * 60 * 1000;
const two = (n: number) => String(n).padStart(2, '0');

/** "03. 15. 오후 02:05": month, day, hour and minute in Korea time, Korean style; the text itself when it is not a time. */
export function stampTimeText(iso: string): string {
  const ms = Date.parse(iso);
  if (Number.isNaN(ms)) return iso;
  const korea = new Date(ms + KST_OFFSET_MS);
  const hour = korea.getUTCHours();
  return `${two(korea.getUTCMonth() + 1)}. ${two(korea.getUTCDate())}. ${hour < 12 ? '오전' : '오후'} ${two(hour % 12 || 12)}:${two(korea.getUTCMinutes())}`;
}

export function stampTransactionOf(row: unknown): StampTransaction {
  const value = isPlainObject(row) ? row : {};
  return {
    id: String(value.id ?? ''),
    createdAt: textOf(value.created_at),
    userName: textOf(value.user_name),
    userPhone: textOf(value.user_phone),
    type: textOf(value.type),
    count: Number(value.count) || 0,
    reason: textOf(value.reason),
  };
}

/** What one answer of the history procedure means for the dialog. */
export function stampHistoryOutcome(data: unknown, error: unknown): StampHistoryOutcome {
  if (isOperatorProofMissing(error, data)) return { kind: 'failed', message: MEMBER_PROOF_REQUIRED_TEXT };
  if (error) {
    console.warn('[POS] stamp history error:', error);
    return { kind: 'failed', message: errorText(error) || '조회 실패' };
  }
  if (!Array.isArray(data)) {
    console.warn('[POS] stamp history error:', data);
    return { kind: 'failed', message: (isPlainObject(data) && textOf(data.error)) || '조회 실패' };
  }
  return { kind: 'rows', rows: data.map(stampTransactionOf) };
}
