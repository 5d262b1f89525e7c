// How the interface reads the hosted database's error values.

/** A database error as the callers rely on it; any field may be missing. */
export interface DbError {
  code?: string;
  message?: string;
  details?: string;
  hint?: string;
  status?: number;
}

export interface DbAnswer<T = unknown> {
  data: T | null;
  error: DbError | null;
}

function field(error: unknown, name: keyof DbError): string {
  if (!error || typeof error !== 'object') return '';
  const value = (error as Record<string, unknown>)[name];
  return typeof value === 'string' ? value : '';
}

export function errorCode(error: unknown): string {
  return field(error, 'code').toUpperCase();
}

/** The error's message, details and hint joined by blanks (the error itself first when it is a text). */
export function errorText(error: unknown): string {
  const parts = typeof error === 'string' ? [error] : [];
  parts.push(field(error, 'message'), field(error, 'details'), field(error, 'hint'));
  return parts.filter(Boolean).join(' ');
}

/** The session token was refused as expired. */
export function isJwtExpiredError(error: unknown): boolean {
  if (!error) return false;
  const code = errorCode(error);
  if (code === 'PGRST301') return true;
  if (code !== 'PGRST303' && code !== '') return false;
  const text = errorText(error).toUpperCase();
  return text.includes('JWT') && text.includes('EXPIRED');
}

/** Runs the call; on an expired session renews it and runs the call once more. */
export async function withPosAuthRetry<A extends { error: unknown }>(
  call: () => PromiseLike<A>,
  recover: () => Promise<unknown>,
): Promise<A> {
  const first = await call();
  if (!isJwtExpiredError(first.error)) return first;
  await recover();
  return call();
}

const MISSING_PROCEDURE = new Set(['PGRST202', '42883']);

/** Runs the newer procedure; where the database does not have it, its older name. */
export async function withLegacyRpcFallback<A extends { error: unknown }, B>(
  primary: () => PromiseLike<A>,
  legacy: () => PromiseLike<B>,
): Promise<A | B> {
  const first = await primary();
  return MISSING_PROCEDURE.has(errorCode(first.error)) ? legacy() : first;
}
