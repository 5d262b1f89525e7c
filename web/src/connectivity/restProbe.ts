// Probes the database's REST root with the publishable key only (no session work).
import type { ProbeResult } from './monitor';

export interface RestProbeSettings {
  url: string;
  anonKey: string;
  timeoutMs: number;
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
      // A client error still proves the service is up.
      if (response.status >= 500) return { ok: false, reason: `http_${response.status}` };
      return { ok: true, rttMs: Math.round(performance.now() - startedAt) };
    } catch (error) {
      if (controller.signal.aborted) return { ok: false, reason: 'timeout' };
      return { ok: false, reason: error instanceof Error ? error.message : 'fetch_error' };
    } finally {
      clearTimeout(timer);
    }
  };
}
