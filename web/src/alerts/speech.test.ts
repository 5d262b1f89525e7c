import { koreanOrderNumber, orderReadyText, sinoKoreanNumber, spacedOrderNumber, speakOrderReady } from './speech';
import { setSoundEnabled } from './soundSwitch';
import { installFakeBridge, removeBridge } from '../testkit/fakeBridge';
import { useFakeClock } from '../testkit/fakeClock';

it.each([
  ['0', '영'],
  ['42', '사십이'],
  ['110', '백십'],
  ['1005', '천오'],
  ['017', '십칠'],
  ['9999', '구천구백구십구'],
])('%s reads %s', (digits, reading) => {
  expect(sinoKoreanNumber(digits)).toBe(reading);
});

it.each([
  ['A-042', '에이 사십이', 'A 042'],
  ['b-17', '비 십칠', 'B 17'],
  ['K_3/2', '케이 삼 이', 'K 3 2'],
  ['P012', '피 십이', 'P 012'],
])('%s is read %s in Korean and %s spaced', (number, korean, spaced) => {
  expect(koreanOrderNumber(number)).toBe(korean);
  expect(spacedOrderNumber(number)).toBe(spaced);
});

it.each([
  ['ko', '비 십칠번 고객님, 주문하신 메뉴가 준비되었습니다.'],
  [undefined, '비 십칠번 고객님, 주문하신 메뉴가 준비되었습니다.'],
  ['en', 'Order number B 17, your order is ready.'],
  ['ja', 'B 17番のお客様、ご注文の商品が出来上がりました。'],
  ['zh', 'B 17号顾客，您点的餐已经准备好了。'],
])('B-17 in %s', (language, text) => {
  expect(orderReadyText('B-17', language)).toBe(text);
});

describe('speaking', () => {
  afterEach(() => removeBridge());

  it('speaks only the last of two announcements within 800 ms, through the native speech with a Korean fallback', async () => {
    const clock = useFakeClock();
    const shell = installFakeBridge().answer('speak_korean', null);
    speakOrderReady('A-1');
    await clock.advance(500);
    speakOrderReady('B-17', 'en');
    await clock.advance(799);
    expect(shell.calls).toEqual([]);
    await clock.advance(1);
    expect(shell.calls.map((call) => call.args)).toEqual([
      { text: 'Order number B 17, your order is ready.', lang: 'en', fallbackText: '비 십칠번 고객님, 주문하신 메뉴가 준비되었습니다.' },
    ]);
  });

  it('says nothing with the sound switch off', async () => {
    const clock = useFakeClock();
    const shell = installFakeBridge().answer('speak_korean', null);
    setSoundEnabled(false);
    speakOrderReady('A-1');
    await clock.advance(1_000);
    expect(shell.calls).toEqual([]);
    setSoundEnabled(true);
  });
});
