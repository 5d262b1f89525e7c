// Reading loosely typed values that arrive from the database or a peer.

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The value when it is a text, else the empty text. */
export function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** A number that is neither NaN nor infinite. */
export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/**
 * What a failed call says, for a log line: the error's message, else the text
 * under `field` of the answer, else `fallback`; never a bare `false`.
 */
export function failureText(error: { message?: string } | null | undefined, data: unknown, field: string, fallback: string): string {
  if (error?.message) return error.message;
  const said = isPlainObject(data) ? data[field] : undefined;
  return typeof said === 'string' && said ? said : fallback;
}
