// Receipt and kitchen printers of a browser test: pseudo-terminals linked in
// the serial folder under port names ("COM1"), each answering the status query
// as an online printer and keeping every byte the program sent it.
import { join } from 'node:path';
import { jsonLine, startProgram, waitUntil } from './processes.mjs';

export async function startPrinters({ binDir, serialDir, ports, log }) {
  const received = new Map(ports.map((port) => [port, Buffer.alloc(0)]));
  let ready = false;
  const program = startProgram(join(binDir, 'fake_printers'), [serialDir, ...ports], {
    name: 'printers',
    log,
    onLine(line) {
      const message = jsonLine(line);
      if (message?.ready) ready = true;
      if (message?.port) received.set(message.port, Buffer.concat([received.get(message.port), Buffer.from(message.bytes, 'base64')]));
    },
  });
  await waitUntil(() => ready, 'the printers');
  async function settled(port, limitMs = 30_000) {
    let seen = -1;
    await waitUntil(
      () => {
        const length = received.get(port).length;
        const quiet = length > 0 && length === seen;
        seen = length;
        return quiet;
      },
      `bytes on ${port}`,
      limitMs,
      300,
    );
    return Buffer.from(received.get(port));
  }
  return {
    /** Every byte the printer on `port` has received so far. */
    received: (port) => received.get(port),
    /** Forgets what the printer on `port` received. */
    clear: (port) => received.set(port, Buffer.alloc(0)),
    /** Everything the printer on `port` received, once bytes came and nothing more has come for 300 ms. */
    settled,
    /** The settled bytes of `port`, which are then forgotten: the next document starts empty. */
    async take(port, limitMs = 30_000) {
      const bytes = await settled(port, limitMs);
      received.set(port, Buffer.alloc(0));
      return bytes;
    },
    /** Waits until the bytes received on `port` satisfy `test` (by default: any at all). */
    waitFor: (port, test = (bytes) => bytes.length > 0, limitMs = 30_000) =>
      waitUntil(() => test(received.get(port)) && received.get(port), `bytes on ${port}`, limitMs),
    stop: () => program.stop(),
  };
}
