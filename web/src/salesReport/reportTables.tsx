// The tables the sales screens share: sales as bars (per hour or per date)
// and the product ranking.
import { formatWon } from '../rules/money';

const MEDALS = ['🥇 ', '🥈 ', '🥉 '];

export interface BarRow {
  key: string | number;
  label: string;
  sales: number;
  count: number;
}

/** Rows of a label, a bar against `largest` (at least 4 %), the sales and the count with its unit. */
export function SalesBarTable({ rows, largest, unit, headers }: { rows: BarRow[]; largest: number; unit: string; headers?: [string, string, string, string] }) {
  return (
    <table className="report-rows">
      {headers && (
        <thead>
          <tr>
            {headers.map((header) => (
              <th key={header}>{header}</th>
            ))}
          </tr>
        </thead>
      )}
      <tbody>
        {rows.map((row) => (
          <tr key={row.key}>
            <td>{row.label}</td>
            <td style={{ width: '40%' }}>
              <div className="report-bar" style={{ width: `${Math.max(4, largest > 0 ? Math.round((row.sales / largest) * 100) : 0)}%` }} />
            </td>
            <td className="amount">{formatWon(row.sales)}</td>
            <td className="amount">
              {row.count}
              {unit}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

/** The products by sales, the first three with medals. */
export function TopProductsTable({ items, headers }: { items: Array<{ name: string; qty: number; sales: number }>; headers?: boolean }) {
  return (
    <table className="report-rows">
      {headers && (
        <thead>
          <tr>
            <th>상품명</th>
            <th>수량</th>
            <th>매출액</th>
          </tr>
        </thead>
      )}
      <tbody>
        {items.map((item, index) => (
          <tr key={`${item.name}-${index}`}>
            <td>
              {MEDALS[index] ?? ''}
              {item.name}
            </td>
            <td className="amount">{item.qty}개</td>
            <td className="amount">{formatWon(item.sales)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export const hourLabel = (hour: number) => `${String(hour).padStart(2, '0')}시`;
