// "매장 선결제 충전": the charge form of the customer panel, its cash
// confirmation, and the real collaborators of the charge flow.
import { useMemo, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { randomUuid } from '../browser/uuid';
import type { MemberCallDeps } from '../customers/customerCalls';
import { isPrepaidCustomer, type CustomerRecord } from '../customers/customerRules';
import {
  beginPrepaidChargeWal,
  clearPrepaidChargeWal,
  loadPrepaidChargeWal,
  updatePrepaidChargeWal,
} from '../journals/prepaidChargeJournal';
import { isDesktopShell } from '../native/bridge';
import { cancelTerminalPayment, resendLastTransaction } from '../native/terminal';
import { deliverCheckoutEvidence, recordCheckoutEvent } from '../payment/checkoutEvidenceJournal';
import { preparePaymentModule } from '../payment/paymentModulePreflight';
import { requestCardPayment } from '../payment/terminalPayments';
import { enqueueReceipt } from '../printing/printQueue';
import { formatWon } from '../rules/money';
import { nextBillNo, posTerminalNo } from '../rules/receiptNumbers';
import { acquirerOf, chargeReceipt } from './chargeRules';
import { PREPAID_CHARGE_RECOVERED_APPROVAL, runPrepaidCharge, type ChargeDeps, type ChargeOutcome } from './prepaidCharge';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function useChargeDeps(memberDeps: MemberCallDeps, customer: CustomerRecord, onLookupAgain: () => Promise<unknown>, onAccountGone: () => void): ChargeDeps {
  const auth = useAuth();
  const latest = useRef({ auth, memberDeps, customer, onLookupAgain, onAccountGone });
  latest.current = { auth, memberDeps, customer, onLookupAgain, onAccountGone };
  return useMemo<ChargeDeps>(
    () => ({
      isDesktop: isDesktopShell,
      journal: { load: loadPrepaidChargeWal, begin: beginPrepaidChargeWal, update: updatePrepaidChargeWal, clear: clearPrepaidChargeWal },
      preflight: () => preparePaymentModule(),
      requestCardPayment: (amount) => requestCardPayment({ amount, payment_method: 'credit', installment: 0 }),
      resendLastTransaction,
      deliverEvidence: async (approved, amount, recovered) => {
        if (recovered) recordCheckoutEvent(PREPAID_CHARGE_RECOVERED_APPROVAL, amount, 'credit', approved);
        await deliverCheckoutEvidence();
      },
      cancelCard: (approval, amount) =>
        cancelTerminalPayment(approval.approval_no, approval.transaction_id ?? '', approval.transaction_date ?? '', amount, 'credit'),
      charge: async (procedure, args) => {
        const { memberDeps: deps, auth: session } = latest.current;
        if (!deps.rpc) return { data: null, error: { message: '결제 시스템에 연결할 수 없습니다.' } };
        return deps.rpc(procedure, {
          p_store_id: deps.storeId,
          p_device_order_token: deps.deviceOrderToken,
          p_operator_token: session.operatorToken,
          p_device_id: deps.deviceId,
          p_staff_id: deps.staffId,
          ...args,
        });
      },
      printReceipt: ({ method, amount, newBalance, countsAsSales, card }) => {
        const { auth: session, customer: current } = latest.current;
        return enqueueReceipt(
          chargeReceipt({
            method,
            amount,
            balanceBefore: current.prepaidBalance,
            newBalance,
            countsAsSales,
            customer: { name: current.name, phone: current.phone, customerNumber: current.customerNumber, prepaidCustomer: isPrepaidCustomer(current) },
            store: session,
            cashier: session.staff?.name ?? '',
            billNo: nextBillNo(),
            posNo: posTerminalNo(),
            ...(card
              ? { card: { cardNo: card.card_no, cardName: card.card_name, acquirer: acquirerOf(card), approvalNo: card.approval_no ?? '' } }
              : {}),
          }),
        );
      },
      lookupAgain: () => latest.current.onLookupAgain(),
      invalidateAccount: () => latest.current.onAccountGone(),
      sleep,
      now: Date.now,
      newRequestId: randomUuid,
    }),
    [],
  );
}

export function PrepaidChargeForm({
  memberDeps,
  customer,
  onClose,
  onLookupAgain,
  onAccountGone,
  onCashReceipt,
  onRunningChange,
}: {
  memberDeps: MemberCallDeps;
  customer: CustomerRecord;
  onClose(): void;
  onLookupAgain(): Promise<unknown>;
  onAccountGone(): void;
  onCashReceipt(charge: NonNullable<ChargeOutcome['cashReceipt']>): void;
  onRunningChange?(running: boolean): void;
}) {
  const deps = useChargeDeps(memberDeps, customer, onLookupAgain, onAccountGone);
  const prepaid = isPrepaidCustomer(customer);
  const [name, setName] = useState(customer.name);
  const [amountField, setAmountField] = useState('');
  const [printReceipt, setPrintReceipt] = useState(true);
  const [message, setMessage] = useState<string | null>(null);
  const [confirmingCash, setConfirmingCash] = useState(false);
  const [running, setRunningState] = useState(false);
  const runningRef = useRef(false);
  const setRunning = (value: boolean) => {
    runningRef.current = value;
    setRunningState(value);
    onRunningChange?.(value);
  };

  const charge = async (method: 'cash' | 'card') => {
    if (runningRef.current || !memberDeps.storeId) return;
    setRunning(true);
    setMessage(null);
    try {
      const outcome = await runPrepaidCharge(deps, {
        method,
        amountField,
        printReceipt,
        name,
        storeId: memberDeps.storeId,
        balance: customer.prepaidBalance,
        customer: { id: customer.id, name: customer.name, phone: customer.phone, customerNumber: customer.customerNumber, prepaidCustomer: prepaid },
      });
      setConfirmingCash(false);
      if (outcome.done) {
        onClose();
        if (outcome.cashReceipt) onCashReceipt(outcome.cashReceipt);
      } else {
        setMessage(outcome.message);
      }
    } finally {
      setRunning(false);
    }
  };

  const amount = Number(amountField.replace(/\D/g, '') || '0');
  const identifier = prepaid ? `고객번호 ${customer.customerNumber ?? ''}` : customer.phone;
  return (
    <div className="prepaid-charge" role="group" aria-label="매장 선결제 충전">
      <div className="prepaid-row prepaid-head">
        <strong>매장 선결제 충전</strong>
        <button type="button" aria-label="충전 닫기" disabled={running} onClick={onClose}>
          ✕
        </button>
      </div>
      <label>
        {prepaid ? '고객명 / 업체명' : '회원 이름'}
        <input value={name} maxLength={100} onChange={(event) => setName(event.target.value)} />
      </label>
      <label>
        충전 금액 (원)
        <input inputMode="numeric" value={amountField} onChange={(event) => setAmountField(event.target.value.replace(/[^\d,]/g, ''))} />
      </label>
      <label className="prepaid-check">
        <input type="checkbox" checked={printReceipt} onChange={(event) => setPrintReceipt(event.target.checked)} />
        영수증 출력
      </label>
      {message && <p className="prepaid-message">{message}</p>}
      <div className="prepaid-row">
        <button
          type="button"
          className="prepaid-primary"
          disabled={running}
          onClick={() => (amount > 0 ? setConfirmingCash(true) : setMessage('충전 금액(원)을 입력하세요'))}
        >
          💰 현금 받음
        </button>
        <button type="button" className="prepaid-primary" disabled={running} onClick={() => void charge('card')}>
          💳 카드 받음
        </button>
      </div>
      {running && !confirmingCash && <p className="prepaid-hint">충전 진행 중...</p>}
      {confirmingCash && (
        <div className="order-modal-backdrop" role="presentation">
          <div className="order-modal" role="dialog" aria-label="현금 충전 확인">
            <h2>현금 충전 확인</h2>
            <p>
              {name.trim() || '회원'}님 ({identifier})에게 {formatWon(amount)} 을 현금으로 충전하시겠습니까?
            </p>
            <label className="prepaid-check">
              <input type="checkbox" checked={printReceipt} onChange={(event) => setPrintReceipt(event.target.checked)} />
              영수증 출력
            </label>
            <div className="prepaid-row">
              <button type="button" disabled={running} onClick={() => setConfirmingCash(false)}>
                아니오
              </button>
              <button type="button" className="prepaid-primary" disabled={running} onClick={() => void charge('cash')}>
                {running ? '충전 중...' : '예, 충전'}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
