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

// Classes of failures that decide whether an order creation may be resent,
// must be looked up, or has certainly failed. A failure may carry a nested
// `error` with the same fields; codes of both levels count.

const DEFINITIVE_CODE_CLASSES = ['22', '23', '28', '42'];
const TRANSIENT_CODES = new Set([
  '57014', '57P01', '57P02', '57P03', '55P03', '40001', '40P01', '53100', '53200', '53300', '53400',
  '08000', '08001', '08003', '08004', '08006', '08007', 'PGRST000', 'PGRST001', 'PGRST002', 'PGRST003',
]);
/** The statement was cancelled, not granted its lock, or rolled back: it took no effect. */
const NOT_APPLIED_CODES = new Set(['57014', '55P03', '40001', '40P01']);
const NETWORK_PHRASES = [
  'failed to fetch', 'fetch failed', 'networkerror', 'network error', 'network request failed', 'load failed',
  'connection refused', 'connection reset', 'connection closed', 'econnrefused', 'econnreset', 'econnaborted',
  'etimedout', 'gateway timeout', 'service unavailable', 'aborterror', 'request timeout', 'canceling statement',
  'statement timeout', 'too many connections', 'server closed the connection', 'terminating connection',
];
const UPSTREAM_TIMEOUT = /upstream\S* timeout/;

function levels(error: unknown): Array<Record<string, unknown>> {
  if (!error || typeof error !== 'object') return [];
  const outer = error as Record<string, unknown>;
  const inner = outer.error;
  return inner && typeof inner === 'object' ? [outer, inner as Record<string, unknown>] : [outer];
}

/** The codes of both levels of a failure, upper-cased. */
export function dbErrorCodes(error: unknown): string[] {
  return levels(error)
    .map((level) => level.code)
    .filter((code): code is string => typeof code === 'string' && code !== '')
    .map((code) => code.toUpperCase());
}

const browserOffline = () => typeof navigator !== 'undefined' && navigator.onLine === false;

function mentionsNetwork(text: string): boolean {
  const lower = text.toLowerCase();
  return NETWORK_PHRASES.some((phrase) => lower.includes(phrase)) || UPSTREAM_TIMEOUT.test(lower);
}

/** Refused by the database itself: raised by a procedure, or a data, integrity, authorization or syntax error. */
export function isDefinitiveDbRejection(error: unknown): boolean {
  return dbErrorCodes(error).some((code) => code === 'P0001' || DEFINITIVE_CODE_CLASSES.some((prefix) => code.startsWith(prefix)));
}

/** The failure may pass: the network, an overloaded or restarting server, or a statement that was cut off. */
export function isTransientDbError(error: unknown): boolean {
  if (isDefinitiveDbRejection(error)) return false;
  if (browserOffline()) return true;
  if (!error || typeof error !== 'object') return mentionsNetwork(String(error ?? ''));
  const all = levels(error);
  if (all.some(({ status }) => typeof status === 'number' && (status >= 500 || status === 408 || status === 429))) return true;
  if (dbErrorCodes(error).some((code) => TRANSIENT_CODES.has(code))) return true;
  const texts = all.flatMap((level) => [level.message, level.details, level.hint]);
  if (error instanceof Error) texts.push(error.message);
  return mentionsNetwork(texts.filter((text): text is string => typeof text === 'string').join(' '));
}

/** A transient failure after which the database certainly did not apply the statement. */
export function isSafeToResend(error: unknown): boolean {
  return !isDefinitiveDbRejection(error) && !browserOffline() && dbErrorCodes(error).some((code) => NOT_APPLIED_CODES.has(code));
}

/** The failure's own words: message, else details, else hint; "Unknown error" when it has none. */
export function dbErrorText(error: unknown): string {
  if (error instanceof Error) return error.message || 'Unknown error';
  if (error && typeof error === 'object') {
    const text = ['message', 'details', 'hint'].map((key) => (error as Record<string, unknown>)[key]).find(
      (value): value is string => typeof value === 'string' && value !== '',
    );
    return text ?? 'Unknown error';
  }
  if (error === null || error === undefined || error === '') return 'Unknown error';
  return String(error);
}
