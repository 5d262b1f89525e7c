// Recognising calls that the database refused for want of a valid operator
// proof, and whether an operator token can still be offered.
import { isPlainObject } from '../rules/values';
import { isLaterThan } from '../rules/times';

const OPERATOR_PROOF_WORDS = ['POS_OPERATOR_PROOF_REQUIRED', 'POS_DEVICE_AND_OPERATOR_PROOF_REQUIRED', 'INVALID_OPERATOR_SESSION'];
const ORDER_MUTATION_PROOF_WORDS = ['ORDER_MUTATION_PROOF_REQUIRED', 'POS_OPERATOR_PROOF_REQUIRED', 'INVALID_OPERATOR_SESSION'];

/** Shown where a member function is refused for want of an operator proof. */
export const MEMBER_PROOF_REQUIRED_TEXT = '회원 기능은 직원 PIN 입력 후 사용할 수 있습니다.';

/** The text a refusal is searched in: a text itself, or an object's error, code, message and details. */
function searchText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (!isPlainObject(value)) return '';
  return ['error', 'code', 'message', 'details']
    .map((name) => value[name])
    .filter((part): part is string => typeof part === 'string')
    .join(' ');
}

export function isOperatorProofMissing(error: unknown, data: unknown): boolean {
  const text = `${searchText(error)} ${searchText(data)}`;
  return OPERATOR_PROOF_WORDS.some((word) => text.includes(word));
}

export function isOrderMutationProofMissing(text: string): boolean {
  return ORDER_MUTATION_PROOF_WORDS.some((word) => text.includes(word));
}

export function isOperatorTokenValid(token: string | null | undefined, expiresAt: string | null | undefined, now: number): boolean {
  return Boolean(token) && isLaterThan(expiresAt, now);
}
