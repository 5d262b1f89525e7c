// The counter's payment dialog: the tender choice, cash with the drawer, card
// approval at the terminal, the order creation that turns the payment into
// exactly one order, and the success step with the sale receipt.
//
// The screen only shows the payment flow's state (paymentFlow) and sends it
// the presses; the steps that wait on the terminal, the journals and the
// database run in the payment runner (paymentRunner).
import { useLayoutEffect, useRef, useState } from 'react';
import { useConnectivity } from '../connectivity/ConnectivityProvider';
import { useAuth } from '../auth/AuthProvider';
import type { PaymentDialogProps } from '../ordering/orderSeams';
import { formatWon } from '../rules/money';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { getPosDeviceId } from '../db/deviceId';
import { takesGiftCashReceipt } from '../giftVouchers/giftCashReceipt';
import { ORDER_SAVE_UNCONFIRMED } from './paymentRecovery';
import { usePaymentRecovery } from './usePaymentRecovery';
import { useGiftVoucherStep } from '../giftVouchers/useGiftVoucherStep';
import { orderLines, tenderLabel } from './saleOrder';
import { DiscountGroupButtons } from './DiscountGroupButtons';
import { SimplePayDialog } from '../simplePay/SimplePayDialog';
import { useSingleSimplePay } from '../simplePay/useSingleSimplePay';
import { restoreSplitPrepaidLine, splitFingerprint, type SplitPrepaid } from '../splitTender/splitSession';
import { useSplitTender } from '../splitTender/SplitTenderPanel';
import {
  advancePayment,
  cardCancelWaiting,
  cashShortBy,
  errorMessage,
  initialPaymentFlow,
  isProcessing,
  processingHint,
  processingTitle,
  type PaymentEvent,
} from './paymentFlow';
import { createPaymentRunner, type PaymentRunner } from './paymentRunner';
import type { PaymentContext } from './saleInHand';
import './paymentDialog.css';

const PLEASE_WAIT = '잠시만 기다려 주세요…';

/** The flow's state, its runner, and `send`: the next state is taken at once and its effects run. */
function usePaymentFlow(live: () => PaymentContext) {
  const current = useRef(initialPaymentFlow());
  const [flow, setFlow] = useState(current.current);
  const made = useRef<{ runner: PaymentRunner; send(event: PaymentEvent): void } | null>(null);
  if (made.current === null) {
    const send = (event: PaymentEvent) => {
      const step = advancePayment(current.current, event);
      current.current = step.state;
      setFlow(step.state);
      for (const effect of step.effects) made.current!.runner.run(effect);
    };
    made.current = { runner: createPaymentRunner({ live, state: () => current.current, send }), send };
  }
  return { flow, ...made.current };
}

