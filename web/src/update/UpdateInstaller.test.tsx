import { act } from 'react';
import { BRIDGE_GLOBAL } from '../native/bridge';
import { FakeBridge } from '../testkit/fakeBridge';
import { useFakeClock } from '../testkit/fakeClock';
import { press, render, settle, textOf } from '../testkit/render';
import { UpdateInstaller } from './UpdateInstaller';
import { UPDATE_ATTEMPTS_KEY, UPDATE_HEALTH_KEY } from './updateStorage';

function installShell(version = '0.2.260', offered: string | null = '0.2.261') {
  const shell = new FakeBridge();
  (globalThis as Record<string, unknown>)[BRIDGE_GLOBAL] = shell;
  shell.answer('shell:app.info', { name: 'Mirelund POS', version, identifier: 'local.mirelund.posapp' });
  shell.answer('shell:updater.check', offered ? { version: offered } : null);
  shell.answer('shell:process.restart', null);
  return shell;
}

const started = (contentLength: number | null) => ({ event: 'Started', data: { contentLength } });
const chunk = (chunkLength: number) => ({ event: 'Progress', data: { chunkLength } });
const FINISHED = { event: 'Finished' };

const INSTALL_PAGE = 'https://pos.mirelund.example/install';

async function show() {
  return render(<UpdateInstaller installPageUrl={INSTALL_PAGE} />);
}

