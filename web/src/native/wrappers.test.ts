import { listenShellEvent, windowLabel } from './bridge';
import {
  checkPaymentModule,
  kiccCheckProcesses,
  kiccKillEzcardca,
  kiccKillEzmsr,
  kiccStartEzcardca,
  WEB_BUILD_MESSAGE,
} from './kicc';
import {
  npayCheckpointEnroll,
  npayCheckpointEnrollmentConfirm,
  npayCheckpointEnrollmentPreview,
  npayCheckpointEnrollmentStatus,
  npayConnectReadiness,
  type NpayEnrollmentPreview,
} from './naverpayConnect';
import { readPaymentResult } from './paymentResult';
import { appendPrintTrace } from './printTrace';
import {
  closeWindow,
  createWindow,
  emitEvent,
  emitEventTo,
  listWindows,
  openUrl,
  restartProcess,
  showSaveDialog,
  windowMonitors,
  windowState,
  writeFile,
  writeTextFile,
} from './shell';
import { speakKorean } from './speech';
import { terminalWalClear, terminalWalLoad, terminalWalWrite } from './terminalWal';
import { installFakeBridge } from '../testkit/fakeBridge';
import { flushPromises } from '../testkit/fakeClock';

const preview = { previewId: 'p1', canSubmit: false } as NpayEnrollmentPreview;
const previewInput = { adminAccessToken: 'secret', adminAuthId: 'a1', reason: '등록' };