export function PaymentDialog(props: PaymentDialogProps) {
  const { open, cart, grandTotal: total } = props;
  const auth = useAuth();
  const connectivity = useConnectivity();
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const live = useRef<PaymentContext | null>(null);
  const { flow, runner, send } = usePaymentFlow(() => live.current!);

  // The linked customer's prepaid balance as a split sale uses it (and the recovery gives its lines back to).
  const splitPrepaid: SplitPrepaid | null = props.prepaidContext
    ? {
        userId: props.prepaidContext.userId,
        storeId: props.prepaidContext.storeId,
        balance: props.prepaidContext.balance,
        rpc: runner.rpc,
        proofs: { p_device_order_token: deviceOrderToken, p_operator_token: auth.operatorToken, p_device_id: getPosDeviceId(), p_staff_id: auth.staff?.id ?? null },
        onAccountGone: props.onPrepaidAccountUnavailable,
      }
    : null;

  const recovery = usePaymentRecovery(open, {
    undoGift: () => gift.undo(runner.giftSale()),
    restoreSplitPrepaid: (line) => restoreSplitPrepaidLine(splitPrepaid, line),
    giftKept: () => gift.result() !== null,
    storeId: resolvedStoreId,
    deviceOrderToken,
    operatorToken: auth.operatorToken,
    operatorExpiresAt: auth.operatorExpiresAt,
    staffId: auth.staff?.id ?? null,
    sale: runner.sale,
    adoptClientOrderId: runner.adoptClientOrderId,
    forgetCashReceipt: runner.forgetCashReceipt,
    onDeferralStart: () => runner.generations.newSession(),
    onReset: runner.reset,
    inFlight: runner.inFlight,
  });
  const unconfirmed = recovery.blocksRetry();
  const gift = useGiftVoucherStep({ open, storeId: resolvedStoreId, deviceOrderToken, onInumberRejected: props.onInumberRejected });
  const giftReceiptOffered = takesGiftCashReceipt(props.inumberRedemption);

  // Set before the first paint, so the tenders are never shown as offered
  // before the check of earlier payment records has begun.
  useLayoutEffect(() => {
    if (!open) return;
    return runner.open();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const simplePay = useSingleSimplePay({
    total,
    clientOrderId: runner.clientOrderId,
    createOrder: (cardInfo) => runner.createOrder(runner.payload('easy', cardInfo)),
    onCreated: (result) => runner.succeed(result, 'easy'),
    onFailed: (text, settled, ambiguous) => send({ type: 'simplePayFailed', message: text, settled, ambiguous }),
    onBlocked: runner.blockSimplePay,
    noteApproval: (result, amount) => recovery.noteApproval(result, amount, 'easy'),
    onRecovery: runner.holdForRecovery,
    onExit: () => runner.pressCancel(),
  });

  const split = useSplitTender({
    total,
    clientOrderId: runner.clientOrderId(),
    fingerprint: splitFingerprint({ storeId: resolvedStoreId, items: orderLines(cart), total }),
    createOrder: (cardInfo) => runner.createOrder(runner.payload('mixed', cardInfo)),
    undoGift: () => runner.undoGiftSide(),
    onLineStart: (amount, label) => props.onPaymentStart({ total: amount, method: label }),
    storeId: resolvedStoreId,
    recoveryInProgress: () => recovery.marks().startupChecking,
    prepaid: splitPrepaid,
    noteApproval: ({ result, amount, method }) => recovery.noteApproval(result, amount, method),
    onReceiptIssued: runner.keepSplitReceipt,
    onReceiptCancelled: runner.forgetCashReceipt,
    onEnd: (end) => {
      if (end.kind === 'created') return runner.succeed(end.result, 'mixed');
      if (end.kind === 'cancelled') return runner.pressCancel();
      send({ type: 'splitFailed', message: end.message, retry: end.retry, ambiguous: end.ambiguous === true, recovery: end.recovery ?? null });
    },
  });

  live.current = { props, auth, offline: connectivity.state === 'offline', storeId: resolvedStoreId, deviceOrderToken, recovery, gift, split, simplePay };

  /** Closing a simple payment's error step: its outcome is with headquarters' evidence, the counter goes on. */
  const closeSimplePayWarning = () => {
    console.info('[POS] operator closed a non-blocking simple-payment warning');
    recovery.showSimplePayWarning(`SIMPLE_PAY_WARNING_CLOSED:${runner.clientOrderId()}`);
    runner.generations.newSession();
    props.onClose();
  };

  if (!open) return null;
  const checkingRecords = recovery.marks().startupChecking;
  const shortBy = cashShortBy(flow, total);
  const { screen, giftReceipt, cashReceipt, print, completed } = flow;
  const message = errorMessage(screen);
  const cancelWaiting = cardCancelWaiting(flow);
  const lineText = (line: (typeof cart)[number]) => {
    const options = Object.values(line.options).map((option) => option.name);
    return `${line.isPackaging ? '[포장] ' : ''}${line.name}${options.length ? ` (${options.join('/')})` : ''}${line.qty > 1 ? ` x${line.qty}` : ''}`;
  };

  return (
    <div className="order-modal-backdrop" role="presentation" onClick={runner.pressClose}>
      <div className="order-modal payment-dialog" role="dialog" aria-label="결제" onClick={(event) => event.stopPropagation()}>
        <section className="payment-summary">
          <h3>총 결제금액</h3>
          <p className="order-modal-amount" data-testid="payment-total">
            {formatWon(total)}
          </p>
          <ul>
            {cart.map((line) => (
              <li key={line.cartId}>
                <span>{lineText(line)}</span>
                <span>{formatWon((line.basePrice + line.optionPrice) * line.qty)}</span>
              </li>
            ))}
          </ul>
          <p className="payment-order-number">
            주문번호 <strong>{completed?.result.orderNumber ?? '—'}</strong>
          </p>
        </section>
        <section className="payment-main">
          {flow.notice && <p className="order-modal-hint" role="status">{flow.notice}</p>}
          {split.panel}
          {(screen.kind === 'choosing' || screen.kind === 'split') && !split.active && (
            <>
              <div className="order-modal-head">
                <h2>결제 수단 선택</h2>
                <button type="button" className="order-modal-x" aria-label="닫기" onClick={runner.pressClose}>
                  ✕
                </button>
              </div>
              {/* No tender is offered while the opening's check of earlier payment records runs. */}
              <div className="payment-tenders">
                <button type="button" disabled={checkingRecords} onClick={() => runner.pressTender('card')}>
                  💳 신용카드
                </button>
                <button type="button" disabled={checkingRecords} onClick={() => runner.pressTender('cash')}>
                  💵 현금
                </button>
                <button type="button" disabled={checkingRecords} onClick={() => runner.pressTender('easy')}>
                  📱 간편결제
                </button>
                <button
                  type="button"
                  disabled={checkingRecords || total <= 0 || !props.prepaidContext || props.prepaidContext.balance < total}
                  onClick={() => runner.pressTender('store_prepaid')}
                >
                  🏪 선입금
                  <small>
                    {total <= 0
                      ? '추가 결제금액 0원 — 카드·현금·간편결제 선택'
                      : !props.prepaidContext
                        ? '회원 적용 후 사용 가능'
                        : props.prepaidContext.balance < total
                          ? `잔액 부족 (${formatWon(props.prepaidContext.balance)})`
                          : `잔액 ${formatWon(props.prepaidContext.balance)}`}
                  </small>
                </button>
                <button
                  type="button"
                  disabled={checkingRecords || total <= 0}
                  title={total === 0 ? '추가 결제금액이 없어 복합결제를 사용할 수 없습니다.' : undefined}
                  onClick={() => runner.pressTender('mixed')}
                >
                  ＋ 복합결제
                </button>
              </div>
              {giftReceiptOffered && props.inumberRedemption && (
                <div className="payment-cash-receipt">
                  <label>
                    <input type="checkbox" checked={giftReceipt.on} onChange={(event) => send({ type: 'giftReceiptSet', choice: { on: event.target.checked } })} /> 교환권/금액권 현금영수증 발행
                  </label>
                  <div role="radiogroup" className="payment-reveal" data-shown={giftReceipt.on} inert={!giftReceipt.on}>
                    <label>
                      <input type="radio" name="gift-receipt-purpose" checked={giftReceipt.purpose === '00'} onChange={() => send({ type: 'giftReceiptSet', choice: { purpose: '00' } })} /> 소득공제 (개인)
                    </label>
                    <label>
                      <input type="radio" name="gift-receipt-purpose" checked={giftReceipt.purpose === '01'} onChange={() => send({ type: 'giftReceiptSet', choice: { purpose: '01' } })} /> 지출증빙 (사업자)
                    </label>
                  </div>
                  <small>교환권/금액권 사용액 {props.inumberRedemption.amount.toLocaleString('ko-KR')}원 기준으로 단말에서 식별번호를 입력받습니다.</small>
                </div>
              )}
              <DiscountGroupButtons
                groups={props.discountGroups}
                applied={props.appliedDiscountGroup}
                onOpen={props.onOpenDiscountGroup}
                onClear={props.onClearDiscountGroup}
              />
            </>
          )}
          {screen.kind === 'cashInput' && (
            <>
              <div className="order-modal-head">
                <button type="button" aria-label="뒤로" onClick={runner.pressCancel}>
                  ←
                </button>
                <h2>현금 결제</h2>
                <button type="button" className="order-modal-x" aria-label="닫기" onClick={runner.pressClose}>
                  ✕
                </button>
              </div>
              <dl className="payment-cash">
                <dt>받을 금액</dt>
                <dd>{formatWon(total)}</dd>
                <dt>받은 금액</dt>
                <dd>
                  <input
                    aria-label="받은 금액"
                    inputMode="numeric"
                    placeholder={`${formatWon(total)} (딱 맞춤)`}
                    value={flow.cashText === '' ? '' : Number(flow.cashText).toLocaleString('ko-KR')}
                    onChange={(event) => send({ type: 'cashEdited', raw: event.target.value })}
                  />
                </dd>
                <dt>{shortBy > 0 ? '부족 금액' : '거스름돈'}</dt>
                <dd>{formatWon(Math.abs(shortBy))}</dd>
              </dl>
              {giftReceipt.on && giftReceiptOffered && props.inumberRedemption && (
                <p className="order-modal-hint">
                  교환권/금액권 사용분 현금영수증 별도 발행 예정
                  <small>교환권/금액권 사용액 {props.inumberRedemption.amount.toLocaleString('ko-KR')}원은 매장 명의 현금영수증으로 별도 발행됩니다.</small>
                </p>
              )}
              {total > 0 ? (
                <div className="payment-cash-receipt">
                  <label>
                    <input type="checkbox" checked={cashReceipt.on} onChange={(event) => send({ type: 'cashReceiptSet', choice: { on: event.target.checked } })} /> 현금영수증 발행
                  </label>
                  <div className="payment-reveal" data-shown={cashReceipt.on} inert={!cashReceipt.on}>
                    <label>
                      <input type="radio" name="cash-receipt-purpose" checked={cashReceipt.purpose === '00'} onChange={() => send({ type: 'cashReceiptSet', choice: { purpose: '00' } })} />{' '}
                      소득공제 (개인)
                    </label>
                    <label>
                      <input type="radio" name="cash-receipt-purpose" checked={cashReceipt.purpose === '01'} onChange={() => send({ type: 'cashReceiptSet', choice: { purpose: '01' } })} />{' '}
                      지출증빙 (사업자)
                    </label>
                    <small>식별번호는 단말기 입력</small>
                  </div>
                </div>
              ) : (
                <p className="order-modal-hint">
                  받을 금액이 0원이라 현금영수증을 발행할 수 없습니다. 교환권/금액권 사용분은 결제수단 화면의 '교환권/금액권 현금영수증 발행'을 체크해 주세요.
                </p>
              )}
              <div className="payment-quick">
                <button type="button" onClick={() => send({ type: 'cashSet', text: String(total) })}>
                  딱 맞춤
                </button>
                {[1000, 5000, 10000, 50000].map((amount) => (
                  <button key={amount} type="button" onClick={() => send({ type: 'cashAdded', amount })}>
                    +{amount >= 10000 ? `${amount / 10000}만` : `${amount / 1000}천`}
                  </button>
                ))}
              </div>
              <div className="payment-keypad">
                {['1', '2', '3', '4', '5', '6', '7', '8', '9', '00', '0'].map((digits) => (
                  <button key={digits} type="button" aria-label={`${digits} 입력`} onClick={() => send({ type: 'cashTyped', digits })}>
                    {digits}
                  </button>
                ))}
                <button type="button" aria-label="한 자리 지우기" onClick={() => send({ type: 'cashErased' })}>
                  ⌫
                </button>
                <button type="button" onClick={() => send({ type: 'cashSet', text: '' })}>
                  전체 지우기
                </button>
              </div>
              <button type="button" className="payment-primary" disabled={shortBy > 0} onClick={runner.pressCash}>
                결제 완료
              </button>
            </>
          )}
          {isProcessing(screen) && (
            <div className="payment-processing">
              <h2>{processingTitle(flow.tender)}</h2>
              <p>
                {cancelWaiting
                  ? '결제 취소를 확인하는 중입니다. 카드 단말기 창의 X를 누르면 바로 취소됩니다. 손님이 이미 카드를 댔다면 결제가 정상 완료됩니다.'
                  : processingHint(flow.tender)}
              </p>
              <button type="button" disabled={cancelWaiting} onClick={runner.pressCancel}>
                {cancelWaiting ? '취소 확인 중…' : '결제 취소'}
              </button>
            </div>
          )}
          {message !== null && (
            <div className="payment-error">
              <div className="order-modal-head">
                <h2>{message === ORDER_SAVE_UNCONFIRMED ? '주문 확인' : '! 결제 실패'}</h2>
                <button type="button" className="order-modal-x" aria-label="닫기" onClick={runner.pressClose}>
                  ✕
                </button>
              </div>
              <p role="alert">{message}</p>
              {unconfirmed ? (
                // Nothing is charged again until the deferral has settled the sale.
                <button type="button" disabled>
                  {PLEASE_WAIT}
                </button>
              ) : (
                <button
                  type="button"
                  onClick={() => send({ type: 'retryPressed' })}
                >
                  다시 시도
                </button>
              )}
              {/* An approval the recovery holds is settled (cancelled or reported) before the dialog may close. */}
              {flow.tender === 'easy' && (
                <button type="button" disabled={unconfirmed} onClick={closeSimplePayWarning}>
                  닫기
                </button>
              )}
            </div>
          )}
          {screen.kind === 'done' && completed && (
            <div className="payment-success">
              <p className="payment-check">✓</p>
              <h2>결제 완료</h2>
              <p>주문번호: {String(completed.result.orderNumber ?? '')}</p>
              <dl>
                <dt>결제수단</dt>
                <dd>{tenderLabel(completed.tender)}</dd>
                <dt>결제금액</dt>
                <dd>{formatWon(total)}</dd>
              </dl>
              {completed.setAsideNotice && <p className="order-modal-hint">{completed.setAsideNotice}</p>}
              {flow.approvedAfterCancel && (
                <p className="order-modal-hint">취소 전에 카드 승인이 완료되어 정상 결제로 처리했습니다. 필요하면 지난 주문에서 환불할 수 있습니다.</p>
              )}
              <label>
                <input type="checkbox" checked={print.receipt} onChange={(event) => send({ type: 'printSet', choice: { receipt: event.target.checked } })} /> 영수증 출력
              </label>
              <div className="payment-reveal" data-shown={print.receipt} inert={!print.receipt}>
                <label>
                  <input type="checkbox" checked={print.hideNames} onChange={(event) => send({ type: 'printSet', choice: { hideNames: event.target.checked } })} /> 이 영수증만 상품명 숨김
                </label>
                <label>
                  <input type="checkbox" checked={print.totalOnly} onChange={(event) => send({ type: 'printSet', choice: { totalOnly: event.target.checked } })} /> 이 영수증만 합계 금액만
                  출력
                </label>
              </div>
              <button type="button" className="payment-primary" disabled={flow.finishing} onClick={runner.pressFinish}>
                {flow.finishing ? '처리 중…' : '새 주문 시작'}
              </button>
            </div>
          )}
        </section>
      </div>
      <SimplePayDialog {...simplePay.dialogProps(total)} />
    </div>
  );
}
