// What the screens of the day's figures share: a closing screen reads the
// figures again when it opens, and until they are read it shows
// "불러오는 중…" (or the read's error) instead of any figure; the expected
// cash, marked when it is the estimate rather than the drawer's.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { formatWon } from '../rules/money';
import { useBusiness, type BusinessValue } from './BusinessProvider';
import { ESTIMATE_MARK, ESTIMATE_NOTE, FIGURES_LOADING_TEXT, type ExpectedCash } from './dayDrawer';
import './business.css';

export type FiguresState = { state: 'loading' } | { state: 'read' } | { state: 'failed'; error: string };

/** Today's figures read again when the calling screen opens: their state from then on. */
export function useFiguresReadOnOpen(): FiguresState {
  const { refreshSummary } = useBusiness();
  const refresh = useRef(refreshSummary);
  refresh.current = refreshSummary;
  const [figures, setFigures] = useState<FiguresState>({ state: 'loading' });
  useEffect(() => {
    let live = true;
    void refresh.current().then((read) => {
      if (live) setFigures(read.read ? { state: 'read' } : { state: 'failed', error: read.error });
    });
    return () => {
      live = false;
    };
  }, []);
  return figures;
}

/** The state of the figures the holder has: read, or failed or still loading before their first read. */
export function heldFigures(business: Pick<BusinessValue, 'summaryRead' | 'summaryError'>): FiguresState {
  if (business.summaryRead) return { state: 'read' };
  return business.summaryError ? { state: 'failed', error: business.summaryError } : { state: 'loading' };
}

/** Renders its figures once read; until then "불러오는 중…" or the read's error. */
export function FiguresOrPending({ figures, children }: { figures: FiguresState; children: ReactNode }) {
  if (figures.state === 'read') return <>{children}</>;
  if (figures.state === 'failed') {
    return (
      <p className="business-error" role="alert">
        {figures.error}
      </p>
    );
  }
  return (
    <p className="business-pending" role="status">
      {FIGURES_LOADING_TEXT}
    </p>
  );
}

/** An expected cash amount, with "(추정)" when it is the estimate. */
export const expectedCashText = (expected: ExpectedCash) => `${formatWon(expected.amount)}${expected.estimated ? ` ${ESTIMATE_MARK}` : ''}`;

/** The note under an estimated expected cash, saying what it leaves out. */
export function EstimateNote({ expected }: { expected: ExpectedCash }) {
  return expected.estimated ? <p className="business-estimate-note">{ESTIMATE_NOTE}</p> : null;
}
