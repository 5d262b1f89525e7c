import { invokeNative, isDesktopShell, NOT_DESKTOP_SHELL } from './bridge';
import { installFakeBridge } from '../testkit/fakeBridge';

describe('native bridge', () => {
  it('is desktop mode only while the shell object is present, asked on every call', () => {
    expect(isDesktopShell()).toBe(false);
    installFakeBridge();
    expect(isDesktopShell()).toBe(true);
  });

  it('fails at once outside the shell, before anything is sent', async () => {
    await expect(invokeNative('check_printer')).rejects.toBe(NOT_DESKTOP_SHELL);
  });

  it('sends the camelCase arguments and answers the command value', async () => {
    const bridge = installFakeBridge().answer('probe_printer', 'COM3@9600 출력 성공');
    await expect(invokeNative('probe_printer', { port: 'COM3', baudRate: 9600 })).resolves.toBe('COM3@9600 출력 성공');
    expect(bridge.calls).toEqual([{ command: 'probe_printer', args: { port: 'COM3', baudRate: 9600 } }]);
  });

  it.each([
    ['an error string', 'TERMINAL_WAL_OPERATION_CONFLICT:purchase:op-1'],
    ['an Error carrying it', new Error('TERMINAL_WAL_OPERATION_CONFLICT:purchase:op-1')],
  ])('passes a native failure on as the plain error string (%s)', async (_, rejection) => {
    const bridge = installFakeBridge();
    bridge.invoke = () => Promise.reject(rejection);
    await expect(invokeNative('terminal_wal_write')).rejects.toBe('TERMINAL_WAL_OPERATION_CONFLICT:purchase:op-1');
  });
});
