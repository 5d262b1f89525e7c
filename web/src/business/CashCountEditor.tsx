// The count of the drawer by denomination, shared by the opening and closing dialogs.
import { formatWon } from '../rules/money';
import { cashTotal, countFromInput, DENOMINATIONS, type CashCounts, type Denomination } from './cashCounts';

export interface CashCountEditorProps {
  counts: CashCounts;
  onChange(counts: CashCounts): void;
  disabled?: boolean;
  totalLabel?: string;
  denominations?: readonly Denomination[];
  columns?: 1 | 2;
}

export function CashCountEditor({ counts, onChange, disabled = false, totalLabel = '시재금 합계', denominations = DENOMINATIONS, columns = 1 }: CashCountEditorProps) {
  const set = (value: number, count: number) => {
    if (disabled) return;
    onChange({ ...counts, [String(value)]: Math.max(0, count) });
  };
  return (
    <div className={`cash-count${disabled ? ' cash-count-disabled' : ''}`}>
      <div className={`cash-count-rows cash-count-columns-${columns}`}>
        {denominations.map((d) => {
          const count = counts[String(d.value)] ?? 0;
          return (
            <div key={d.value} className="cash-count-row" data-denomination={d.value}>
              <span className="cash-count-label">{d.label}</span>
              <span className="cash-count-value">{formatWon(d.value)}</span>
              <button type="button" aria-label={`${d.label} 빼기`} disabled={disabled || count === 0} onClick={() => set(d.value, count - 1)}>
                −
              </button>
              <input
                inputMode="numeric"
                aria-label={`${d.label} 매수`}
                value={String(count)}
                disabled={disabled}
                onChange={(event) => set(d.value, countFromInput(event.target.value))}
              />
              <button type="button" aria-label={`${d.label} 더하기`} disabled={disabled} onClick={() => set(d.value, count + 1)}>
                +
              </button>
              <span className="cash-count-subtotal">{formatWon(d.value * count)}</span>
            </div>
          );
        })}
      </div>
      <div className="cash-count-total">
        <span>{totalLabel}</span>
        <strong>{formatWon(cashTotal(counts))}</strong>
      </div>
    </div>
  );
}
