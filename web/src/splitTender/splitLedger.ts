// The split purchase record of one sale, as its session holds it: begun (or a
// live record of this very sale taken over), every external effect announced
// in it before it is sent and resolved once its result is known, each paid
// line added under the effect that made it, and the record let go of at the
// end: cleared, held for review (it stays live for the automatic recovery) or
// handed to headquarters. `SplitLedger` is the only writer of the record.
import { randomUuid } from '../browser/uuid';
import type { SplitEffect, SplitLine, SplitRecord } from '../journals/splitJournal';
import { linesTotal } from './splitOrderInfo';

export interface SplitJournal {
  begin(intent: { clientOrderId: string; fingerprint: string; total: number }): Promise<SplitRecord>;
  load(): Promise<SplitRecord | null>;
  start(record: SplitRecord, effect: Omit<SplitEffect, 'effectId' | 'startedAt'>): Promise<SplitRecord>;
  finish(record: SplitRecord, effectId: string, changes: Partial<SplitRecord>): Promise<SplitRecord>;
  update(record: SplitRecord, changes: Partial<SplitRecord>): Promise<SplitRecord>;
  clear(record: SplitRecord): Promise<unknown>;
  /** Keeps the record for headquarters and clears it (never fails: a last resort keeps it live). */
  handOver(record: SplitRecord, reason: string): Promise<void>;
}

/** A paid line as a tender makes it; the ledger gives it its id and its effect. */
export type NewLine = Omit<SplitLine, 'walEffect' | 'id'> & { id?: string };

/** Why a line cannot be added: the hold's reason and what the log says. */
export interface LineRefusal {
  reason: string;
  detail: string;
}

/**
 * The line as the record keeps it: bound to the pending effect that made it
 * when `needsEffect` (same method and amount), else with an id of its own.
 * Null when the record holds it already; a refusal when it cannot be bound or
 * would take the lines past the total.
 */
export function lineToAdd(record: SplitRecord, line: NewLine, needsEffect: boolean, newId: () => string): { line: SplitLine } | { refused: LineRefusal } | null {
  const pending = record.pendingEffect;
  let full: SplitLine;
  if (needsEffect) {
    if (!pending) return { refused: { reason: 'SPLIT_EFFECT_MISSING', detail: '복합결제 승인 요청 원장과 승인 결과를 연결할 수 없습니다.' } };
    if (pending.amount !== line.amount || pending.method !== line.method) {
      return { refused: { reason: 'SPLIT_EFFECT_MISMATCH', detail: '복합결제 승인 요청과 결과의 결제수단 또는 금액이 일치하지 않습니다.' } };
    }
    full = {
      ...line,
      id: `effect:${pending.effectId}`,
      walEffect: { effectId: pending.effectId, kind: pending.kind, method: line.method, requestedAmount: pending.amount, startedAt: pending.startedAt },
    };
  } else {
    full = { ...line, id: line.id ?? newId() };
  }
  if (record.lines.some((existing) => existing.id === full.id)) return null;
  if (linesTotal(record.lines) + full.amount > record.total) {
    return { refused: { reason: 'SPLIT_LINES_EXCEED_TOTAL', detail: '복합결제 승인 합계가 주문 금액을 초과해 결과를 자동 반영하지 않았습니다.' } };
  }
  return { line: full };
}

const clearFailed = (error: unknown) => console.warn('[POS] split purchase WAL clear failed', error);

export class SplitLedger {
  private held: SplitRecord | null = null;

  constructor(
    private readonly journal: SplitJournal,
    /** The record changed: the session's view is told. */
    private readonly onChange: () => void,
  ) {}

  get record(): SplitRecord | null {
    return this.held;
  }

  /** Begins the record; a live record of this very sale is taken over, another one goes to headquarters. Throws when the journal fails. */
  async begin(intent: { clientOrderId: string; fingerprint: string; total: number }): Promise<void> {
    const live = await this.journal.load();
    if (live && live.clientOrderId === intent.clientOrderId && live.state === 'active') {
      this.held = live;
    } else {
      if (live) await this.journal.handOver(live, 'NEW_SALE_AUTO_RELEASED_STALE_SPLIT');
      this.held = await this.journal.begin(intent);
    }
    this.onChange();
  }

  /** Writes a change of the record; false (logged) when there is none or the journal failed. */
  async write(change: (record: SplitRecord) => Promise<SplitRecord>): Promise<boolean> {
    if (!this.held) return false;
    try {
      this.held = await change(this.held);
      this.onChange();
      return true;
    } catch (error) {
      console.error('[POS] split purchase WAL update failed', error);
      return false;
    }
  }

