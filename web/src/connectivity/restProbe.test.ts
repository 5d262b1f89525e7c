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

  // A body left unread keeps its connection from serving the next request.
  it('reads a short answer to its end and cancels a long one', async () => {
    const short = new Response('{"service":"rest"}', { status: 200 });
    vi.spyOn(globalThis, 'fetch').mockResolvedValueOnce(short);
    await expect(restProbe({ url: 'https://db.example', anonKey: 'pk', timeoutMs: 8_000 })()).resolves.toMatchObject({ ok: true });
    expect(short.bodyUsed).toBe(true);

    let pulled = 0;
    let cancelled = false;
    const endless = new ReadableStream<Uint8Array>({
      pull(controller) {
        pulled += 1;
        controller.enqueue(new Uint8Array(16 * 1024));
      },
      cancel() {
        cancelled = true;
      },
    });
    vi.spyOn(globalThis, 'fetch').mockResolvedValueOnce(new Response(endless, { status: 401 }));
    await expect(restProbe({ url: 'https://db.example', anonKey: 'pk', timeoutMs: 8_000 })()).resolves.toMatchObject({ ok: true });
    expect(cancelled).toBe(true);
    expect(pulled).toBeLessThan(10);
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
