import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The hosted database settings of a local build come from the stand-in that
// setup prepared (build/hosted-local/local.env). Variables already set in the
// environment, as a release build sets them for the real service, win.
const localServiceEnv = fileURLToPath(new URL('../build/hosted-local/local.env', import.meta.url));
if (existsSync(localServiceEnv)) {
  for (const line of readFileSync(localServiceEnv, 'utf8').split('\n')) {
    const match = /^(VITE_SUPABASE_(?:URL|ANON_KEY))=(.*)$/.exec(line.trim());
    if (match && process.env[match[1]!] === undefined) process.env[match[1]!] = match[2];
  }
}

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/testkit/setup.ts'],
    // PIN cache entries are hashed with 600,000 PBKDF2 rounds on purpose; a
    // login test hashes several times and must not fail on a busy machine.
    testTimeout: 20_000,
    // Tests never reach a real service: these only let the client module load.
    env: {
      VITE_SUPABASE_URL: 'http://127.0.0.1:54321',
      VITE_SUPABASE_ANON_KEY: 'test-publishable-key',
    },
  },
});
