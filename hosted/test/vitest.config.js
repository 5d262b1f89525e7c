import { defineConfig } from 'vitest/config'

// One service and one database serve every test file: files run one after
// the other so that rows one file writes never surprise another.
export default defineConfig({
  test: {
    include: ['*.test.js'],
    fileParallelism: false,
    testTimeout: 20000,
  },
})
