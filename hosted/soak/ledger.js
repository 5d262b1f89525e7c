// The soak's own ledger: every money movement the stand-in acknowledged
// (sales, refunds, prepaid charges, floats), and the figures the reports
// must give for them, worked out here from those movements alone.

// A partial refund takes the tenders in this order (the settlement's).
const REFUND_ORDER = ['store_prepaid', 'cash', 'point', 'group_b2b', 'easy', 'card']
const TENDERS = { cash: 'cash', card: 'card', easy: 'easy', store_prepaid: 'prepaid' }

export class Ledger {
  constructor() {
    this.orders = new Map() // order id -> sale
    this.charges = [] // {day, hour, method, amount, userId}
    this.days = [] // {index, date, openCash, cashIn, cashOut, topupCash, closeCash}
    this.balances = new Map() // prepaid user id -> balance
    this.stamps = new Map() // member user id -> stamps on the card plus 10 per reward coupon issued since the start
    this.faults = [] // what the ledger itself refuses to believe: {scenario, figure, expected, actual}
  }

  // A sale the stand-in acknowledged under `day` (index), at Korea hour `hour`.
  sale({ id, day, hour, lines, subtotal, discount, total, tenders, memberId, earnsStamps, prepaidUserId }) {
    if (this.orders.has(id)) return false
    const stamps = earnsStamps ? Math.min(100, lines.filter((l) => l.stamp).reduce((sum, l) => sum + l.quantity, 0)) : 0
    const sale = {
      id, day, hour, subtotal, discount, total, memberId, stamps, stampsLeft: stamps,
      lines: lines.map((l) => ({ ...l, refunded: 0, stampsLeft: l.stamp && earnsStamps ? l.quantity : 0 })),
      tenders: tenders.map((t) => ({ ...t, refunded: 0 })),
      refunded: 0, whole: false,
    }
    this.orders.set(id, sale)
    for (const t of sale.tenders) if (t.method === 'cash') this.days[day].cashIn += t.amount
    if (memberId) this.stamps.set(memberId, (this.stamps.get(memberId) ?? 0) + stamps)
    if (prepaidUserId) {
      const used = sale.tenders.filter((t) => t.method === 'store_prepaid').reduce((sum, t) => sum + t.amount, 0)
      this.balances.set(prepaidUserId, (this.balances.get(prepaidUserId) ?? 0) - used)
      sale.prepaidUserId = prepaidUserId
    }
    return true
  }

  // A refund the stand-in finalized on `day`: `amount` won, naming `items`
  // ({lineNo, quantity}) or, when `whole`, everything that was left.
  refund(orderId, day, { amount, items = [], whole = false }, scenario) {
    const sale = this.orders.get(orderId)
    const left = sale.total - sale.refunded
    if (sale.whole || amount > left) {
      this.faults.push({ scenario, figure: `refund of order ${orderId.slice(0, 8)} beyond what was paid`, expected: left, actual: amount })
    }
    for (const item of items) {
      const line = sale.lines[item.lineNo - 1]
      if (line.refunded + item.quantity > line.quantity) {
        this.faults.push({ scenario, figure: `units refunded of line ${item.lineNo} (${line.name}) of order ${orderId.slice(0, 8)}`,
          expected: line.quantity, actual: line.refunded + item.quantity })
      }
      line.refunded += item.quantity
      const back = Math.min(line.stampsLeft, item.quantity)
      line.stampsLeft -= back
      sale.stampsLeft -= back
      if (sale.memberId) this.stamps.set(sale.memberId, this.stamps.get(sale.memberId) - back)
    }
    // The money goes back from the tenders in the settlement's order.
    let rest = amount
    for (const method of REFUND_ORDER) {
      for (const t of sale.tenders.filter((x) => x.method === method)) {
        const part = Math.min(rest, t.amount - t.refunded)
        t.refunded += part
        rest -= part
        if (method === 'cash') this.days[day].cashOut += part
        if (method === 'store_prepaid') this.balances.set(sale.prepaidUserId, this.balances.get(sale.prepaidUserId) + part)
      }
    }
    sale.refunded += amount
    if (whole) {
      sale.whole = true
      if (sale.memberId) this.stamps.set(sale.memberId, this.stamps.get(sale.memberId) - sale.stampsLeft)
      sale.stampsLeft = 0
    }
  }

