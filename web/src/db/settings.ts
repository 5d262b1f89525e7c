// The hosted database service's build settings. They are public values (the
// service URL and its publishable key); a build takes them from the
// environment variables of the same name or from web/.env.

export interface HostedSettings {
  url: string;
  anonKey: string;
}

export function hostedSettings(): HostedSettings {
  return {
    url: (import.meta.env.VITE_SUPABASE_URL ?? '').trim(),
    anonKey: (import.meta.env.VITE_SUPABASE_ANON_KEY ?? '').trim(),
  };
}

