// The interface's print queue against the real print commands: a receipt
// and a kitchen ticket queued from the page reach their two pseudo-terminal
// printers byte for byte as the native side prints the record the queue
// should have sent (display settings and pager label applied); a kitchen
// printer that does not answer ends its job with the queue's failure text,
// and the receipt queued behind it still prints.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, waitUntil } from './harness/index.mjs';

// Printed times come from this fixed clock, so a second print of a record is the same bytes.
const NOW = '2026-12-17T10:30:00+09:00';
let harness;
let page;
const consoleLines = [];

const receipt = (orderNumber, orderId) => ({
  order_number: orderNumber,
  order_id: orderId,
  items: [
    { name: '(ICE) 아메리카노', qty: 2, price: 6000, unit_price: 3000, discount: 0, options: '샷 추가' },
    { name: '치즈 케이크', qty: 1, price: 5500, unit_price: 5500, discount: 0 },
  ],
  subtotal: 11500,
  discount: 0,
  total: 11500,
  payment_method: '현금',
  receipt_kind: 'sale',
  store_name: '미렐룬드 커피 시범점',
  pos_no: '01',
  bill_no: '000041',
  cashier: '박지호',
  received_amount: 20000,
  payments: [{ label: '현금', amount: 11500 }],
});

const ticket = (orderNumber, orderId) => ({
  order_number: orderNumber,
  order_id: orderId,
  items: [
    { name: '[ICE] 아메리카노', qty: 2, options: '샷 추가\n연하게' },
    { name: '치즈 케이크', qty: 1 },
  ],
  ticket_title: '[ POS 주문 ]',
  order_type: '[포장/진동벨 7]',
  customer_request: '빨대 빼주세요',
});

const settledBytes = (port) => harness.printers.settled(port);

/** The bytes the native side prints for `data` when called directly. */
async function printedDirectly(command, data, port) {
  harness.printers.clear(port);
  expect(await harness.native.call(command, { data })).toHaveProperty('ok');
  const bytes = await settledBytes(port);
  harness.printers.clear(port);
  return bytes;
}

