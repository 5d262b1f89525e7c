import { logPaymentPreflightAtStart } from '../app/startupActions';
import type { EasyCardStatus } from '../native/kicc';
import { installFakeBridge, type FakeBridge } from '../testkit/fakeBridge';
import { useFakeClock } from '../testkit/fakeClock';
import {
  preparePaymentModule,
  SUMMARY_BLOCKED,
  SUMMARY_NOT_ANSWERING,
  SUMMARY_READY,
  SUMMARY_RESTARTED,
  SUMMARY_WINDOWS_ONLY,
} from './paymentModulePreflight';

const processes = (ezcardca: boolean, ezmsr = false) => ({ ezcardca_running: ezcardca, ezmsr_running: ezmsr, platform_supported: true });
const status = (running: boolean, reader = running): EasyCardStatus => ({
  easycard_running: running,
  card_reader_connected: reader,
  terminal_id: '',
  message: running ? 'EasyCardK 정상 동작 중' : 'EzCardCA가 실행되지 않았습니다.',
  probe: running ? 'answering' : 'absent',
});
/** A running agent that did not answer: its port refused, or it was too slow for the probe. */
const silent = (probe: 'refused' | 'timed_out' | 'failed'): EasyCardStatus => ({
  ...status(false),
  message: probe === 'refused' ? 'EASYCARD_NOT_RUNNING: EasyCardK가 실행되지 않았습니다.' : 'EASYCARD_TIMEOUT: 단말 응답 시간이 초과되었습니다.',
  probe,
});

/** A terminal agent whose status answers come from `answering` (asked with the number of starts so far). */
function agent(bridge: FakeBridge, { running, answering }: { running: boolean; answering: (starts: number) => EasyCardStatus }) {
  let starts = 0;
  bridge
    .answer('kicc_check_processes', () => processes(running || starts > 0))
    .answer('kicc_start_ezcardca', () => {
      starts += 1;
      return { started: true, already_running: false, message: 'EzCardCA 실행 요청 완료 (C:\\KICC\\EasyCardK\\EasyCard.exe).' };
    })
    .answer('kicc_kill_ezcardca', { outcome: 'ok', was_running: true, message: 'EzCardCA 종료 완료.' })
    .answer('check_payment_module', () => answering(starts));
}

/** The commands in order, repeated status calls counted. */
function sequence(bridge: FakeBridge): string[] {
  const out: string[] = [];
  for (const { command } of bridge.calls) {
    const last = out.at(-1);
    if (command === 'check_payment_module' && last?.startsWith('check_payment_module')) {
      const count = Number(last.split('×')[1] ?? 1) + 1;
      out[out.length - 1] = `check_payment_module×${count}`;
    } else out.push(command);
  }
  return out;
}

async function runPreflight(options?: { repair?: boolean }) {
  const clock = useFakeClock();
  const began = clock.now();
  const pending = preparePaymentModule(options);
  await clock.advance(30_000);
  return { report: await pending, took: clock.now() - began };
}

