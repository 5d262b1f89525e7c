import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { PrinterPortStatus, PrinterStatus } from '../native/types';
import { installFakeBridge } from '../testkit/fakeBridge';
import { press, render, settle } from '../testkit/render';
import { PrinterSettingsTab } from './PrinterSettingsTab';

const port = (name: string, baud: number, extra: Partial<PrinterPortStatus> = {}): PrinterPortStatus => ({
  port: name,
  baud_rate: baud,
  connected: true,
  receipt: false,
  cut_mode: 'modern',
  kitchen: true,
  ...extra,
});
const status = (...printers: PrinterPortStatus[]): PrinterStatus => ({ enabled: true, connected: true, printers, error: null });

const text = (container: HTMLElement) => container.textContent ?? '';
const buttonWith = (container: HTMLElement, words: string) =>
  [...container.querySelectorAll('button')].find((button) => button.textContent?.includes(words))!;
const click = (element: HTMLElement) => act(async () => element.click());

describe('printer settings tab', () => {
  it('searches every port, saves the chosen combinations bare, and shows both unticked as receipt targets', async () => {
    const bridge = installFakeBridge()
      .answer('list_serial_ports', ['COM1', 'COM2 (USB VID:0416 PID:5011)'])
      .answer('check_printer', status())
      .answer('probe_printer', (args: { port: string; baudRate: number }) =>
        args.baudRate === 9600 || (args.port === 'COM2' && args.baudRate === 19200)
          ? `${args.port}@${args.baudRate} 출력 성공`
          : Promise.reject(`프린터 연결 실패 (${args.port}): timeout`),
      )
      .answer('set_printer_config', status(port('COM1', 9600), port('COM2', 19200)));
    const { container } = await render(<PrinterSettingsTab />);
    await settle();
    expect(text(container)).toContain('설정된 프린터가 없습니다.');

    await press(container, '전체 포트 탐색 (2개 포트 × 5개 보레이트)');
    await settle();
    expect(bridge.callsOf('probe_printer')).toHaveLength(10);
    expect(buttonWith(container, '위에서 ✅').disabled).toBe(true);

    await click(buttonWith(container, 'COM1 · 9600'));
    await click(buttonWith(container, 'COM2 · 9600'));
    await click(buttonWith(container, 'COM2 · 19200')); // replaces COM2 @ 9600
    expect(buttonWith(container, 'COM1 · 38400').disabled).toBe(true);
    await press(container, '선택한 2대 프린터 설정 저장');
    await settle();

    expect(bridge.callsOf('set_printer_config')).toEqual([
      { printers: [{ port: 'COM1', baud_rate: 9600 }, { port: 'COM2', baud_rate: 19200 }] },
    ]);
    expect(text(container)).toContain('2대 프린터 설정 완료 (COM1 @ 9600, COM2 @ 19200)');
    const receiptBoxes = [...container.querySelectorAll<HTMLInputElement>('[data-target^="receipt-"] input')];
    expect(receiptBoxes.map((box) => box.checked)).toEqual([false, false]);
  });

  it('changes a receipt target keeping the line settings, and refuses to untick the last one', async () => {
    const configured = status(port('COM1', 9600, { receipt: true, flow_control: 'none', drain_factor: 1.5, min_drain_ms: 300 }), port('COM2', 9600));
    const bridge = installFakeBridge()
      .answer('list_serial_ports', [])
      .answer('check_printer', configured)
      .answer('set_printer_config', status(port('COM1', 9600, { receipt: true }), port('COM2', 9600, { receipt: true })));
    const { container } = await render(<PrinterSettingsTab />);
    await settle();

    await click(container.querySelector<HTMLInputElement>('[data-target="receipt-COM1@9600"] input')!);
    expect(text(container)).toContain('최소 1대는 영수증 출력 대상으로 지정해야 합니다.');
    expect(bridge.callsOf('set_printer_config')).toHaveLength(0);

    await click(container.querySelector<HTMLInputElement>('[data-target="receipt-COM2@9600"] input')!);
    await settle();
    expect(bridge.callsOf('set_printer_config')[0]?.printers).toEqual([
      { port: 'COM1', baud_rate: 9600, receipt: true, cut_mode: 'modern', kitchen: true, flow_control: 'none', drain_factor: 1.5, min_drain_ms: 300 },
      { port: 'COM2', baud_rate: 9600, receipt: true, cut_mode: 'modern', kitchen: true },
    ]);
    expect(text(container)).toContain('영수증 출력 대상 2대로 저장됨 (COM1 @ 9600, COM2 @ 9600)');
  });

  it.each([
    ['one printer: no target sections', status(port('COM1', 9600)), false],
    ['a failing status check: no printers, the switch stays ticked', null, false],
  ])('%s', async (_name, answer, showsTargets) => {
    const bridge = installFakeBridge().answer('list_serial_ports', ['COM1']);
    if (answer) bridge.answer('check_printer', answer);
    else bridge.fail('check_printer', 'boom');
    const { container } = await render(<PrinterSettingsTab />);
    await settle();
    expect(text(container).includes('영수증 출력 대상')).toBe(showsTargets);
    expect(container.querySelector<HTMLInputElement>('input[type="checkbox"]')!.checked).toBe(true);
    if (!answer) expect(text(container)).toContain('설정된 프린터가 없습니다.');
  });

  it('saves a cut mode and switches printing off, showing failures in their sections', async () => {
    const bridge = installFakeBridge()
      .answer('list_serial_ports', [])
      .answer('check_printer', status(port('COM1', 9600)))
      .answer('set_printer_cut_mode', status(port('COM1', 9600, { cut_mode: 'legacy' })))
      .fail('set_printer_enabled', 'disk full');
    const { container } = await render(<PrinterSettingsTab />);
    await settle();
    const legacy = [...container.querySelectorAll<HTMLInputElement>('input[type="radio"]')][1]!;
    await click(legacy);
    await settle();
    expect(bridge.callsOf('set_printer_cut_mode')).toEqual([{ port: 'COM1', baudRate: 9600, cutMode: 'legacy' }]);
    expect(text(container)).toContain('COM1 @ 9600 컷 모드: legacy (ESC i)로 저장됨');

    await click(container.querySelector<HTMLInputElement>('input[type="checkbox"]')!);
    await settle();
    expect(text(container)).toContain('출력 사용 토글 실패: disk full');
  });
});