describe('update installer', () => {
  it('finds a newer version, installs it with its progress and restarts 2.5 s after it finished', async () => {
    const clock = useFakeClock();
    const shell = installShell();
    const download = shell.hold('shell:updater.downloadAndInstall');
    const { container, unmount } = await show();
    await settle();

    expect(JSON.parse(localStorage.getItem(UPDATE_ATTEMPTS_KEY)!)).toEqual({ version: '0.2.261', count: 1 });
    expect(await download.called).toEqual({ command: 'shell:updater.downloadAndInstall', args: { version: '0.2.261' } });
    expect(JSON.parse(localStorage.getItem(UPDATE_HEALTH_KEY)!)).toEqual({
      fromVersion: '0.2.260',
      toVersion: '0.2.261',
      timestamp: clock.now(),
    });
    expect(textOf(container)).toContain('업데이트 다운로드 중v0.2.261 — 0%');

    const progress = async (payload: unknown) => act(async () => shell.emit('shell:updater.progress', payload));
    await progress(started(1000));
    await progress(chunk(400));
    expect(textOf(container)).toContain('v0.2.261 — 40%');
    expect(textOf(container)).toContain('업데이트가 완료될 때까지 POS를 사용할 수 없습니다.');
    await progress(chunk(900));
    expect(textOf(container)).toContain('v0.2.261 — 100%');
    await progress(FINISHED);
    download.resolve(null);
    await settle();
    expect(textOf(container)).toContain('업데이트 완료v0.2.261 설치가 완료되었습니다.곧 자동으로 재시작됩니다.');
    expect(shell.listenerCount('shell:updater.progress')).toBe(0);

    await act(() => clock.advance(2_499));
    expect(shell.callsOf('shell:process.restart')).toHaveLength(0);
    await act(() => clock.advance(1));
    expect(shell.callsOf('shell:process.restart')).toHaveLength(1);
    await unmount();
  });

  it('shows 0 % while the download has no known length', async () => {
    const shell = installShell();
    const download = shell.hold('shell:updater.downloadAndInstall');
    const { container, unmount } = await show();
    await download.called;
    await act(async () => {
      shell.emit('shell:updater.progress', started(null));
      shell.emit('shell:updater.progress', chunk(5_000_000));
    });
    expect(textOf(container)).toContain('v0.2.261 — 0%');
    await unmount();
  });

  it('retries every 4 s, gives up at the third failure and lets the operator go on', async () => {
    const clock = useFakeClock();
    const shell = installShell();
    shell.fail('shell:updater.downloadAndInstall', 'the update package is refused: signed with another key');
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { container, unmount } = await show();
    await settle();
    // The updater's English report goes to the log; the screen says it in Korean.
    expect(textOf(container)).toContain('업데이트 재시도 중업데이트 파일을 내려받거나 설치하지 못했습니다.');
    expect(warned).toHaveBeenCalledWith('[POS] 업데이트 설치 실패:', 'the update package is refused: signed with another key');
    expect(textOf(container)).toContain('(재시도 1/3)');

    await act(() => clock.advance(4_000));
    expect(textOf(container)).toContain('(재시도 2/3)');
    expect(shell.callsOf('shell:updater.downloadAndInstall')).toHaveLength(2);

    // The button and the timer together start one attempt, not two.
    await press(container, '지금 다시 시도');
    await act(() => clock.advance(4_000));
    expect(shell.callsOf('shell:updater.downloadAndInstall')).toHaveLength(3);
    expect(textOf(container)).toContain('업데이트 실패3회 업데이트 시도 실패. 현재 버전으로 계속 사용합니다.');
    expect(textOf(container)).toContain('pos.mirelund.example/install');
    expect(localStorage.getItem(UPDATE_HEALTH_KEY)).toBeNull();

    await act(() => clock.advance(60_000));
    expect(shell.callsOf('shell:updater.downloadAndInstall')).toHaveLength(3);
    await press(container, '현재 버전으로 계속 사용');
    expect(container.querySelector('.update-overlay')).toBeNull();
    await unmount();
  });

  it('stops at once on the fourth start that finds the same version, and counts another version afresh', async () => {
    localStorage.setItem(UPDATE_ATTEMPTS_KEY, JSON.stringify({ version: '0.2.261', count: 3 }));
    let shell = installShell();
    let screen = await show();
    await settle();
    expect(textOf(screen.container)).toContain(
      '자동 업데이트(v0.2.261)가 이 단말에 적용되지 않아 3회 재시도 후 중단했습니다. 현재 버전(v0.2.260)으로 계속 사용합니다. 수동 설치가 필요합니다.',
    );
    expect(shell.callsOf('shell:updater.downloadAndInstall')).toHaveLength(0);

    const opened = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell.fail('shell:opener.open', 'no handler');
    await press(screen.container, '설치 페이지 열기');
    await settle();
    expect(shell.callsOf('shell:opener.open')).toEqual([{ url: INSTALL_PAGE }]);
    expect(opened).toHaveBeenCalledWith('설치 페이지 열기 실패:', 'no handler');
    await screen.unmount();

    shell = installShell('0.2.260', '0.2.262');
    shell.hold('shell:updater.downloadAndInstall');
    screen = await show();
    await settle();
    expect(JSON.parse(localStorage.getItem(UPDATE_ATTEMPTS_KEY)!)).toEqual({ version: '0.2.262', count: 1 });
    await screen.unmount();
  });

  it.each([
    ['0.2.261', 'log', '업데이트 성공: v0.2.260 → v0.2.261'],
    ['0.2.260', 'warn', '업데이트 미적용: v0.2.261 설치 후 실행 중인 버전 v0.2.260'],
  ] as const)('at the next start running %s logs the last install with %s', async (running, level, line) => {
    localStorage.setItem(UPDATE_HEALTH_KEY, JSON.stringify({ fromVersion: '0.2.260', toVersion: '0.2.261', timestamp: 1 }));
    localStorage.setItem(UPDATE_ATTEMPTS_KEY, JSON.stringify({ version: '0.2.261', count: 1 }));
    const logged = vi.spyOn(console, level).mockImplementation(() => undefined);
    installShell(running, null);
    const { container, unmount } = await show();
    await settle();
    expect(logged).toHaveBeenCalledWith(line);
    expect(localStorage.getItem(UPDATE_HEALTH_KEY)).toBeNull();
    expect(localStorage.getItem(UPDATE_ATTEMPTS_KEY)).toBeNull();
    expect(container.querySelector('.update-overlay')).toBeNull();
    await unmount();
  });

  it('goes back to selling when the update is gone by the time it is installed or retried', async () => {
    const clock = useFakeClock();
    const shell = installShell();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell.fail('shell:updater.downloadAndInstall', 'connection reset');
    const { container, unmount } = await show();
    await settle();
    expect(textOf(container)).toContain('(재시도 1/3)');
    shell.answer('shell:updater.check', null);
    await press(container, '지금 다시 시도');
    await settle();
    expect(container.querySelector('.update-overlay')).toBeNull();
    await act(() => clock.advance(10_000));
    expect(container.querySelector('.update-overlay')).toBeNull();
    expect(localStorage.getItem(UPDATE_ATTEMPTS_KEY)).toBeNull();
    await unmount();
  });

  it('names no install page on the failure screen of a build that has none', async () => {
    localStorage.setItem(UPDATE_ATTEMPTS_KEY, JSON.stringify({ version: '0.2.261', count: 3 }));
    installShell();
    const { container, unmount } = await render(<UpdateInstaller installPageUrl="" />);
    await settle();
    expect(textOf(container)).toContain('현재 버전으로 POS를 계속 사용할 수 있습니다.');
    expect(textOf(container)).not.toContain('설치 페이지');
    await press(container, '현재 버전으로 계속 사용');
    expect(container.querySelector('.update-overlay')).toBeNull();
    await unmount();
  });

  it('a failed check only warns; outside the shell nothing is asked', async () => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const shell = installShell();
    shell.fail('shell:updater.check', 'the update manifest cannot be read: 127.0.0.1 answered HTTP 401');
    let screen = await show();
    await settle();
    expect(warned).toHaveBeenCalledWith('업데이트 확인 실패:', 'the update manifest cannot be read: 127.0.0.1 answered HTTP 401');
    expect(screen.container.querySelector('.update-overlay')).toBeNull();
    await screen.unmount();

    delete (globalThis as Record<string, unknown>)[BRIDGE_GLOBAL];
    localStorage.setItem(UPDATE_HEALTH_KEY, 'not json');
    screen = await show();
    await settle();
    expect(localStorage.getItem(UPDATE_HEALTH_KEY)).toBeNull();
    expect(screen.container.querySelector('.update-overlay')).toBeNull();
    await screen.unmount();
  });
});
