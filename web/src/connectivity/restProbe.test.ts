import { restProbe } from './restProbe';
import { useFakeClock } from '../testkit/fakeClock';

describe('restProbe', () => {
  it('GETs the REST root with the publishable key', async () => {
    const fetch = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('', { status: 200 }));
    await expect(restProbe({ url: 'https://db.example/', anonKey: 'pk', timeoutMs: 8_000 })()).resolves.toMatchObject({ ok: true });
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe('https://db.example/rest/v1/');
    expect(init).toMatchObject({ method: 'GET', headers: { apikey: 'pk', Authorization: 'Bearer pk' } });
  });

  it.each([
    [404, { ok: true }],
    [401, { ok: true }],
    [503, { ok: false, reason: 'http_503' }],
  ])('status %i → %j', async (status, expected) => {
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('', { status }));
    await expect(restProbe({ url: 'https://db.example', anonKey: 'pk', timeoutMs: 8_000 })()).resolves.toMatchObject(expected);
  });

  it.each([
    [new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['not an error', 'fetch_error'],
  ])('a failed request gives its reason', async (failure, reason) => {
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(failure);
    await expect(restProbe({ url: 'https://db.example', anonKey: 'pk', timeoutMs: 8_000 })()).resolves.toEqual({ ok: false, reason });
  });

  it('aborts after the time limit with the reason "timeout"', async () => {
    const clock = useFakeClock();
    vi.spyOn(globalThis, 'fetch').mockImplementation(
      (_, init) =>
        new Promise((_, reject) => init!.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))),
    );
    const probing = restProbe({ url: 'https://db.example', anonKey: 'pk', timeoutMs: 8_000 })();
    await clock.advance(8_000);
    await expect(probing).resolves.toEqual({ ok: false, reason: 'timeout' });
  });
});
