// The harness itself, as every later browser test relies on it: a page's
// bridge reaches the real native commands (exact answers and error texts,
// bytes at the pseudo-terminal printer), events travel between windows, the
// LAN bus relays, the card agent answers at its fixed address, and the
// stand-in comes back from an outage with its data.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, approvalReply } from './harness/index.mjs';

const STORE_ID = '5b1c0de0-0000-4000-8000-000000000001';
let harness;
let page;

const invoke = (cmd, args) =>
  page.evaluate(
    ([name, value]) => window.__MIRELUND_SHELL__.invoke(name, value).then((ok) => ({ ok }), (err) => ({ err })),
    [cmd, args],
  );

beforeAll(async () => {
  harness = await startHarness({
    printers: ['COM1'],
    agent: { replies: [approvalReply({ SUC: '00', RS04: '0000', RS09: '30871925', MSG: '정상승인' })] },
    lanBus: true,
  });
  page = await harness.open('/');
});

afterAll(async () => {
  await harness?.stop();
});

describe('the harness', () => {
  it('passes native answers and error texts through unchanged', async () => {
    expect(await invoke('remote_support_enabled', {})).toEqual({ ok: false });
    expect(await invoke('nope', {})).toEqual({ err: 'Command nope not found' });
    expect(await invoke('speak_korean', {})).toEqual({
      err: 'invalid args `text` for command `speak_korean`: command speak_korean missing required key text',
    });
    expect(await invoke('shell:no.such', {})).toEqual({ err: 'Command shell:no.such not found' });
  });

  it('prints through the page to a pseudo-terminal printer', async () => {
    const status = await invoke('set_printer_config', { printers: [{ port: 'COM1', baud_rate: 115200, receipt: true }] });
    expect(status.ok).toMatchObject({ enabled: true, connected: true });
    harness.printers.clear('COM1');
    const data = {
      order_number: 'A-17',
      items: [{ name: '아메리카노', qty: 2, price: 2800, unit_price: 2800, discount: 0 }],
      subtotal: 5600,
      discount: 0,
      total: 5600,
      payment_method: '현금',
      store_name: '미렐룬드 커피 시범점',
    };
    expect(await invoke('print_receipt', { data })).toEqual({ ok: '출력 완료 (COM1)' });
    const bytes = await harness.printers.waitFor('COM1');
    expect([...bytes.subarray(0, 2)]).toEqual([0x1b, 0x40]);
    const text = new TextDecoder('euc-kr').decode(bytes);
    expect(text).toContain('아메리카노');
    expect(text).toContain('미렐룬드 커피 시범점');
  });

  it('reaches the card agent at its fixed address', async () => {
    const answer = await invoke('request_payment', { request: { amount: 1500, installment: 0, payment_method: 'credit' } });
    expect(answer.ok).toMatchObject({ success: true, approval_no: '30871925' });
    expect(harness.agent.requestsOfKind('D1')).toHaveLength(1);
    expect(harness.agent.requestsOfKind('D1')[0][2]).toBe('1500');
  });

  it('carries events to a window the page opened', async () => {
    await invoke('shell:window.create', { label: 'customer-display', url: '/customer-display', width: 1024, height: 768 });
    const display = harness.page('customer-display');
    await display.waitForFunction(() => Boolean(window.__MIRELUND_SHELL__));
    await display.evaluate(() => {
      window.received = [];
      window.__MIRELUND_SHELL__.listen('customer-display-event', (payload) => window.received.push(payload));
    });
    expect(await invoke('shell:window.list', {})).toEqual({ ok: ['customer-display', 'main'] });
    await invoke('shell:event.emitTo', { target: 'customer-display', event: 'customer-display-event', payload: { type: 'IDLE' } });
    await invoke('shell:event.emitTo', { target: 'customer-display', event: 'customer-display-event', payload: { type: 'CART_UPDATE' } });
    expect(await display.evaluate(() => window.received)).toEqual([{ type: 'IDLE' }, { type: 'CART_UPDATE' }]);
    expect(await display.evaluate(() => window.__MIRELUND_SHELL__.label)).toBe('customer-display');
  });

  it('relays LAN bus messages to every client', async () => {
    const echoed = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const socket = new WebSocket('ws://127.0.0.1:8787/ws');
          socket.onopen = () => socket.send('{"type":"ping"}');
          socket.onmessage = (message) => {
            resolve(message.data);
            socket.close();
          };
          socket.onerror = () => reject(new Error('no bus'));
        }),
    );
    expect(echoed).toBe('{"type":"ping"}');
  });

  it('brings the stand-in back from an outage with its data', async () => {
    harness.standIn.sql(`insert into public.staff_calls (store_id, table_number, message) values ('${STORE_ID}', 'H1', 'harness')`);
    harness.standIn.outage();
    expect(() => harness.standIn.rows('select 1')).toThrow();
    harness.standIn.restore();
    expect(harness.standIn.rows("select table_number from public.staff_calls where message = 'harness'")).toEqual([{ table_number: 'H1' }]);
  });
});
