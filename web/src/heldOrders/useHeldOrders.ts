// The held orders of the order screen: the stored list, hold, resume,
// release and reprint. Read when the order screen starts (lifting the marks of
// orders resumed by a screen that is gone) and written whole on every change.
import { useCallback, useEffect, useState } from 'react';
import { withoutGoneAccount } from '../customers/customerRules';
import { PREPAID_ACCOUNT_INVALIDATED_EVENT } from '../journals/storePrepaidJournal';
import { isDesktopShell } from '../native/bridge';
import type { CartState } from '../ordering/cart';
import { printKitchenTicketQueued } from '../printing/printQueue';
import {
  cartOf,
  heldOrderOf,
  holdLabel,
  holdTicket,
  nextHoldNumber,
  printedItemsOf,
  readHeldOrders,
  remainderToPrint,
  writeHeldOrders,
  type HeldOrder,
  type TicketKind,
} from './heldOrderStore';

/** Prints a hold's kitchen ticket; true when it came out. Needs the desktop shell. */
async function printHoldTicket(order: Pick<HeldOrder, 'holdNumber'>, lines: HeldOrder['cart'], kind: TicketKind): Promise<boolean> {
  const label = holdLabel(order.holdNumber);
  if (!isDesktopShell()) return false;
  try {
    const printed = await printKitchenTicketQueued(holdTicket(order.holdNumber, lines, kind), {
      allowDuplicate: true,
      label: `대기:${kind}:${label}:${Date.now()}`,
    });
    if (!printed) console.error('[hold] 주방 티켓 인쇄 실패', label, kind);
    return printed;
  } catch (error) {
    console.error('[hold] 주방 티켓 인쇄 예외', label, kind, error);
    return false;
  }
}

export function useHeldOrders() {
  const [orders, setOrders] = useState<HeldOrder[]>(() => {
    const stored = readHeldOrders().map((order) => ({ ...order, resumedAt: null }));
    writeHeldOrders(stored);
    return stored;
  });

  const save = useCallback((next: HeldOrder[]): boolean => {
    setOrders(next);
    const written = writeHeldOrders(next);
    if (!written) console.error('[hold] 대기 목록 저장 실패');
    return written;
  }, []);

  // A prepaid account that went away leaves every held order (a member stays, with no balance).
  useEffect(() => {
    const onGone = (event: Event) => {
      const userId = (event as CustomEvent<{ userId?: string }>).detail?.userId;
      if (!userId) return;
      const stored = readHeldOrders();
      const next = stored.map((order) =>
        order.appliedMember ? { ...order, appliedMember: withoutGoneAccount(order.appliedMember, { userId }) } : order,
      );
      if (next.some((order, index) => order.appliedMember !== stored[index]?.appliedMember)) save(next);
    };
    window.addEventListener(PREPAID_ACCOUNT_INVALIDATED_EVENT, onGone);
    return () => window.removeEventListener(PREPAID_ACCOUNT_INVALIDATED_EVENT, onGone);
  }, [save]);

  // Another window of this POS may change the list.
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === 'pos_hold_orders_v1') setOrders(readHeldOrders());
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);

  /**
   * Holds the cart: prints what the kitchen does not have yet and stores the
   * order (at the end). False when storage refused it: the cart must stay.
   */
  const hold = (cart: CartState): boolean => {
    const resumed = cart.heldOrder;
    const holdNumber = resumed ? resumed.number : nextHoldNumber();
    const printed = resumed ? printedItemsOf(resumed.sentQuantities) : [];
    const toPrint = resumed ? remainderToPrint(cart.lines, printed) : cart.lines;
    if (toPrint.length > 0) {
      void printHoldTicket({ holdNumber }, toPrint, resumed ? 'additional' : 'initial').then((ok) => {
        if (!ok) window.alert(`⚠️ ${holdLabel(holdNumber)} 주방 티켓 인쇄 실패 — 프린터 상태 확인 후 대기 목록에서 재출력해 주세요.`);
      });
    }
    const id = resumed?.holdId ?? `hold_${Date.now()}`;
    const order = heldOrderOf(cart, id, holdNumber, Date.now());
    const current = readHeldOrders();
    if (save([...current.filter((stored) => stored.id !== id), order])) return true;
    setOrders(current);
    window.alert(`${holdLabel(holdNumber)} 대기 주문을 저장하지 못했습니다. 주문 내역은 화면에 그대로 남아 있습니다.`);
    return false;
  };

  /** Takes a held order into the cart; it stays stored, marked resumed. */
  const resume = (id: string): CartState | null => {
    const current = readHeldOrders();
    const order = current.find((stored) => stored.id === id);
    if (!order) return null;
    save(current.map((stored) => (stored.id === id ? { ...stored, resumedAt: Date.now() } : stored)));
    return cartOf(order);
  };

  /** The resumed order left the cart (paid or deleted): its stored copy goes, unless it was held again. */
  const release = useCallback(
    (id: string) => {
      const current = readHeldOrders();
      const order = current.find((stored) => stored.id === id);
      if (order && order.resumedAt !== null) save(current.filter((stored) => stored.id !== id));
    },
    [save],
  );

  const reprint = (order: HeldOrder) => printHoldTicket(order, order.cart, 'reprint');

  const listed = orders.filter((order) => order.resumedAt === null);
  return { listed, hold, resume, release, reprint };
}

export type HeldOrders = ReturnType<typeof useHeldOrders>;
