// The kitchen tickets the order queue asks the print queue for: the ticket of
// an order new to this POS and the waste ticket of one cancelled after it was
// ticketed. Records in, ticket data out; printing is the print queue's.
import { arrivalEtaText, groupKitchenItems, kitchenChannelTitle } from '../printing/kitchenTicketText';
import { counterPlaceText, orderTypeText, type QueueOrder } from './queueOrder';

/** Control characters never reach paper: they would drive the printer. */
export const printable = (text: string | null | undefined): string | undefined =>
  text === null || text === undefined ? undefined : text.replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g, '');

/** Where the order goes, with its pager number, or its table when it has none. */
export function placeText(order: QueueOrder, pager: number | null): string {
  const tableOrPager = pager !== null ? String(pager) : order.pickupType === 'table' ? order.tableNumber : null;
  return orderTypeText(order.pickupType, tableOrPager, order.channel);
}

function kitchenLines(order: QueueOrder) {
  return groupKitchenItems(order.items.map((item) => ({ name: printable(item.name) ?? '', qty: item.qty, options: printable(item.options) })));
}

/**
 * The ticket of an order new to this POS. A counter order without a database
 * id was kept in the offline queue: its place says so, for the kitchen.
 */
export function newOrderTicket(
  order: QueueOrder,
  pager: number | null,
  customer: { name?: string; phone?: string },
  counter: boolean,
): Record<string, unknown> {
  const offline = counter && !order.dbId;
  return {
    order_number: order.id,
    order_id: order.dbId,
    ticket_title: kitchenChannelTitle(order.channel),
    order_type: `[${counter ? counterPlaceText(order.pickupType, pager, offline) : placeText(order, pager)}]`,
    items: kitchenLines(order),
    customer_name: printable(customer.name ?? order.customerName),
    customer_phone: printable(customer.phone ?? order.customerPhone),
    pickup_eta: arrivalEtaText(order.requestedPickupMinutes),
    customer_request: printable(order.customerRequest?.trim()) || undefined,
  };
}

/** The waste ticket of a ticketed order that was cancelled or refunded. */
export function cancellationTicket(order: QueueOrder): Record<string, unknown> {
  return {
    order_number: order.id,
    order_id: order.dbId,
    ticket_title: `[취소] ${kitchenChannelTitle(order.channel)}`,
    order_type: `[폐기 요망] [${placeText(order, order.vibrationBellNumber)}]`,
    items: kitchenLines(order),
  };
}