  update(changes: Partial<SplitRecord> | ((record: SplitRecord) => Partial<SplitRecord>)): Promise<boolean> {
    return this.write((record) => this.journal.update(record, typeof changes === 'function' ? changes(record) : changes));
  }

  /** Announces an effect before it is sent. */
  announce(effect: Omit<SplitEffect, 'effectId' | 'startedAt'>): Promise<boolean> {
    return this.write((record) => this.journal.start(record, effect));
  }

  /** Announces an effect, answering its id; throws when it is not on record. */
  readonly announceEffect = async (effect: Omit<SplitEffect, 'effectId' | 'startedAt'>): Promise<string> => {
    if (!(await this.announce(effect)) || !this.held?.pendingEffect) throw new Error('SPLIT_PURCHASE_WAL_EFFECT_NOT_RECORDED');
    return this.held.pendingEffect.effectId;
  };

  /** Resolves an announced effect with its result; throws when that is not on record. */
  readonly resolveEffect = async (effectId: string, changes: Partial<SplitRecord>): Promise<void> => {
    if (!(await this.write((record) => this.journal.finish(record, effectId, changes)))) throw new Error('SPLIT_PURCHASE_WAL_EFFECT_NOT_RESOLVED');
  };

  /** Ends the pending effect without a line (nothing was charged). */
  async finishEffect(): Promise<void> {
    const pending = this.held?.pendingEffect;
    if (pending) await this.write((record) => this.journal.finish(record, pending.effectId, {}));
  }

  /**
   * Adds a paid line, resolving the pending effect that made it: answers
   * whether the lines now reach the total, nothing when the record held the
   * line already, or why it could not be added.
   */
  async addLine(line: NewLine, needsEffect: boolean): Promise<{ complete: boolean } | { refused: LineRefusal } | null> {
    const record = this.held;
    if (!record) return { refused: { reason: 'SPLIT_RECORD_MISSING', detail: '복합결제 승인 결과를 기록할 복구 원장이 없습니다.' } };
    const added = lineToAdd(record, line, needsEffect, randomUuid);
    if (!added || 'refused' in added) return added;
    const pending = record.pendingEffect;
    const lines = [...record.lines, added.line];
    const written = await this.write((current) =>
      pending && needsEffect ? this.journal.finish(current, pending.effectId, { lines }) : this.journal.update(current, { lines }),
    );
    if (!written) return { refused: { reason: 'SPLIT_LINE_WRITE_FAILED', detail: '복합결제 승인 증거 저장 실패' } };
    return { complete: linesTotal(lines) === record.total };
  }

  /** Clears the record (a failure is logged) and lets go of it. */
  async clear(): Promise<void> {
    if (this.held) await this.journal.clear(this.held).catch(clearFailed);
    this.held = null;
  }

  /** Clears the record for the gift voucher step; false (logged) when the journal failed, and the record is kept. */
  async clearForGift(): Promise<boolean> {
    if (!this.held) return true;
    try {
      await this.journal.clear(this.held);
      this.held = null;
      return true;
    } catch (error) {
      console.warn('[POS] split purchase WAL clear failed', error);
      return false;
    }
  }

  /** The sale did not get past the voucher: a record still holding nothing at all is dropped. */
  async abandon(): Promise<void> {
    const record = this.held;
    this.held = null;
    if (record && record.lines.length === 0 && !record.pendingEffect && !record.giftRedemption) await this.journal.clear(record).catch(clearFailed);
  }

  /** A record holding only the voucher goes to headquarters in review. */
  async releaseGiftOnly(reason: string): Promise<void> {
    const record = this.held;
    if (!record || record.lines.length > 0) return;
    this.held = null;
    await this.journal.handOver({ ...record, state: 'manual_review', reason }, reason);
  }

  /** The record goes to headquarters in review and the ledger lets go of it. */
  async handOver(reason: string): Promise<void> {
    if (this.held) await this.journal.handOver({ ...this.held, state: 'manual_review', reason }, reason);
    this.held = null;
  }

  /** The record goes to "manual_review" with the reason and stays live for the automatic recovery; the ledger lets go of it. */
  async review(reason: string): Promise<void> {
    const record = this.held;
    this.held = null;
    if (!record) return;
    try {
      await this.journal.update(record, { state: 'manual_review', reason });
    } catch (error) {
      console.warn('[POS] split purchase WAL manual-review update failed', error);
    }
  }
}
