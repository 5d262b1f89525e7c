// The payment dialog's single simple pay: opens the simple-pay dialog for the
// whole total, and turns the approval it hands back into the order (or its
// cancellation). Every start, cancel and block begins a new dispatch
// generation, so an answer for an ended payment is only evidence.
import { useRef, useState } from 'react';
import { forgetStrandedApproval, recordStrandedApproval } from '../journals/recoveryArchive';
import type { PaymentResult } from '../native/types';
import type { CreateOrderResult } from '../ordering/checkout';
import { recordCheckoutEvent } from '../payment/checkoutEvidenceJournal';
import { cardInfoOf } from '../payment/saleOrder';
import { cancelAtTerminal } from './approvalCancel';
import type { SimplePayDialogProps } from './SimplePayDialog';
import { commitSimplePayApproval } from './simplePayApproval';

export interface SingleSimplePayHooks {
  total: number;
  /** The sale's client order id: the evidence of this payment names it. */
  clientOrderId(): string;
  createOrder(cardInfo: Record<string, unknown>): Promise<CreateOrderResult>;
  onCreated(result: CreateOrderResult): void;
  /**
   * `settled` false: the approval may stand uncancelled; the cashier is warned,
   * nothing blocks the counter. `ambiguous`: the order may exist.
   */
  onFailed(message: string, settled: boolean, ambiguous: boolean): void;
  /** The simple-pay dialog could not tell whether the customer was charged. */
  onBlocked(message: string): void;
  /** Puts the approval among the automatic recovery's approvals seen. */
  noteApproval(result: PaymentResult, amount: number): void;
  /** The approval was not taken (not confirmed, or not for this sale's amount): the automatic recovery takes the sale. */
  onRecovery(reason: string): void;
  /** The operator left the simple-pay dialog before anything was charged. */
  onExit(): void;
}

export function useSingleSimplePay(hooks: SingleSimplePayHooks) {
  const [open, setOpen] = useState(false);
  const generation = useRef(0);
  const active = useRef<number | null>(null);
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;

  const end = () => {
    generation.current += 1;
    active.current = null;
    setOpen(false);
  };

  const start = () => {
    generation.current += 1;
    active.current = generation.current;
    setOpen(true);
  };

  const onComplete = async (result: PaymentResult, dispatched: number, amount: number) => {
    if (dispatched !== generation.current || dispatched !== active.current) {
      recordCheckoutEvent('detached_approval', amount, 'easy', result);
      return;
    }
    setOpen(false);
    const { total } = hooksRef.current;
    const outcome = await commitSimplePayApproval(result, amount, total, {
      createOrder: (cardInfo) => hooksRef.current.createOrder(cardInfo),
      cardInfoOf: (approved) => cardInfoOf(approved, 'easy'),
      cancel: (approval) => cancelAtTerminal(approval, '[POS] simple-pay auto-cancel failed'),
      recordStranded: (approval, detail) => recordStrandedApproval({ ...approval, paymentMethod: 'easy' }, detail, hooksRef.current.clientOrderId()),
      forgetStranded: forgetStrandedApproval,
      recordEvidence: (state, approved) =>
        recordCheckoutEvent(state, total, 'easy', approved, null, null, { clientOrderId: hooksRef.current.clientOrderId(), orderId: null }),
      noteApproval: (approved, approvedAmount) => hooksRef.current.noteApproval(approved, approvedAmount),
    });
    active.current = null;
    if (outcome.kind === 'created') hooksRef.current.onCreated(outcome.result);
    else if (outcome.kind === 'recovery') hooksRef.current.onRecovery(outcome.reason);
    else hooksRef.current.onFailed(outcome.message, outcome.retry, outcome.ambiguous === true);
  };

  const dialogProps = (total: number): SimplePayDialogProps => ({
    open,
    amount: total,
    productionCompatibility: true,
    dispatchGeneration: generation.current,
    isDispatchSessionActive: (dispatched) => dispatched === generation.current && dispatched === active.current,
    onComplete: (result, dispatched, amount) => void onComplete(result, dispatched, amount),
    onCancel: () => {
      console.info('[POS] operator exited the single simple-payment modal');
      end();
      hooksRef.current.onExit();
    },
    onBlocked: (message) => {
      end();
      hooksRef.current.onBlocked(message);
    },
  });

  return { start, dialogProps };
}
