// Browser tests: plain Node, one file at a time, generous time limits (a
// browser starts, the stand-in answers over TLS, offline needs four probes).
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/*.e2e.mjs', 'e2e/bench/*.bench.mjs'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 180_000,
    hookTimeout: 60_000,
  },
});
