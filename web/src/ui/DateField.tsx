// A date field in Korean that takes typed digits ("20261218" or
// "2026-12-18") and opens a Korean month calendar from its button. The
// browser's own date input follows the system's language and, in some
// shells, ignores typing; this one behaves the same everywhere.
import { useEffect, useState } from 'react';
import { dateWithin, monthTitle, monthWeeks, readTypedDate, shiftMonth, WEEKDAY_LABELS } from './dateFieldRules';
import './dateField.css';

interface DateFieldProps {
  /** The field's accessible name. */
  label: string;
  value: string;
  min?: string;
  max?: string;
  onChange(date: string): void;
}

export function DateField({ label, value, min, max, onChange }: DateFieldProps) {
  const [text, setText] = useState(value);
  const [calendarMonth, setCalendarMonth] = useState<string | null>(null);
  useEffect(() => setText(value), [value]);

  const type = (raw: string) => {
    const typed = readTypedDate(raw);
    setText(typed.text);
    if (typed.date && dateWithin(typed.date, min, max)) onChange(typed.date);
  };
  const pick = (date: string) => {
    setCalendarMonth(null);
    setText(date);
    onChange(date);
  };

  return (
    <span className="date-field">
      <input
        aria-label={label}
        inputMode="numeric"
        placeholder="YYYY-MM-DD"
        value={text}
        onChange={(event) => type(event.target.value)}
        onBlur={() => setText(value)}
      />
      <button type="button" aria-label={`${label} 달력`} onClick={() => setCalendarMonth(calendarMonth ? null : value.slice(0, 7))}>
        📅
      </button>
      {calendarMonth && (
        <div className="date-field-calendar" role="dialog" aria-label={`${label} 달력`}>
          <div className="date-field-head">
            <button type="button" aria-label="이전 달" onClick={() => setCalendarMonth(shiftMonth(calendarMonth, -1))}>
              ‹
            </button>
            <strong>{monthTitle(calendarMonth)}</strong>
            <button type="button" aria-label="다음 달" onClick={() => setCalendarMonth(shiftMonth(calendarMonth, 1))}>
              ›
            </button>
          </div>
          <table>
            <thead>
              <tr>
                {WEEKDAY_LABELS.map((weekday) => (
                  <th key={weekday}>{weekday}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {monthWeeks(calendarMonth).map((week, index) => (
                <tr key={index}>
                  {week.map((date, day) => (
                    <td key={day}>
                      {date && (
                        <button
                          type="button"
                          className={date === value ? 'chosen' : ''}
                          aria-label={`${monthTitle(calendarMonth)} ${Number(date.slice(8))}일`}
                          disabled={!dateWithin(date, min, max)}
                          onClick={() => pick(date)}
                        >
                          {Number(date.slice(8))}
                        </button>
                      )}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </span>
  );
}
