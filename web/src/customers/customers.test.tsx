import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { heldOrderOf, readHeldOrders, writeHeldOrders } from '../heldOrders/heldOrderStore';
import { useHeldOrders } from '../heldOrders/useHeldOrders';
import { announcePrepaidAccountInvalidated } from '../journals/storePrepaidJournal';
import { EMPTY_CART } from '../ordering/cart';
import { installFakeBridge } from '../testkit/fakeBridge';
import { press, render, renderHook, settle, textOf } from '../testkit/render';
import type { MemberCallDeps, RpcAnswer } from './customerCalls';
import { CustomerPanel } from './CustomerPanel';
import {
  customerNumberQuery,
  formatPhoneEntry,
  manualStampCount,
  manualStampErrorText,
  manualStampSuccessText,
  memberBarcode,
  phoneQuery,
  withoutGoneAccount,
} from './customerRules';

describe('customer rules', () => {
  it.each([
    ['01012345678', { digits: '01012345678', kind: 'full' }],
    ['021234567', null],
    ['0212345678', { digits: '0212345678', kind: 'full' }],
    ['5678', { digits: '5678', kind: 'last4' }],
    ['0105678', { digits: '5678', kind: 'last4' }],
    ['0205678', null],
    ['123', null],
  ])('phone entry %s', (entry, query) => expect(phoneQuery(entry)).toEqual(query));

  it.each([
    [' 7001 ', '7001'],
    ['1234567', '1234567'],
    ['12345678901234567890', '12345678901234567890'],
    ['123456789012345678901', null],
    ['12a', null],
    ['', null],
  ])('customer number %j', (entry, number) => expect(customerNumberQuery(entry)).toBe(number));

  it.each([
    ['mir0000000017', 'MIR0000000017'],
    [' MIR0000000017 ', 'MIR0000000017'],
    ['MIR000000001', null],
    ['XMIR0000000017', null],
  ])('barcode %j', (text, value) => expect(memberBarcode(text)).toBe(value));

  it.each([
    ['0101', '0101'],
    ['0101234', '010-1234'],
    ['01012345678', '010-1234-5678'],
  ])('shows %s as %s', (digits, shown) => expect(formatPhoneEntry(digits)).toBe(shown));

  it.each([
    ['', 3, 3],
    [' 12 ', 3, 12],
    ['1a', 3, 0],
  ])('stamp count typed %j with button %i', (typed, chosen, count) => expect(manualStampCount(typed, chosen)).toBe(count));

  it.each([
    ['COUNT_OUT_OF_RANGE', null, '한 번에 1~20개까지 적립할 수 있습니다.'],
    ['OPERATOR_SESSION_EXPIRED', null, '수동 적립 권한이 없거나 만료되었습니다. 로그아웃 후 다시 로그인해주세요.'],
    ['OPERATOR_SESSION_LIMIT_EXCEEDED', null, '이 직원 로그인에서 적립할 수 있는 수량을 초과했습니다. 다시 로그인해주세요.'],
    ['OTHER', '서버 메시지', '서버 메시지'],
    ['OTHER', null, 'OTHER'],
    [null, null, '수동 적립에 실패했습니다.'],
  ])('stamp refusal %j', (code, message, text) => expect(manualStampErrorText(code, message)).toBe(text));

  it('writes the stamp success line with the reward line', () => {
    expect(manualStampSuccessText('', 3, { current_count: 1, target_count: 10, is_completed: true })).toBe(
      '회원님 스탬프 3개 적립 (1/10)\n🎉 보상 쿠폰이 발행되었습니다!',
    );
    expect(manualStampSuccessText('한지우', 2, { added: 2 })).toBe('한지우님 스탬프 2개 적립 (?/?)');
  });

  it('removes a gone prepaid customer and keeps a member with no balance', () => {
    const prepaid = { userId: 'u1', name: 'A', customerNumber: '7001', prepaidBalance: 5000 };
    const member = { userId: 'u2', name: 'B', customerNumber: null, prepaidBalance: 5000 };
    expect(withoutGoneAccount(prepaid, { userId: 'u1' })).toBeNull();
    expect(withoutGoneAccount(member, { userId: 'u2' })).toEqual({ ...member, prepaidBalance: 0 });
    expect(withoutGoneAccount(member, { userId: 'u1' })).toBe(member);
  });
});

