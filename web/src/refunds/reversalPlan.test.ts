import { PARTIAL_TERMINAL_TEXT, planReversal } from './reversalPlan';

const terminal = (approval_no: string) => ({ approval_no, transaction_id: `T-${approval_no}`, transaction_date: '261217095000' });
const card = (fields: Record<string, unknown> = {}) => ({
  method: 'card',
  amount: 4500,
  paid_at: '2026-12-17T00:50:00Z',
  card_info: { kicc_terminal: terminal('3001') },
  ...fields,
});
const receipt = { approval_no: 'C-1', transaction_date: '261217', amount: 4500, purpose: '01' };

/** Each planned effect as "id kind approval amount", or the refusal. */
function plan(payment: Record<string, unknown> | null, full = true, desktop = true) {
  const result = planReversal(payment, full, '1', desktop);
  if (!result.ok) return result.error;
  return result.effects.map((effect) => `${effect.id} ${effect.kind} ${(effect.card ?? effect.cash)!.approvalNo} ${(effect.card ?? effect.cash)!.amount}`);
}

describe('what a reversal must undo at the terminal', () => {
  it.each<[string, Record<string, unknown> | null, boolean, boolean, string[] | string]>([
    ['no payment: nothing', null, true, true, []],
    ['cash without a receipt: nothing', { method: 'cash', amount: 4500, card_info: {} }, true, true, []],
    ['a card approval, once', card(), true, true, ['d4:root card_d4 3001 4500']],
    ['a card approval and its cash receipt', card({ card_info: { kicc_terminal: terminal('3001'), cash_receipt: receipt } }), true, true, ['d4:root card_d4 3001 4500', 'cash:root:0 cash_receipt_cancel C-1 4500']],
    ['a partial refund of a terminal payment is refused', card(), false, true, PARTIAL_TERMINAL_TEXT],
    ['away from the desktop program it is refused', card(), true, false, '단말 통신 환경이 아닙니다. 결제를 발급한 POS 본체에서 환불하세요.'],
    ['a card payment never marked paid is refused', card({ paid_at: null }), true, true, '이 결제는 POS에서 자동으로 환불할 수 없습니다. 카드 단말기에서 직접 취소해 주세요.'],
    ['a card payment without its approval is refused', card({ card_info: {} }), true, true, '이 결제는 POS에서 자동으로 환불할 수 없습니다. 카드 단말기에서 직접 취소해 주세요.'],
    [
      'split lines, each approval once, repeated ones dropped',
      card({
        method: 'mixed',
        amount: 9000,
        card_info: {
          split_payments: [
            { method: 'card', amount: 5000, card_info: { kicc_terminal: terminal('4001') } },
            { method: 'cash', amount: 4000, cash_receipts: [receipt] },
            { method: 'card', amount: 5000, card_info: { kicc_terminal: terminal('4001') } },
          ],
        },
      }),
      true,
      true,
      ['d4:split:0 card_d4 4001 5000', 'cash:split:1:0 cash_receipt_cancel C-1 4500'],
    ],
    ['a split line without its approval is refused', card({ method: 'mixed', card_info: { split_payments: [{ method: 'card', amount: 5000 }] } }), true, true, '복합결제 1번 카드 원승인 정보가 부족해 자동으로 환불할 수 없습니다.'],
  ])('%s', (_, payment, full, desktop, expected) => {
    expect(plan(payment, full, desktop)).toEqual(expected);
  });
});
