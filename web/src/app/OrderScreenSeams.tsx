// The order screen's dialogs that this build provides: cash receipts, simple
// receipts and held orders. Every other dialog goes on to the seams around.
import { useState, type ReactNode } from 'react';
import { CashReceiptDialog } from '../cashReceipts/CashReceiptDialog';
import { OrderScreen } from '../ordering/OrderScreen';
import { SimpleReceiptDialog } from '../simpleReceipts/SimpleReceiptDialog';
import { OrderScreenSeamsProvider, useOrderScreenSeams, type SeamDialog } from '../ordering/orderSeams';

type OwnDialog = Extract<SeamDialog, { kind: 'cashReceipt' | 'simpleReceipt' }>;

export function OrderScreenSeams({ children }: { children: ReactNode }) {
  const parent = useOrderScreenSeams();
  const [dialog, setDialog] = useState<OwnDialog | null>(null);

  const openDialog = (next: SeamDialog): boolean => {
    if (next.kind === 'cashReceipt' || next.kind === 'simpleReceipt') {
      setDialog(next);
      return true;
    }
    return parent.openDialog(next);
  };

  return (
    <OrderScreenSeamsProvider seams={{ openDialog }}>
      {children}
      <CashReceiptDialog open={dialog?.kind === 'cashReceipt'} onClose={() => setDialog(null)} />
      {dialog?.kind === 'simpleReceipt' && <SimpleReceiptDialog onClose={() => setDialog(null)} />}
    </OrderScreenSeamsProvider>
  );
}

/** The "/order" route: the order screen inside these seams (loaded with the screen). */
export function OrderRoute() {
  return (
    <OrderScreenSeams>
      <OrderScreen />
    </OrderScreenSeams>
  );
}
