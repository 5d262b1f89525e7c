// The page's one database client.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { hostedSettings } from '../settings';

export interface BrowserClientOptions {
  url?: string;
  anonKey?: string;
  globalHeaders?: Record<string, string>;
  /** Asked before every request; its headers override same-named ones. */
  getGlobalHeaders?: () => Record<string, string>;
}

/** The service URL and key from the build settings; fails naming what is missing. */
export function supabaseConfig(): { url: string; anonKey: string } {
  const { url, anonKey } = hostedSettings();
  const missing = [!url && 'VITE_SUPABASE_URL', !anonKey && 'VITE_SUPABASE_ANON_KEY'].filter(Boolean);
  if (missing.length > 0) throw new Error(`Missing hosted database settings: ${missing.join(', ')}`);
  return { url, anonKey };
}

function fetchWithHeaders(getGlobalHeaders: () => Record<string, string>): typeof fetch {
  return (input, init) => {
    const headers = new Headers(init?.headers);
    for (const [name, value] of Object.entries(getGlobalHeaders())) headers.set(name, value);
    return fetch(input, { ...init, headers });
  };
}

let pageClient: SupabaseClient | null = null;

/**
 * The client of the page: the first call creates it, later calls answer that
 * same client whatever they pass.
 */
export function createBrowserClient(options: BrowserClientOptions = {}): SupabaseClient {
  if (pageClient) return pageClient;
  const { url, anonKey } = options.url && options.anonKey ? { url: options.url, anonKey: options.anonKey } : supabaseConfig();
  pageClient = createClient(url, anonKey, {
    auth: {
      persistSession: true,
      autoRefreshToken: true,
      // The POS never signs in through a redirect; a session offered in the
      // page address would only let a link choose whose session the POS runs on.
      detectSessionInUrl: false,
    },
    realtime: { params: { eventsPerSecond: 40 } },
    global: {
      headers: options.globalHeaders ?? {},
      ...(options.getGlobalHeaders ? { fetch: fetchWithHeaders(options.getGlobalHeaders) } : {}),
    },
  });
  return pageClient;
}
