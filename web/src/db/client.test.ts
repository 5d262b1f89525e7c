// The real client module, with the network replaced: what every request carries.

async function loadClientWith(storedStoreId: string | null) {
  vi.resetModules();
  if (storedStoreId !== null) localStorage.setItem('pos_store_id', storedStoreId);
  const requests: Request[] = [];
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
    requests.push(new Request(input as RequestInfo, init));
    return new Response('{}', { status: 200, headers: { 'Content-Type': 'application/json' } });
  });
  const module = await import('./client');
  return { ...module, requests };
}

describe('database client module', () => {
  it('sends the stored store id as X-Store-Id with every request', async () => {
    const { supabase, requests } = await loadClientWith(' 11111111-2222-3333-4444-555555555555 ');
    await supabase.rpc('get_store_staff_list', { p_store_id: 'x' });
    const rpc = requests.find((request) => request.url.includes('/rest/v1/rpc/get_store_staff_list'))!;
    expect(rpc.headers.get('X-Store-Id')).toBe('11111111-2222-3333-4444-555555555555');
    expect(rpc.headers.get('apikey')).toBe('test-publishable-key');
  });

  it.each([['   '], [null]])('sends no X-Store-Id when the stored id is %j', async (stored) => {
    const { supabase, requests } = await loadClientWith(stored);
    await supabase.rpc('get_store_staff_list', {});
    const rpc = requests.find((request) => request.url.includes('/rest/v1/rpc/'))!;
    expect(rpc.headers.has('X-Store-Id')).toBe(false);
  });

  it('is configured with the build key and signs in anonymously at load', async () => {
    const { isSupabaseConfigured, requests } = await loadClientWith(null);
    expect(isSupabaseConfigured()).toBe(true);
    await vi.waitFor(() => expect(requests.some((request) => request.url.includes('/auth/v1/signup'))).toBe(true));
  });
});