describe('customer panel', () => {
  const MEMBER = { found: true, user_id: 'u-2', name: '한지우', phone: '01055551111', stamp_count: 7, stamp_target: 10, prepaid_balance: 0 };
  let container: HTMLElement;
  let unmount: () => Promise<void>;
  afterEach(async () => {
    await unmount?.();
    vi.restoreAllMocks();
  });

  async function open(answers: Record<string, (args: Record<string, unknown>) => unknown>, mode: 'immediate' | 'payment' = 'immediate') {
    const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
    const deps: MemberCallDeps = {
      rpc: async (name, args) => {
        calls.push({ name, args });
        return { data: answers[name]?.(args) ?? null, error: null } as RpcAnswer;
      },
      storeId: 's',
      deviceOrderToken: 'd',
      deviceId: 'dev',
      staffId: 'staff',
      runWithOperatorReauth: (action) => action('op'),
    };
    const onLink = vi.fn();
    const onClose = vi.fn();
    ({ container, unmount } = await render(
      <CustomerPanel mode={mode} deps={deps} linked={null} onLink={onLink} onAccountGone={vi.fn()} onClose={onClose} />,
    ));
    return { calls, onLink, onClose };
  }
  const typeDigits = async (digits: string) => {
    for (const digit of digits) await press(container, digit);
    await settle();
  };

  it('looks a member up at the eleventh digit and gives stamps, reusing the request id of a failed try', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    let tries = 0;
    const { calls, onClose } = await open({
      pos_lookup_member: () => MEMBER,
      manual_accumulate_stamp: () => (++tries === 1 ? { success: false, error: 'USER_NOT_FOUND' } : { success: true, added: 3, current_count: 0, target_count: 10, is_completed: true }),
    });
    await typeDigits('01055551111');
    expect(calls.map((call) => call.name)).toEqual(['pos_lookup_member']);
    expect(textOf(container)).toContain('매장 스탬프: 7/10개');

    const typed = container.querySelector<HTMLInputElement>('input[placeholder="직접 입력 (최대 20개)"]')!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setValue.call(typed, '21');
      typed.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await press(container, '스탬프 적립');
    expect(alert).toHaveBeenLastCalledWith('한 번에 1~20개까지 적립할 수 있습니다.');
    expect(calls).toHaveLength(1);

    await act(async () => {
      setValue.call(typed, '');
      typed.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const three = [...container.querySelectorAll<HTMLButtonElement>('.customer-stamp-buttons button')].find((button) => button.textContent === '3')!;
    await act(async () => three.click());
    await press(container, '스탬프 적립');
    await settle();
    expect(alert).toHaveBeenLastCalledWith('스탬프 적립 실패\n회원 정보를 찾지 못했습니다.');
    await press(container, '스탬프 적립');
    await settle();
    const stamps = calls.filter((call) => call.name === 'manual_accumulate_stamp').map((call) => call.args);
    expect(stamps).toHaveLength(2);
    expect(stamps[0]).toMatchObject({ p_phone: '01055551111', p_count: 3, p_reason: 'POS 직원 직접 적립', p_operator_token: 'op', p_device_id: 'dev' });
    expect(stamps[1]?.p_request_id).toBe(stamps[0]?.p_request_id);
    expect(alert).toHaveBeenLastCalledWith('한지우님 스탬프 3개 적립 (0/10)\n🎉 보상 쿠폰이 발행되었습니다!');
    expect(onClose).toHaveBeenCalled();
  });

  it('asks for the full number after a last-four miss, and registers only eleven digits', async () => {
    const { calls } = await open({ pos_lookup_member: () => ({ found: false }), pos_register_walk_in_member: () => ({ success: true }) });
    await typeDigits('1111');
    await press(container, '회원 조회');
    await settle();
    expect(textOf(container)).toContain('뒤 4자리로 찾지 못했습니다. 전체 번호를 입력해주세요.');
    expect(textOf(container)).not.toContain('신규 회원 등록');

    await press(container, 'C');
    await typeDigits('0212345678');
    await press(container, '회원 조회');
    await settle();
    await press(container, '신규 회원 등록');
    await settle();
    expect(textOf(container)).toContain('휴대폰 번호 11자리를 입력해주세요.');
    expect(calls.map((call) => call.name)).not.toContain('pos_register_walk_in_member');
  });

  it('shows the candidates of a last-four search with their middle digits, so they can be told apart', async () => {
    const { calls } = await open({
      pos_lookup_member: () => ({
        found: false,
        error: 'MULTIPLE_MEMBERS',
        members: [
          { ...MEMBER, user_id: 'u-3', name: '한지우', phone: '01012341111' },
          { ...MEMBER, user_id: 'u-4', name: '서민재', phone: '01098761111' },
        ],
      }),
    });
    await typeDigits('1111');
    await press(container, '회원 조회');
    await settle();
    expect(calls.map((call) => call.name)).toEqual(['pos_lookup_member']);
    const shown = textOf(container);
    expect(shown).toContain('"1111" 검색 결과 (2명)');
    expect(shown).toContain('010-1234-****');
    expect(shown).toContain('010-9876-****');
    expect(shown).not.toContain('1111스탬프');
  });

  it('links a member found in payment mode after a short pause', async () => {
    vi.useFakeTimers();
    try {
      const { onLink } = await open({ pos_lookup_member: () => MEMBER }, 'payment');
      await typeDigits('01055551111');
      expect(onLink).not.toHaveBeenCalled();
      await act(async () => vi.advanceTimersByTime(400));
      expect(onLink).toHaveBeenCalledWith(expect.objectContaining({ id: 'u-2', name: '한지우' }));
    } finally {
      vi.useRealTimers();
    }
  });

  it('takes the phone entered on the terminal, ignores an answer that came after a newer request, and reports a cancel', async () => {
    const bridge = installFakeBridge();
    const first = bridge.hold('request_identifier_input');
    const second = bridge.hold('request_identifier_input');
    const { calls } = await open({ pos_lookup_member: () => MEMBER });
    await press(container, '📟 단말기로 번호 입력');
    expect((await first.called).args).toEqual({ prompt: '전화번호를 입력해주세요', timeoutSec: 30 });
    await press(container, '전화번호');
    await press(container, '📟 단말기로 번호 입력');
    await second.called;
    await act(async () => first.resolve({ success: true, identifier: '010-9999-0000', message: null }));
    await settle();
    expect(calls).toHaveLength(0);
    await act(async () => second.resolve({ success: true, identifier: '010-5555-1111', message: null }));
    await settle();
    expect(calls.map((call) => call.args.p_phone)).toEqual(['01055551111']);
    expect(textOf(container)).toContain('한지우');

    bridge.answer('request_identifier_input', { success: false, identifier: null, message: null });
    await press(container, '📟 단말기로 번호 입력');
    await settle();
    expect(textOf(container)).toContain('단말 입력이 취소되었습니다.');
  });

  it('looks a scanned barcode up once when the scanner sends it twice within 400 ms', async () => {
    const { calls } = await open({ pos_lookup_member_by_barcode: () => ({ ...MEMBER, user_id: 'u-5', name: '서도현' }) });
    await press(container, '회원 바코드');
    const input = container.querySelector<HTMLInputElement>('input[aria-label="회원 바코드 입력"]')!;
    const scan = async () => {
      for (const key of [...'MIR0000000017', 'Enter']) {
        await act(async () => input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true })));
      }
      await settle();
    };
    await scan();
    await scan();
    expect(calls.filter((call) => call.name === 'pos_lookup_member_by_barcode')).toHaveLength(1);
    expect(calls[0]?.args.p_barcode).toBe('MIR0000000017');
    expect(textOf(container)).toContain('서도현');
  });
});

describe('a prepaid account that went away', () => {
  it('leaves every held order: a prepaid customer is unlinked, a member keeps the link with no balance', async () => {
    const held = (id: string, customer: Parameters<typeof heldOrderOf>[0]['customer']) => heldOrderOf({ ...EMPTY_CART, customer }, id, 1, 0);
    writeHeldOrders([
      held('h1', { userId: 'gone', name: '업체', customerNumber: '7001', prepaidBalance: 5_000 }),
      held('h2', { userId: 'gone', name: '회원', phone: '01012345678', customerNumber: null, prepaidBalance: 5_000 }),
      held('h3', { userId: 'other', name: '다른', customerNumber: '7002', prepaidBalance: 1_000 }),
    ]);
    const hook = await renderHook(() => useHeldOrders(), undefined);
    await act(async () => announcePrepaidAccountInvalidated('gone'));
    expect(readHeldOrders().map((order) => order.appliedMember && { name: order.appliedMember.name, balance: order.appliedMember.prepaidBalance })).toEqual([
      null,
      { name: '회원', balance: 0 },
      { name: '다른', balance: 1_000 },
    ]);
    await hook.unmount();
  });
});