  charge({ day, hour, method, amount, userId }) {
    this.charges.push({ day, hour, method, amount, userId })
    this.balances.set(userId, (this.balances.get(userId) ?? 0) + amount)
    if (method === 'cash') this.days[day].topupCash += amount
  }

  openDay(index, openCash) {
    this.days[index] = { index, date: null, openCash, cashIn: 0, cashOut: 0, topupCash: 0, closeCash: null }
  }

  drawer(index) {
    const d = this.days[index]
    return { open_cash: d.openCash, cash_in: d.cashIn, cash_out: d.cashOut, prepaid_topup_cash: d.topupCash,
             expected_cash: d.openCash + d.cashIn - d.cashOut + d.topupCash }
  }

  // The settlement of the sales and charges picked by `pick(item)` (an item
  // has `day` and `hour`), with the floats of `days` (indexes).
  settlement(pick, days = []) {
    const s = {
      total_orders: 0, total_quantity: 0, gross: 0, discount_total: 0, net: 0, cash_sales: 0, card_sales: 0,
      easy_sales: 0, prepaid_sales: 0, refund_total: 0, cash_refund: 0, card_refund: 0, easy_refund: 0,
      prepaid_refund: 0, refund_count: 0, cancel_amount: 0, cancel_count: 0, topup_card: 0, topup_cash: 0,
    }
    const products = new Map()
    for (const sale of this.orders.values()) {
      if (!pick(sale)) continue
      const refunded = sale.whole ? sale.total : sale.refunded
      s.refund_total += refunded
      if (refunded > 0) s.refund_count += 1
      for (const t of sale.tenders) {
        const back = sale.whole ? t.amount : t.refunded
        if (TENDERS[t.method]) s[`${TENDERS[t.method]}_refund`] += back
        if (!sale.whole && TENDERS[t.method]) s[`${TENDERS[t.method]}_sales`] += t.amount - back
      }
      if (sale.whole) continue
      s.total_orders += 1
      s.gross += sale.subtotal - refunded
      s.discount_total += sale.discount
      s.net += sale.total - refunded
      for (const line of sale.lines) {
        s.total_quantity += line.quantity - line.refunded
        const p = products.get(line.name) ?? { quantity: 0, amount: 0 }
        p.quantity += line.quantity - line.refunded
        p.amount += line.total - line.refunded * line.unitPrice
        products.set(line.name, p)
      }
    }
    let chargeSales = 0
    for (const c of this.charges) {
      if (!pick(c)) continue
      s[`topup_${c.method}`] += c.amount
      chargeSales += c.amount
    }
    const openCash = days.reduce((sum, i) => sum + this.days[i].openCash, 0)
    const closeCash = days.reduce((sum, i) => sum + (this.days[i].closeCash ?? 0), 0)
    // Charges count as sales; a balance's use does not count again.
    const settlement = {
      total_orders: s.total_orders, total_quantity: s.total_quantity,
      gross_sales: s.gross + chargeSales - s.prepaid_sales, net_sales: s.net + chargeSales - s.prepaid_sales,
      discount_total: s.discount_total, real_discount: s.discount_total,
      cash_sales: s.cash_sales, card_sales: s.card_sales, easy_sales: s.easy_sales, prepaid_sales: s.prepaid_sales,
      refund_total: s.refund_total, cash_refund: s.cash_refund, card_refund: s.card_refund, easy_refund: s.easy_refund,
      prepaid_refund: s.prepaid_refund, refund_count: s.refund_count, cancel_amount: 0, cancel_count: 0,
      prepaid_topup_card: s.topup_card, prepaid_topup_cash: s.topup_cash,
      prepaid_charge_sales_card: s.topup_card, prepaid_charge_sales_cash: s.topup_cash, prepaid_use_excluded: s.prepaid_sales,
      card_vendor_expected: s.card_sales + s.easy_sales + s.topup_card,
      open_cash: openCash, close_cash: closeCash, expected_cash: openCash + s.cash_sales + s.topup_cash,
    }
    return { settlement, products, posSales: s.net, posOrders: s.total_orders }
  }
}
