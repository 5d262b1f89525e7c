// Runs around every web test: each test starts with empty storage, real
// timers and no desktop bridge.
import { afterEach, vi } from 'vitest';
import { removeBridge } from './fakeBridge';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeBridge();
  localStorage.clear();
  sessionStorage.clear();
});
