// The page client, with the network replaced.

async function freshModule() {
  vi.resetModules();
  return import('./browserClient');
}

describe('createBrowserClient', () => {
  afterEach(() => vi.unstubAllEnvs());

  it('is one client per page whatever later calls pass, and asks getGlobalHeaders before every request', async () => {
    const requests: Request[] = [];
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      requests.push(new Request(input as RequestInfo, init));
      return new Response('[]', { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
    const { createBrowserClient } = await freshModule();
    let round = 0;
    const client = createBrowserClient({
      url: 'http://127.0.0.1:54321',
      anonKey: 'pk',
      globalHeaders: { 'X-Store-Id': 'from-options' },
      getGlobalHeaders: () => ({ 'X-Store-Id': `asked-${(round += 1)}` }),
    });
    expect(createBrowserClient({ url: 'https://elsewhere', anonKey: 'other' })).toBe(client);
    await client.from('menus').select('id');
    await client.from('menus').select('id');
    const reads = requests.filter((request) => request.url.includes('/rest/v1/menus'));
    expect(reads.map((request) => request.headers.get('X-Store-Id'))).toEqual(['asked-1', 'asked-2']);
  });

  it('takes URL and key from the build settings and names the missing ones', async () => {
    vi.stubEnv('VITE_SUPABASE_URL', '');
    vi.stubEnv('VITE_SUPABASE_ANON_KEY', '');
    const { createBrowserClient, supabaseConfig } = await freshModule();
    expect(() => supabaseConfig()).toThrow('Missing hosted database settings: VITE_SUPABASE_URL, VITE_SUPABASE_ANON_KEY');
    expect(() => createBrowserClient({ anonKey: 'pk' })).toThrow('VITE_SUPABASE_URL');
  });
});
