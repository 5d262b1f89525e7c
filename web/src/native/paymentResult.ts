// A terminal answer as the interface may rely on it. The native side writes a
// PaymentResult, but whatever arrives is read field by field: flags only when
// they are exactly true, texts only when they are texts.
import { isPlainObject } from '../rules/values';
import type { PaymentResult } from './types';

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

function rawFields(value: unknown): Record<string, string> | null {
  if (!isPlainObject(value)) return null;
  const fields: Record<string, string> = {};
  for (const [key, field] of Object.entries(value)) if (typeof field === 'string') fields[key] = field;
  return fields;
}

/** The payment result in an answer of any shape; anything unreadable reads as not successful. */
export function readPaymentResult(value: unknown): PaymentResult {
  const answer = isPlainObject(value) ? value : {};
  return {
    success: answer.success === true,
    error_code: textOrNull(answer.error_code),
    approval_no: textOrNull(answer.approval_no),
    transaction_id: textOrNull(answer.transaction_id),
    card_name: textOrNull(answer.card_name),
    card_no: textOrNull(answer.card_no),
    message: textOrNull(answer.message),
    transaction_date: textOrNull(answer.transaction_date),
    easy_pay_brand: textOrNull(answer.easy_pay_brand),
    raw_response: rawFields(answer.raw_response),
  };
}

/** A result of the interface's own making: not successful, with its code and message and no terminal fields. */
export function failedPaymentResult(errorCode: string, message: string): PaymentResult {
  return { ...readPaymentResult(null), error_code: errorCode, message };
}
