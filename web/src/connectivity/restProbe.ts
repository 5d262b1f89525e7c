// Probes the database's REST root with the publishable key only (no session work).
import type { ProbeResult } from './monitor';

export interface RestProbeSettings {
  url: string;
  anonKey: string;
  timeoutMs: number;
}

// An answer whose body is never read keeps its connection busy until the
// page lets go of it, so every probe (one each 5 s) would open a new TLS
// connection while the old ones linger. A short body is read to its end, so
// the connection serves the next request; a long one is cancelled.
const BODY_READ_LIMIT_BYTES = 64 * 1024;

async function releaseBody(response: Response): Promise<void> {
  const reader = response.body?.getReader();
  if (!reader) return;
  try {
    for (let received = 0; received <= BODY_READ_LIMIT_BYTES; ) {
      const { done, value } = await reader.read();
      if (done) return;
      received += value.byteLength;
    }
    await reader.cancel();
  } catch {
    // The status has answered the probe; how its body ended does not matter.
  }
}

export function restProbe({ url, anonKey, timeoutMs }: RestProbeSettings): () => Promise<ProbeResult> {
  const endpoint = `${url.replace(/\/$/, '')}/rest/v1/`;
  return async () => {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    const startedAt = performance.now();
    try {
      const response = await fetch(endpoint, {
        method: 'GET',
        headers: { apikey: anonKey, Authorization: `Bearer ${anonKey}` },
        signal: controller.signal,
      });
      const rttMs = Math.round(performance.now() - startedAt);
      await releaseBody(response);
      // A client error still proves the service is up.
      if (response.status >= 500) return { ok: false, reason: `http_${response.status}` };
      return { ok: true, rttMs };
    } catch (error) {
      if (controller.signal.aborted) return { ok: false, reason: 'timeout' };
      return { ok: false, reason: error instanceof Error ? error.message : 'fetch_error' };
    } finally {
      clearTimeout(timer);
    }
  };
}
