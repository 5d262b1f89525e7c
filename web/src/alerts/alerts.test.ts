import { unlockNotificationAudio } from './audioOutput';
import { notificationItemsSummary } from './orderNotifications';
import { forgetSoundSwitch, isSoundEnabled, SOUND_ENABLED_KEY, setSoundEnabled } from './soundSwitch';
import { startSpeechKeepAlive } from './speechKeepAlive';
import { staffCallAgeText } from './staffCalls';
import { useFakeClock } from '../testkit/fakeClock';

beforeEach(() => forgetSoundSwitch());

it.each([
  [null, true],
  ['true', true],
  ['false', false],
  ['on', false],
])('stored sound switch %j is on: %s', (stored, on) => {
  if (stored !== null) localStorage.setItem(SOUND_ENABLED_KEY, stored);
  expect(isSoundEnabled()).toBe(on);
});

it.each([
  [[], '주문 항목 없음'],
  [[{ name: '아메리카노', qty: 2, options: '' }], '아메리카노 2개'],
  [[{ name: '⚠️ 주방 티켓 인쇄 실패 — 수동 확인', qty: 0, options: '' }], '⚠️ 주방 티켓 인쇄 실패 — 수동 확인'],
  [[{ name: '카페라떼', qty: 1, options: '' }, { name: '쿠키', qty: 3, options: '' }, { name: '티', qty: 1, options: '' }], '카페라떼 1개 외 2건'],
])('items %j read %s', (items, summary) => {
  expect(notificationItemsSummary(items)).toBe(summary);
});

it.each([
  [0, '0초 전'],
  [59_999, '59초 전'],
  [60_000, '1분 전'],
  [3_599_000, '59분 전'],
])('a call %i ms old reads %s', (age, text) => {
  expect(staffCallAgeText(1_000_000_000 - age, 1_000_000_000)).toBe(text);
});

describe('audio unlock', () => {
  class FakeAudioContext {
    static made = 0;
    static resumes: Array<'run' | 'refuse'> = [];
    state: AudioContextState = 'suspended';
    destination = {};
    constructor() {
      FakeAudioContext.made += 1;
    }
    createGain() {
      return { gain: { value: 1 }, connect: () => undefined };
    }
    async resume() {
      if (FakeAudioContext.resumes.shift() === 'refuse') throw new Error('not allowed without a gesture');
      this.state = 'running';
    }
    async close() {
      this.state = 'closed';
    }
  }

  beforeEach(() => {
    FakeAudioContext.made = 0;
    vi.stubGlobal('AudioContext', FakeAudioContext);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('answers false with the switch off', async () => {
    setSoundEnabled(false);
    expect(await unlockNotificationAudio()).toBe(false);
    expect(FakeAudioContext.made).toBe(0);
  });

  it('waits for the next press when the web view refuses, then starts a new output', async () => {
    FakeAudioContext.resumes = ['refuse', 'run'];
    expect(await unlockNotificationAudio()).toBe(false);
    window.dispatchEvent(new Event('pointerdown'));
    await vi.waitFor(() => expect(FakeAudioContext.made).toBe(2));
    expect(await unlockNotificationAudio()).toBe(true);
    expect(FakeAudioContext.made).toBe(2);
  });
});

it('keeps speech synthesis awake every 10 s while it is silent, until stopped', async () => {
  const clock = useFakeClock();
  const synthesis = Object.assign(new EventTarget(), { speaking: false, getVoices: vi.fn(() => []), resume: vi.fn() });
  vi.stubGlobal('speechSynthesis', synthesis);
  const stop = startSpeechKeepAlive();
  expect(synthesis.getVoices).toHaveBeenCalledTimes(1);
  synthesis.dispatchEvent(new Event('voiceschanged'));
  expect(synthesis.getVoices).toHaveBeenCalledTimes(2);
  await clock.advance(10_000);
  synthesis.speaking = true;
  await clock.advance(10_000);
  expect(synthesis.resume).toHaveBeenCalledTimes(1);
  stop();
  synthesis.speaking = false;
  await clock.advance(30_000);
  expect(synthesis.resume).toHaveBeenCalledTimes(1);
  vi.unstubAllGlobals();
});
