// The hosted database stand-in of a browser test: started by the suite's
// runner before the test (web/e2e/run-suite.sh); here it can be taken away
// and brought back with its data, and its rows read.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

export function standIn({ hostedDir, serviceBinary, stateDir, port }) {
  const run = (script, args) => execFileSync(join(hostedDir, script), args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
  return {
    port,
    stateDir,
    /** The service and its database stop: every request fails as on a lost connection. */
    outage: () => run('stop.sh', [stateDir]),
    /** Both start again on the same address with the data they held. */
    restore: () => run('start.sh', [serviceBinary, stateDir, String(port), '--keep']),
    /** Runs statements as the database's superuser (test data, faults). */
    sql: (statements) => run('cluster.sh', ['psql', stateDir, '-c', statements]),
    /** The rows of a query, as objects (read as the database's superuser). */
    rows(query) {
      const text = run('cluster.sh', ['psql', stateDir, '-At', '-c', `select coalesce(json_agg(t), '[]') from (${query}) t`]);
      return JSON.parse(text);
    },
  };
}
