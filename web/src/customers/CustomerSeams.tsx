// Plugs the customer panel into the order screen, and carries a prepaid
// account that went away to everything that holds it: the window event drops
// it from the cart and the held orders, and the offline queue forgets the
// user's prepaid orders.
import { useCallback, useMemo, useState, type ReactNode } from 'react';
import { announcePrepaidAccountInvalidated } from '../journals/storePrepaidJournal';
import { dropPrepaidOrdersOfUser } from '../offline/offlineQueue';
import { OrderScreenSeamsProvider, useOrderScreenSeams, type SeamDialog } from '../ordering/orderSeams';
import { CustomerPanel } from './CustomerPanel';
import { linkedCustomerOf, type GoneAccount } from './customerRules';
import { useMemberCallDeps } from './useMemberCallDeps';

type PanelDialog = Extract<SeamDialog, { kind: 'customerPanel' }>;

/** Tells every holder that the account is gone; the offline queue drops the user's prepaid orders. */
export function invalidatePrepaidAccount(gone: GoneAccount): void {
  if (!gone.userId) return;
  announcePrepaidAccountInvalidated(gone.userId);
  void dropPrepaidOrdersOfUser(gone.userId).catch((error) =>
    console.error("[POS] deleted prepaid customer's offline queue cleanup failed", error),
  );
}

export function CustomerSeams({ children }: { children: ReactNode }) {
  const parent = useOrderScreenSeams();
  const deps = useMemberCallDeps();
  const [panel, setPanel] = useState<PanelDialog | null>(null);

  const openDialog = useCallback(
    (next: SeamDialog) => {
      if (next.kind === 'prepaidUnavailable') {
        invalidatePrepaidAccount({ userId: next.userId });
        return true;
      }
      if (next.kind !== 'customerPanel') return parent.openDialog(next);
      setPanel(next);
      return true;
    },
    [parent],
  );
  const seams = useMemo(() => ({ openDialog }), [openDialog]);

  return (
    <OrderScreenSeamsProvider seams={seams}>
      {children}
      {panel && (
        <CustomerPanel
          mode={panel.mode}
          deps={deps}
          linked={panel.linked ?? null}
          onAccountGone={invalidatePrepaidAccount}
          onClose={() => setPanel(null)}
          onLink={(customer) => {
            setPanel(null);
            panel.onLinked(linkedCustomerOf(customer));
            panel.onPay?.();
          }}
        />
      )}
    </OrderScreenSeamsProvider>
  );
}
