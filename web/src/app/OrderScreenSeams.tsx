// The order screen's dialogs: cash receipts, simple receipts and held orders
// here, the discounts in their own seams; every other dialog goes on to the
// seams around.
import { useState, type ReactNode } from 'react';
import { CashReceiptDialog } from '../cashReceipts/CashReceiptDialog';
import { CustomerSeams } from '../customers/CustomerSeams';
import { useCounterOrders } from '../counterOrders/useCounterOrders';
import { DiscountSeams } from '../discounts/DiscountSeams';
import { HeldListDialog, HoldConfirmDialog } from '../heldOrders/HeldOrderDialogs';
import { useHeldOrders } from '../heldOrders/useHeldOrders';
import { OrderScreen } from '../ordering/OrderScreen';
import { PaymentDialog } from '../payment/PaymentDialog';
import { OrderScreenSeamsProvider, useOrderScreenSeams, type SeamDialog } from '../ordering/orderSeams';
import { SimpleReceiptDialog } from '../simpleReceipts/SimpleReceiptDialog';

type OwnDialog = Extract<SeamDialog, { kind: 'cashReceipt' | 'simpleReceipt' | 'holdCart' | 'heldOrders' }>;
const OWN_KINDS: ReadonlySet<SeamDialog['kind']> = new Set(['cashReceipt', 'simpleReceipt', 'holdCart', 'heldOrders']);

export function OrderScreenSeams({ children }: { children: ReactNode }) {
  const parent = useOrderScreenSeams();
  const held = useHeldOrders();
  const createPosOrder = useCounterOrders();
  const [dialog, setDialog] = useState<OwnDialog | null>(null);

  const openDialog = (next: SeamDialog): boolean => {
    if (!OWN_KINDS.has(next.kind)) return parent.openDialog(next);
    setDialog(next as OwnDialog);
    return true;
  };
  const close = () => setDialog(null);

  return (
    <OrderScreenSeamsProvider seams={{
        openDialog,
        PaymentDialog,
        heldOrderCount: held.listed.length,
        releaseHeldOrder: held.release,
        createPosOrder: async (args) => {
          const { orderNumber, orderId, ...rest } = await createPosOrder(args);
          return { ...rest, ...(orderNumber ? { orderNumber } : {}), ...(orderId ? { orderId } : {}) };
        },
      }}>
      {children}
      <CashReceiptDialog open={dialog?.kind === 'cashReceipt'} onClose={close} />
      {dialog?.kind === 'simpleReceipt' && <SimpleReceiptDialog onClose={close} />}
      {dialog?.kind === 'holdCart' && (
        <HoldConfirmDialog
          cart={dialog.cart}
          onClose={close}
          onConfirm={() => {
            const stored = held.hold(dialog.cart);
            close();
            if (stored) dialog.onHeld();
          }}
        />
      )}
      {dialog?.kind === 'heldOrders' && (
        <HeldListDialog
          held={held}
          onClose={close}
          onResume={(order) => {
            const cart = held.resume(order.id);
            close();
            if (cart) dialog.onResume(cart);
          }}
        />
      )}
    </OrderScreenSeamsProvider>
  );
}

/** The "/order" route: the order screen inside its seams (loaded with the screen). */
export function OrderRoute() {
  return (
    <OrderScreenSeams>
      <CustomerSeams>
        <DiscountSeams>
          <OrderScreen />
        </DiscountSeams>
      </CustomerSeams>
    </OrderScreenSeams>
  );
}
