// The administrator panel (F12) against the native side: it starts the card
// agent's program, stops it and starts it again when its port refuses (never
// when it is only slow to answer), and stops the card reader program; its switches work at the POS whoever is
// logged in, before any login too.
import { writeFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { killProgramsNamed, startHarness, startProgramNamed, waitUntil } from './harness/index.mjs';
import { logIn, pair, SEED } from './harness/session.mjs';

let harness;
let page;

const panel = () => page.getByRole('dialog', { name: '관리자 설정' });
const agentStarts = () => {
  try {
    return harness.shell.nativeCalls.filter((call) => call.cmd === 'kicc_start_ezcardca' && call.answer.ok?.started).length;
  } catch {
    return 0;
  }
};

async function openPanel() {
  await page.keyboard.press('F12');
  await panel().waitFor();
}

async function closePanel() {
  await panel().getByRole('button', { name: '닫기' }).click();
  await panel().waitFor({ state: 'detached' });
}

beforeAll(async () => {
  // The agent runs only when something starts it: the start preflight of the window, or the panel.
  harness = await startHarness({ agent: { running: false } });
  page = await harness.open('/');
  await pair(page);
  // The panel's tests count the agent's starts and stops; the customer
  // display's window (opened by the sales page) stays switched off here.
  await page.evaluate(() => localStorage.setItem('pos_dual_screen_enabled', 'false'));
});

afterAll(async () => {
  await harness?.stop();
});

describe('the administrator panel', () => {
  it('switches the forced offline mode before anyone logs in', async () => {
    await openPanel();
    await panel().getByText(SEED.storeName).waitFor();
    await panel().getByRole('switch').click();
    await panel().getByText('강제 적용 중 — 비회원 모드 + 오프라인 큐 활성').waitFor();
    await harness.shot('01-panel-before-login');
    await panel().getByRole('switch').click();
    await panel().getByText('Supabase 정상 (online)').waitFor();
    await closePanel();
  });

  it('lets an owner force the offline mode', async () => {
    await logIn(page, SEED.owner);
    await openPanel();
    await panel().getByText('Supabase 정상 (online)').waitFor();
    await panel().getByRole('switch').click();
    await panel().getByText('강제 적용 중 — 비회원 모드 + 오프라인 큐 활성').waitFor();
    await harness.shot('03-panel-forced-offline');
    await panel().getByRole('switch').click();
    await panel().getByText('Supabase 정상 (online)').waitFor();
  });

  it('starts the agent that the window started at load once it was stopped', async () => {
    // The window's start preflight started the agent already; it is stopped
    // once that preflight has ended, so that the preflight does not start it again.
    await waitUntil(() => harness.logged('[KICC] 부팅 점검'), 'the start preflight to end', 30_000);
    expect(agentStarts()).toBe(1);
    await waitUntil(() => killProgramsNamed('EasyCard.exe') > 0, 'the started agent to run');
    await panel().getByRole('button', { name: '새로고침' }).click();
    await panel().getByRole('button', { name: '켜기' }).waitFor();
    await harness.shot('04-agent-stopped');
    await panel().getByRole('button', { name: '켜기' }).click();
    await panel().getByRole('button', { name: '실행 중' }).waitFor();
    expect(agentStarts()).toBe(2);
    await harness.shot('05-agent-started');
  });

  // From now on the agent's program starts as `script` says; the one running is ended.
  async function restartAgentWith(script) {
    writeFileSync(harness.agentProgram.scriptFile, JSON.stringify(script));
    killProgramsNamed('EasyCard.exe');
    await panel().getByRole('button', { name: '새로고침' }).click();
    await panel().getByRole('button', { name: '켜기' }).click();
    await panel().getByRole('button', { name: '실행 중' }).waitFor();
  }

  // The stops of the agent and the starts that started it during `action`.
  async function stopsAndStartsDuring(action) {
    const stopsBefore = harness.shell.nativeCalls.filter((call) => call.cmd === 'kicc_kill_ezcardca').length;
    const startsBefore = agentStarts();
    await action();
    const stops = harness.shell.nativeCalls.filter((call) => call.cmd === 'kicc_kill_ezcardca').slice(stopsBefore);
    return { stops: stops.map((call) => call.answer.ok?.outcome), starts: agentStarts() - startsBefore };
  }

  async function checkAndRepair() {
    await panel().getByRole('button', { name: '결제 모듈 점검/복구' }).click();
    await panel().getByText('처리 중...').waitFor();
    await panel()
      .getByText('EzCardCA 응답 없음 — 재기동에도 8090 포트 응답이 없습니다. 단말기/모듈 상태 확인 필요.')
      .waitFor({ timeout: 60_000 });
  }

  it('leaves an agent too slow to answer running, and says it does not answer', async () => {
    // A slow agent may be in the middle of a payment: stopping it would lose that payment.
    await restartAgentWith({ status_page: { behaviour: 'silent' } });
    expect(await stopsAndStartsDuring(checkAndRepair)).toEqual({ stops: [], starts: 0 });
    await harness.shot('06-agent-slow-left-running');
  });

  it('stops and starts an agent whose port refuses, then says so', async () => {
    await restartAgentWith({ refuse: true });
    expect(await stopsAndStartsDuring(checkAndRepair)).toEqual({ stops: ['ok'], starts: 1 });
    await harness.shot('06-agent-refusing-restarted');
  });

  it('stops the card reader program', async () => {
    const reader = startProgramNamed('EzMSR.exe');
    await panel().getByRole('button', { name: '새로고침' }).click();
    await panel().getByRole('button', { name: '끄기' }).click();
    await panel().getByRole('button', { name: '정상' }).waitFor();
    await waitUntil(() => reader.exitCode !== null || reader.signalCode !== null, 'the card reader program to end');
    await harness.shot('07-reader-stopped');
  });

  it('unpairs the store for an owner after the confirmation', async () => {
    page.once('dialog', (dialog) => {
      expect(dialog.message()).toBe('매장 연결을 해제하시겠습니까?');
      void dialog.accept();
    });
    await panel().getByRole('button', { name: '매장 변경' }).click();
    await page.getByText('관리자에게 발급받은 매장 토큰을 입력해주세요').waitFor();
    await harness.shot('08-unpaired');
  });
});
