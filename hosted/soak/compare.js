// Figures the stand-in answered against the ledger's: every difference is a
// row of a table; printed at the end (and at the close that found it).

export class Differences {
  constructor() {
    this.rows = []
  }

  // Compares each field of `expected` with the same field of `actual`.
  fields(where, expected, actual) {
    for (const [key, value] of Object.entries(expected)) this.value(where, key, value, actual?.[key])
  }

  value(where, figure, expected, actual) {
    const same = typeof expected === 'number' ? Number(actual) === expected && actual !== null && actual !== undefined
      : JSON.stringify(expected) === JSON.stringify(actual)
    if (!same) this.rows.push({ where, figure, expected, actual: actual === undefined ? '(missing)' : actual })
  }

  // Lists keyed by `key`: each expected row's fields against the answered row.
  list(where, expected, actual, key) {
    const answered = new Map((Array.isArray(actual) ? actual : []).map((row) => [String(row[key]), row]))
    for (const row of expected) this.fields(`${where} ${key}=${row[key]}`, row, answered.get(String(row[key])) ?? {})
    const known = new Set(expected.map((row) => String(row[key])))
    for (const [k, row] of answered) if (!known.has(k)) this.rows.push({ where: `${where} ${key}=${k}`, figure: '(row)', expected: '(none)', actual: JSON.stringify(row) })
  }

  add(row) {
    this.rows.push(row)
  }

  print(rows = this.rows) {
    if (rows.length === 0) return
    const text = (v) => (typeof v === 'string' ? v : JSON.stringify(v))
    const table = [['where', 'figure', 'expected', 'answered'], ...rows.map((r) => [r.where, r.figure, text(r.expected), text(r.actual)])]
    const widths = table[0].map((_, i) => Math.min(70, Math.max(...table.map((r) => r[i].length))))
    for (const [i, r] of table.entries()) {
      console.log(r.map((cell, j) => cell.slice(0, 70).padEnd(widths[j])).join(' | '))
      if (i === 0) console.log(widths.map((w) => '-'.repeat(w)).join('-+-'))
    }
  }
}