describe('command wrappers', () => {
  it.each([
    ['terminalWalLoad', () => terminalWalLoad('purchase'), 'terminal_wal_load', { scope: 'purchase' }],
    ['terminalWalWrite', () => terminalWalWrite('refund', { operationId: 'op-1', phase: 'x' }), 'terminal_wal_write',
      { scope: 'refund', record: { operationId: 'op-1', phase: 'x' } }],
    ['terminalWalClear', () => terminalWalClear('cash-receipt', 'op-1'), 'terminal_wal_clear', { scope: 'cash-receipt', operationId: 'op-1' }],
    ['speakKorean in Korean', () => speakKorean('주문 12번'), 'speak_korean', { text: '주문 12번', lang: null, fallbackText: null }],
    ['speakKorean in English', () => speakKorean('Order 12', 'en', '주문 12번'), 'speak_korean', { text: 'Order 12', lang: 'en', fallbackText: '주문 12번' }],
    ['npayConnectReadiness', () => npayConnectReadiness(), 'npay_connect_readiness', {}],
    ['npayCheckpointEnrollmentStatus', () => npayCheckpointEnrollmentStatus(), 'npay_checkpoint_enrollment_status', {}],
    ['npayCheckpointEnrollmentPreview', () => npayCheckpointEnrollmentPreview(previewInput), 'npay_checkpoint_enrollment_preview', { input: previewInput }],
    ['npayCheckpointEnrollmentConfirm', () => npayCheckpointEnrollmentConfirm(preview), 'npay_checkpoint_enrollment_confirm',
      { input: { preview, consent: true } }],
    ['npayCheckpointEnroll', () => npayCheckpointEnroll(previewInput), 'npay_checkpoint_enroll', previewInput],
    ['createWindow', () => createWindow({ label: 'customer-display', url: '/customer-display', fullscreen: true }), 'shell:window.create',
      { label: 'customer-display', url: '/customer-display', fullscreen: true }],
    ['listWindows', () => listWindows(), 'shell:window.list', {}],
    ['windowMonitors', () => windowMonitors(), 'shell:window.monitors', {}],
    ['windowState of this window', () => windowState(), 'shell:window.state', {}],
    ['windowState of another', () => windowState('customer-display'), 'shell:window.state', { label: 'customer-display' }],
    ['closeWindow', () => closeWindow('customer-display'), 'shell:window.close', { label: 'customer-display' }],
    ['emitEvent without payload', () => emitEvent('pos:refresh'), 'shell:event.emit', { event: 'pos:refresh', payload: null }],
    ['emitEventTo', () => emitEventTo('customer-display', 'customer-display-event', { type: 'IDLE' }), 'shell:event.emitTo',
      { target: 'customer-display', event: 'customer-display-event', payload: { type: 'IDLE' } }],
    ['showSaveDialog', () => showSaveDialog({ defaultPath: 'sales.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] }), 'shell:dialog.save',
      { defaultPath: 'sales.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] }],
    ['writeTextFile', () => writeTextFile('/tmp/sales.csv', '\uFEFF날짜,매출'), 'shell:fs.writeTextFile', { path: '/tmp/sales.csv', contents: '\uFEFF날짜,매출' }],
    ['writeFile', () => writeFile('/tmp/sales.xlsx', [80, 75]), 'shell:fs.writeFile', { path: '/tmp/sales.xlsx', data: [80, 75] }],
    ['restartProcess', () => restartProcess(), 'shell:process.restart', {}],
    ['openUrl', () => openUrl('https://example.com/help'), 'shell:opener.open', { url: 'https://example.com/help' }],
  ])('%s sends its fixed argument keys', async (_, call, command, args) => {
    const bridge = installFakeBridge().answer(command, null);
    await call();
    expect(bridge.calls).toEqual([{ command, args }]);
  });

  it('fail at once outside the shell', async () => {
    await expect(terminalWalLoad('purchase')).rejects.toBe('NOT_DESKTOP_SHELL');
    await expect(createWindow({ label: 'x', url: '/' })).rejects.toBe('NOT_DESKTOP_SHELL');
  });

  it('appends a print trace with the page state, only inside the shell, ignoring a failure', async () => {
    appendPrintTrace({ event: 'queue_result', key: 'k1' });
    const bridge = installFakeBridge().fail('append_print_trace', 'disk full');
    appendPrintTrace({ event: 'queue_result', key: 'k1' });
    await flushPromises();
    expect(bridge.callsOf('append_print_trace')).toEqual([
      { record: { event: 'queue_result', key: 'k1', online: true, visible: 'visible' } },
    ]);
  });
});

describe('card-approval agent wrappers', () => {
  it('answer outside the shell without calling anything', async () => {
    expect(await kiccCheckProcesses()).toEqual({ ezcardca_running: false, ezmsr_running: false, platform_supported: false });
    expect(await kiccStartEzcardca()).toEqual({ started: false, already_running: false, message: WEB_BUILD_MESSAGE });
    expect(await kiccKillEzcardca()).toEqual({ outcome: 'ok', was_running: false, message: WEB_BUILD_MESSAGE });
    expect(await kiccKillEzmsr()).toEqual({ outcome: 'ok', was_running: false, message: WEB_BUILD_MESSAGE });
    expect(await checkPaymentModule()).toEqual({
      easycard_running: false,
      card_reader_connected: false,
      terminal_id: '',
      message: WEB_BUILD_MESSAGE,
      probe: 'absent',
    });
  });

  it('read answers of any shape: flags only when exactly true, unknown outcomes as failed', async () => {
    installFakeBridge()
      .answer('kicc_check_processes', { ezcardca_running: 'true', ezmsr_running: true, platform_supported: 1 })
      .answer('kicc_kill_ezmsr', { outcome: 'maybe', was_running: true, message: 42 })
      .answer('check_payment_module', null);
    expect(await kiccCheckProcesses()).toEqual({ ezcardca_running: false, ezmsr_running: true, platform_supported: false });
    expect(await kiccKillEzmsr()).toEqual({ outcome: 'failed', was_running: true, message: '' });
    // An answer that does not say what the probe saw never reads as a gone agent, which would be restarted.
    expect(await checkPaymentModule()).toEqual({ easycard_running: false, card_reader_connected: false, terminal_id: '', message: '', probe: 'failed' });
  });
});

describe('payment results', () => {
  it.each([
    [null],
    ['EASYCARD_BUSY'],
    [{ success: 'true', approval_no: 123, raw_response: { RQ07: 1000, RS04: '0000' } }],
  ])('reads %j as not successful, keeping only texts', (answer) => {
    const result = readPaymentResult(answer);
    expect(result.success).toBe(false);
    expect(result.approval_no).toBeNull();
    expect(Object.values(result.raw_response ?? {}).every((value) => typeof value === 'string')).toBe(true);
  });
});

describe('shell events and window label', () => {
  it('delivers events until unlistened; outside the shell nothing comes and unlistening does nothing', () => {
    const outside = listenShellEvent('customer-display-event', () => undefined);
    expect(outside).not.toThrow();
    expect(windowLabel()).toBeNull();

    const bridge = installFakeBridge('customer-display');
    const seen: unknown[] = [];
    const stop = listenShellEvent('customer-display-event', (payload) => seen.push(payload));
    bridge.emit('customer-display-event', { type: 'IDLE' });
    bridge.emit('other-event', 1);
    stop();
    bridge.emit('customer-display-event', { type: 'CART_UPDATE' });
    expect(seen).toEqual([{ type: 'IDLE' }]);
    expect(bridge.listenerCount('customer-display-event')).toBe(0);
    expect(windowLabel()).toBe('customer-display');
  });
});
