// The package's rule for readers that take options: fail by default, or warn
// and answer an empty result when the caller passes `throwOnError: false`.

export interface ReaderOptions {
  throwOnError?: boolean;
}

export function readFailure<T>(tag: string, error: unknown, options: ReaderOptions | undefined, empty: T): T {
  if (options?.throwOnError !== false) {
    if (error instanceof Error) throw error;
    const message =
      error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string'
        ? (error as { message: string }).message
        : String(error);
    throw new Error(`${tag} failed: ${message}`);
  }
  console.warn(`${tag} failed:`, error);
  return empty;
}

/** A value for a PostgREST logic tree (`or=(...)`), quoted so that commas and brackets stay data. */
export function filterValue(value: string): string {
  return `"${value.replace(/["\\]/g, (char) => `\\${char}`)}"`;
}