describe('payment module preflight', () => {
  it.each([
    [
      'agent running, reader connected: one status call',
      { running: true, answering: () => status(true) },
      ['kicc_check_processes', 'check_payment_module', 'kicc_check_processes'],
      { needsUserAction: false, ezcardcaRestarted: false, summary: SUMMARY_READY },
    ],
    [
      'agent running, reader missing: 8 s of polling, no restart, not blocking',
      { running: true, answering: () => status(true, false) },
      ['kicc_check_processes', 'check_payment_module×16', 'kicc_check_processes'],
      { needsUserAction: false, ezcardcaRestarted: false, summary: SUMMARY_READY },
    ],
    [
      'agent not running: started, then answering',
      { running: false, answering: (starts: number) => status(starts > 0) },
      ['kicc_check_processes', 'kicc_start_ezcardca', 'check_payment_module', 'kicc_check_processes'],
      { needsUserAction: false, ezcardcaRestarted: false, summary: SUMMARY_READY },
    ],
    [
      'agent refusing its port until restarted',
      { running: true, answering: (starts: number) => (starts > 0 ? status(true) : silent('refused')) },
      ['kicc_check_processes', 'check_payment_module×16', 'kicc_kill_ezcardca', 'kicc_start_ezcardca', 'check_payment_module', 'kicc_check_processes'],
      { needsUserAction: false, ezcardcaRestarted: true, summary: SUMMARY_RESTARTED },
    ],
    [
      'agent never answering: start, 8 s, stop, start, 8 s, blocked',
      { running: false, answering: () => status(false) },
      [
        'kicc_check_processes',
        'kicc_start_ezcardca',
        'check_payment_module×16',
        'kicc_kill_ezcardca',
        'kicc_start_ezcardca',
        'check_payment_module×16',
        'kicc_check_processes',
      ],
      { needsUserAction: true, ezcardcaRestarted: true, summary: SUMMARY_BLOCKED },
    ],
    [
      'agent too slow for every probe of the round: never stopped, the payment blocked',
      { running: true, answering: () => silent('timed_out') },
      ['kicc_check_processes', 'check_payment_module×16', 'kicc_check_processes'],
      { needsUserAction: true, ezcardcaStart: null, ezcardcaRestarted: false, summary: SUMMARY_BLOCKED },
    ],
    [
      'agent hanging up on every probe: never stopped, the payment blocked',
      { running: true, answering: () => silent('failed') },
      ['kicc_check_processes', 'check_payment_module×16', 'kicc_check_processes'],
      { needsUserAction: true, ezcardcaStart: null, ezcardcaRestarted: false, summary: SUMMARY_BLOCKED },
    ],
  ])('%s', async (_, behaviour, commands, expected) => {
    const bridge = installFakeBridge();
    agent(bridge, behaviour);
    const { report } = await runPreflight();
    expect(sequence(bridge)).toEqual(commands);
    expect(report).toMatchObject(expected);
  });

  it('lets the payment go once an agent that was too slow answers, and never stops it', async () => {
    const clock = useFakeClock();
    const bridge = installFakeBridge();
    let answersAt = Infinity;
    agent(bridge, { running: true, answering: () => (clock.now() >= answersAt ? status(true) : silent('timed_out')) });
    const blocked = preparePaymentModule();
    await clock.advance(30_000);
    expect(await blocked).toMatchObject({ needsUserAction: true, summary: SUMMARY_BLOCKED });
    // The next payment: the agent answers 3 s into its preflight.
    answersAt = clock.now() + 3_000;
    const ready = preparePaymentModule();
    await clock.advance(30_000);
    expect(await ready).toMatchObject({ needsUserAction: false, ezcardcaRestarted: false, summary: SUMMARY_READY });
    expect(bridge.calls.map(({ command }) => command)).not.toContain('kicc_kill_ezcardca');
    expect(bridge.calls.map(({ command }) => command)).not.toContain('kicc_start_ezcardca');
  });

  it('starts nothing when the stop is refused because a request holds the agent', async () => {
    const clock = useFakeClock();
    const bridge = installFakeBridge();
    agent(bridge, { running: true, answering: () => silent('refused') });
    const inUse = 'EASYCARD_AGENT_IN_USE: 단말 요청이 처리 중이라 EzCardCA를 종료하지 않았습니다. 거래가 끝난 뒤 다시 시도해주세요.';
    bridge.fail('kicc_kill_ezcardca', inUse);
    const outcome = preparePaymentModule().then(
      () => 'resolved',
      (error: unknown) => (error instanceof Error ? error.message : error),
    );
    await clock.advance(30_000);
    expect(await outcome).toBe(inUse);
    expect(sequence(bridge)).toEqual(['kicc_check_processes', 'check_payment_module×16', 'kicc_kill_ezcardca']);
  });

  it('pauses 500 ms between stopping and starting the agent, and asks nothing new after 8 s', async () => {
    const clock = useFakeClock();
    const bridge = installFakeBridge();
    agent(bridge, { running: true, answering: () => silent('refused') });
    const times: Array<[string, number]> = [];
    const invoke = bridge.invoke.bind(bridge);
    bridge.invoke = (command, args) => {
      times.push([command, clock.now()]);
      return invoke(command, args);
    };
    const began = clock.now();
    const pending = preparePaymentModule();
    await clock.advance(30_000);
    const report = await pending;
    const at = (command: string) => times.filter(([name]) => name === command).map(([, time]) => time - began);
    expect(at('kicc_kill_ezcardca')).toEqual([8_000]);
    expect(at('kicc_start_ezcardca')).toEqual([8_500]);
    expect(Math.max(...at('check_payment_module'))).toBe(8_500 + 7_500);
    expect(report.httpHealth).toMatchObject({ easycard_running: false });
  });

  it('only looks when it may not repair: no start, no stop', async () => {
    const bridge = installFakeBridge();
    agent(bridge, { running: false, answering: () => status(false) });
    const { report } = await runPreflight({ repair: false });
    expect(sequence(bridge)).toEqual(['kicc_check_processes', 'check_payment_module×16', 'kicc_check_processes']);
    expect(report).toMatchObject({ needsUserAction: true, ezcardcaStart: null, ezcardcaRestarted: false, summary: SUMMARY_NOT_ANSWERING });
  });

  it('answers without any call outside the shell', async () => {
    const { report } = await runPreflight();
    expect(report).toMatchObject({ needsUserAction: false, summary: SUMMARY_WINDOWS_ONLY, initial: { platform_supported: false } });
  });

  it.each([
    ['a status call that hangs', (bridge: FakeBridge) => void bridge.hold('check_payment_module'), 'CHECKOUT_STAGE_TIMEOUT:terminal_preparation'],
    ['a failing process check', (bridge: FakeBridge) => void bridge.fail('kicc_check_processes', 'tasklist missing'), 'tasklist missing'],
  ])('fails as a whole on %s', async (_, breakIt, failure) => {
    const clock = useFakeClock();
    const bridge = installFakeBridge();
    agent(bridge, { running: true, answering: () => status(true) });
    breakIt(bridge);
    const pending = preparePaymentModule();
    const outcome = pending.then(
      () => 'resolved',
      (error: unknown) => (error instanceof Error ? error.message : error),
    );
    await clock.advance(10_000);
    expect(await outcome).toBe(failure);
  });
});

describe('start-up preflight', () => {
  it.each([
    ['main', ['kicc_check_processes', 'kicc_start_ezcardca', 'check_payment_module×16', 'kicc_kill_ezcardca', 'kicc_start_ezcardca', 'check_payment_module×16', 'kicc_check_processes'], SUMMARY_BLOCKED],
    ['customer-display', ['kicc_check_processes', 'check_payment_module×16', 'kicc_check_processes'], SUMMARY_NOT_ANSWERING],
  ])('in the %s window logs its warning', async (label, commands, summary) => {
    const clock = useFakeClock();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const bridge = installFakeBridge(label);
    agent(bridge, { running: false, answering: () => status(false) });
    const done = logPaymentPreflightAtStart();
    await clock.advance(30_000);
    await done;
    expect(sequence(bridge)).toEqual(commands);
    expect(warn).toHaveBeenCalledWith('[KICC] 부팅 점검 경고:', summary);
  });

  it('logs a ready module as information', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    agent(installFakeBridge('customer-display'), { running: true, answering: () => status(true) });
    await logPaymentPreflightAtStart();
    expect(log).toHaveBeenCalledWith('[KICC] 부팅 점검:', SUMMARY_READY);
  });
});
