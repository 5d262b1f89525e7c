// The start scripts: start-free-port.sh hands --keep on to start.sh, so a
// restart through it keeps the data the database holds.
import { execFileSync, spawnSync } from 'node:child_process'
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const hosted = join(dirname(fileURLToPath(import.meta.url)), '..')

describe('start-free-port.sh', () => {
  // The script beside a start.sh that records its arguments.
  function withRecordingStart(run) {
    const dir = mkdtempSync(join(tmpdir(), 'hosted-start-'))
    try {
      copyFileSync(join(hosted, 'start-free-port.sh'), join(dir, 'start-free-port.sh'))
      writeFileSync(join(dir, 'start.sh'), `#!/usr/bin/env bash\necho "$*" > "$(dirname "$0")/arguments"\n`, { mode: 0o755 })
      return run(join(dir, 'start-free-port.sh'), () => readFileSync(join(dir, 'arguments'), 'utf8').trim())
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  }

  it.each([
    [[], 'service state 1'],
    [['--keep'], 'service state 1 --keep'],
  ])('starts with %j and passes start.sh what it was given', (extra, passed) => {
    withRecordingStart((script, argumentsOf) => {
      // Port 1 of 127.0.0.1 has no listener here: the first port tried is taken.
      expect(execFileSync(script, ['service', 'state', '1', ...extra], { encoding: 'utf8' }).trim()).toBe('1')
      expect(argumentsOf()).toBe(passed)
    })
  })

  it('refuses a fourth argument it does not know', () => {
    withRecordingStart((script) => {
      const run = spawnSync(script, ['service', 'state', '1', '--kept'], { encoding: 'utf8' })
      expect(run.status).toBe(2)
      expect(run.stderr).toContain('[--keep]')
    })
  })
})
