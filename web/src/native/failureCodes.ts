// Failures reach the screens as a native error string, an Error made by the
// interface (its message a code such as "PRINT_TIMEOUT" or
// "CHECKOUT_STAGE_TIMEOUT:wal_io"), or an error record of the hosted database.
// These are the three ways codes are picked out of them.

/** The text of a failure: the message of an Error, else the value as text; never throws. */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  if (failure && typeof failure === 'object') {
    const message = (failure as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  try {
    return String(failure);
  } catch {
    // A record without a usable text form (no prototype, a throwing toString).
    return Object.prototype.toString.call(failure);
  }
}

/** The failure's text is the code itself or begins with "CODE:". */
export function hasCodeOrPrefix(failure: unknown, code: string): boolean {
  const text = failureText(failure);
  return text === code || text.startsWith(`${code}:`);
}

/** The first of the codes that the failure's text contains, or null. */
export function findContainedCode(failure: unknown, codes: readonly string[]): string | null {
  const text = failureText(failure);
  return codes.find((code) => text.includes(code)) ?? null;
}

const TOKEN = /[A-Z][A-Z0-9_]*/g;

/**
 * Every upper-case token of every text found inside the values: nested records
 * and lists are walked (each record once, so cycles end), Error messages
 * included, each text upper-cased before it is split.
 */
export function failureTokens(...values: unknown[]): Set<string> {
  const tokens = new Set<string>();
  const seen = new Set<object>();
  const visit = (value: unknown): void => {
    if (typeof value === 'string') {
      for (const token of value.toUpperCase().match(TOKEN) ?? []) tokens.add(token);
      return;
    }
    if (!value || typeof value !== 'object' || seen.has(value)) return;
    seen.add(value);
    if (value instanceof Error) visit(value.message);
    for (const item of Array.isArray(value) ? value : Object.values(value)) visit(item);
  };
  values.forEach(visit);
  return tokens;
}

/** The first code of the set that stands as a token in the values, or null. */
export function findCodeToken(codes: Iterable<string>, ...values: unknown[]): string | null {
  const tokens = failureTokens(...values);
  for (const code of codes) if (tokens.has(code)) return code;
  return null;
}