/** The queue's trace lines in the native trace file. */
function traceLines() {
  const file = join(harness.native.dataHome, 'local.mirelund.posapp', 'kitchen_print_trace.jsonl');
  try {
    return readFileSync(file, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  } catch {
    return [];
  }
}

beforeAll(async () => {
  harness = await startHarness({ printers: ['COM1', 'COM2'], now: NOW });
  page = await harness.open('/e2e/probe/index.html');
  page.on('console', (message) => consoleLines.push(message.text()));
  await page.waitForFunction(() => Boolean(window.probe));
});

afterAll(async () => {
  await harness?.stop();
});

describe('the print queue', () => {
  it('prints a receipt and a kitchen ticket on their printers byte for byte, and the ticket once a minute', async () => {
    await harness.native.call('set_printer_config', {
      printers: [
        { port: 'COM1', baud_rate: 115200, receipt: true, kitchen: false },
        { port: 'COM2', baud_rate: 115200, receipt: false, kitchen: true },
      ],
    });
    harness.printers.clear('COM1');
    harness.printers.clear('COM2');
    await page.evaluate(() => {
      localStorage.setItem('pos_receipt_display_settings', JSON.stringify({ menuNameMode: 'masked', hideOptions: true }));
      window.probe.learnPagerNumber('order-e2e-41', 7);
    });
    const outcomes = await page.evaluate(
      ([sale, order]) => Promise.all([window.probe.enqueueReceipt(sale), window.probe.enqueueKitchenTicket(order)]),
      [receipt('41', 'order-e2e-41'), ticket('41', 'order-e2e-41')],
    );
    expect(outcomes).toEqual([true, { status: 'printed' }]);
    const receiptBytes = await settledBytes('COM1');
    const ticketBytes = await settledBytes('COM2');

    // What the queue should have sent: masked names without options, the pager label as the table.
    const shown = { ...receiptWithMaskedNames(receipt('41', 'order-e2e-41')), table_no: '진동벨 7번' };
    expect(receiptBytes.toString('hex')).toBe((await printedDirectly('print_receipt', shown, 'COM1')).toString('hex'));
    expect(ticketBytes.toString('hex')).toBe((await printedDirectly('print_kitchen_ticket', ticket('41', 'order-e2e-41'), 'COM2')).toString('hex'));
    const receiptText = new TextDecoder('euc-kr').decode(receiptBytes);
    expect(receiptText).toContain('진동벨 7번');
    expect(receiptText).toContain('(ICE) 아***');
    expect(receiptText).not.toContain('아메리카노');
    expect(new TextDecoder('euc-kr').decode(ticketBytes)).toContain('빨대 빼주세요');

    // An automatic repeat of the same order within the minute prints nothing.
    expect(await page.evaluate((order) => window.probe.enqueueKitchenTicket(order), ticket('41', 'order-e2e-41'))).toEqual({
      status: 'printed',
    });
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(harness.printers.received('COM2')).toHaveLength(0);
    const decisions = await waitUntil(() => {
      const found = traceLines().filter((line) => line.key === 'order-e2e-41');
      return found.length >= 3 && found;
    }, 'the trace of order 41');
    expect(decisions.map((line) => line.decision ?? line.status)).toEqual(['queued', 'printed', 'skipped_recent']);
    expect(decisions[1]).toMatchObject({ event: 'queue_result', attempts: 1, paperLikelyOut: true, online: true, visible: 'visible' });
  });

  it('ends a job on a printer that does not answer with the failure text, and prints the next job', async () => {
    // COM3 has no printer behind it: the port never opens.
    await harness.native.call('set_printer_config', {
      printers: [
        { port: 'COM1', baud_rate: 115200, receipt: true, kitchen: false },
        { port: 'COM3', baud_rate: 9600, receipt: false, kitchen: true },
      ],
    });
    harness.printers.clear('COM1');
    harness.printers.clear('COM2');
    const outcomes = await page.evaluate(
      ([order, sale]) => Promise.all([window.probe.enqueueKitchenTicket(order), window.probe.enqueueReceipt(sale)]),
      [ticket('42', 'order-e2e-42'), receipt('42', null)],
    );
    expect(outcomes).toEqual([{ status: 'failed' }, true]);
    expect(consoleLines).toContain('[인쇄 큐] 주방:42 최종 실패 — 수동 확인 필요');
    expect(consoleLines.filter((line) => line.startsWith('[인쇄 큐] 주방:42 시도 '))).toHaveLength(3);
    expect(consoleLines.find((line) => line.startsWith('[인쇄 큐] 주방:42 시도 1/3 실패: '))).toMatch(
      /^\[인쇄 큐\] 주방:42 시도 1\/3 실패: 모든 프린터 출력 실패: COM3: 프린터 연결 실패 /,
    );
    const [result] = await waitUntil(() => {
      const found = traceLines().filter((line) => line.key === 'order-e2e-42' && line.event === 'queue_result');
      return found.length > 0 && found;
    }, 'the result of order 42');
    expect(result).toMatchObject({ status: 'failed', attempts: 3, paperLikelyOut: false });
    expect(result.error).toMatch(/^모든 프린터 출력 실패: COM3/);

    // The receipt waited for the failed ticket and then printed as it should.
    const receiptBytes = await settledBytes('COM1');
    expect(receiptBytes.toString('hex')).toBe((await printedDirectly('print_receipt', receiptWithMaskedNames(receipt('42', null)), 'COM1')).toString('hex'));
    expect(harness.printers.received('COM2')).toHaveLength(0);
  });

  it('tells the screen why a receipt did not print when no printer is a receipt target', async () => {
    // Two printers, neither marked for receipts: the native side refuses the receipt.
    await harness.native.call('set_printer_config', {
      printers: [
        { port: 'COM1', baud_rate: 115200, kitchen: true },
        { port: 'COM2', baud_rate: 115200, kitchen: false },
      ],
    });
    harness.printers.clear('COM1');
    harness.printers.clear('COM2');
    expect(await page.evaluate((sale) => window.probe.enqueueReceipt(sale), receipt('43', null))).toBe(false);
    expect(await page.evaluate(() => window.probe.currentReceiptFailure()?.text)).toBe(
      '영수증이 출력되지 않았습니다. 영수증 출력 대상 프린터가 지정되지 않았습니다. 프린터 설정에서 출력할 프린터를 체크하세요.',
    );
    expect(harness.printers.received('COM1')).toHaveLength(0);
    expect(harness.printers.received('COM2')).toHaveLength(0);
  });
});

/** The receipt as the stored display settings show it: masked names, no options. */
function receiptWithMaskedNames(sale) {
  return {
    ...sale,
    items: sale.items.map(({ options: _options, ...item }, index) => ({ ...item, name: ['(ICE) 아***', '치***'][index] })),
  };
}
