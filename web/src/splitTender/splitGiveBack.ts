// Giving a split sale back when its order failed or the operator cancelled:
// every card and simple-pay approval not yet given back is cancelled at the
// terminal, every prepaid line put back on the customer's balance, the cash
// lines' receipts cancelled (the cash itself goes back by hand) and the gift
// voucher deduction given back. Each line given back is marked so in the
// record; what could not be is left to the automatic recovery.
import type { SplitLine } from '../journals/splitJournal';
import type { CashReceiptRecord } from '../payment/saleOrder';
import { approvalsToCompensate, hasCashToReturn, type PaymentLine } from '../rules/approvals';
import { isSplitCompensationClearable } from '../journals/splitJournal';
import type { CancelAtTerminal } from '../simplePay/approvalCancel';
import type { SplitLedger } from './splitLedger';
import { cashReceiptsOf } from './splitOrderInfo';
import { giveBackEnd, type SplitEnd } from './splitRules';

export interface GiveBackDeps {
  /** One cancellation at the terminal; true when confirmed. */
  cancelApproval: CancelAtTerminal;
  /** True when the terminal confirmed the receipt's cancellation. */
  cancelReceipt(receipt: CashReceiptRecord): Promise<boolean>;
  /** Puts a prepaid line back on the customer's balance; true when confirmed. */
  restorePrepaid(line: SplitLine): Promise<boolean>;
  /** Gives the sale's gift voucher deduction back; true when nothing is left to give back. */
  undoGift?: () => Promise<boolean>;
  openDrawer(): Promise<unknown>;
}

export class SplitGiveBack {
  constructor(
    private readonly deps: GiveBackDeps,
    private readonly ledger: SplitLedger,
  ) {}

  /**
   * Gives every line back (`reason` on the record meanwhile) and answers how
   * the sale ends (see `giveBackEnd`): the record cleared, or held for review
   * with `incompleteReason` or the cash return's.
   */
  async giveBack(doneMessage: string | null, reason: string, incompleteReason: string, recoveryReason: (reviewReason: string) => string): Promise<SplitEnd> {
    const linesGiven = await this.compensateLines(reason);
    const giftGiven = this.deps.undoGift ? await this.deps.undoGift().catch(() => false) : true;
    const record = this.ledger.record;
    const cashToReturn = record ? hasCashToReturn(record.lines) : false;
    if (cashToReturn) void this.deps.openDrawer().catch((error) => console.warn('[POS] split cash return drawer open failed', error));
    const clearable = record !== null && isSplitCompensationClearable(record) === 'clearable';
    const ending = giveBackEnd({ allGiven: linesGiven && giftGiven, clearable, cashToReturn }, doneMessage, incompleteReason, recoveryReason);
    if (ending.clear) await this.ledger.clear();
    else await this.ledger.review(ending.reviewReason);
    return ending.end;
  }

  /**
   * Cancels every uncompensated card and simple-pay line and restores every
   * prepaid line, marking each one given back; cancels the cash lines'
   * receipts. Answers whether every non-cash line was given back.
   */
  private async compensateLines(reason: string): Promise<boolean> {
    let allGiven = true;
    const record = this.ledger.record;
    if (!record) return allGiven;
    const lines = [...record.lines];
    for (const [index, line] of lines.entries()) {
      if (line.compensationCompleted) continue;
      if (line.method === 'cash') {
        for (const receipt of cashReceiptsOf(line)) allGiven = (await this.deps.cancelReceipt(receipt)) && allGiven;
        continue;
      }
      if (line.method === 'store_prepaid') {
        if (await this.deps.restorePrepaid(line)) lines[index] = { ...line, compensationCompleted: true };
        else allGiven = false;
        continue;
      }
      const [approval] = approvalsToCompensate([line as PaymentLine]);
      if (!approval) {
        console.error('[POS] split payment auto-cancel metadata missing', line.id);
        allGiven = false;
        continue;
      }
      if (await this.deps.cancelApproval(approval)) lines[index] = { ...line, compensationCompleted: true };
      else allGiven = false;
    }
    // A record with an effect still open cannot be "compensating": it goes straight to review.
    await this.ledger.update((current) => ({ lines, reason, state: current.pendingEffect ? 'manual_review' : 'compensating' }));
    return allGiven;
  }
}
