// The build of the browser tests: the interface as it ships, plus the probe
// page through which the tests reach the interface's own modules where no
// screen uses them yet.
import { mergeConfig } from 'vite';
import base from '../vite.config';

export default mergeConfig(base, {
  build: { rollupOptions: { input: { main: 'index.html', probe: 'e2e/probe/index.html' } } },
});
