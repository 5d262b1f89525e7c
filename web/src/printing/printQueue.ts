// The page's one print queue. Every receipt and kitchen ticket goes through
// it, first in, first out, so that only one print command is outstanding; a
// failed job is tried again only where a second try cannot put a second copy
// on paper, and a kitchen ticket for an order printed within the last minute is
// not printed again unless the caller asks for a duplicate. Kitchen decisions
// go to the native print trace. Every job ends with an outcome: callers are
// never failed by the queue.
import { failureText, findContainedCode, hasCodeOrPrefix } from '../native/failureCodes';
import { appendPrintTrace } from '../native/printTrace';
import { printKitchenTicketNow, printReceiptNow } from '../native/printer';
import type { PrintRecord } from '../native/types';
import { lookUpPagerNumber } from '../orders/pagerRegistry';
import { isPlainObject } from '../rules/values';
import { sleep, withTimeout } from '../rules/waiting';
import { reportReceiptFailure } from './receiptFailures';
import { applyReceiptDisplay, type ReceiptDisplayOverrides } from './receiptDisplay';

export const PRINT_TRIES = 3;
/** Waits before the second and the third try. */
export const RETRY_WAITS_MS = [800, 1500] as const;
/** Limit of one try; the native call goes on, but the queue moves on. */
export const PRINT_TRY_LIMIT_MS = 60_000;
/** A run without progress for this long is taken as stalled. */
export const WATCHDOG_MS = 120_000;
export const KITCHEN_DEDUP_WINDOW_MS = 60_000;

export const PRINT_TIMEOUT = 'PRINT_TIMEOUT';
const PRINTER_DISABLED = 'PRINTER_DISABLED';
const PRINTER_NOT_ANSWERING = '프린터가 응답하지 않습니다. 전원과 케이블을 확인해 주세요.';
/** Failure texts after which paper may have come out: never tried again. */
const MAY_HAVE_PRINTED = ['부분 실패', 'write: '];

export type PrintStatus = 'printed' | 'printer_disabled' | 'failed';

export interface PrintOutcome {
  status: PrintStatus;
}

export interface KitchenTicketOptions {
  allowDuplicate?: boolean;
  label?: string;
}

export interface ReceiptOptions {
  displayOverrides?: ReceiptDisplayOverrides;
}

/** What the queue calls: the print commands and the trace. */
export interface PrintQueueDeps {
  printKitchenTicket(data: PrintRecord): Promise<unknown>;
  printReceipt(data: PrintRecord): Promise<unknown>;
  trace(record: { event: string } & Record<string, unknown>): void;
  /** A receipt finally did not print: told with the reason a cashier can read. */
  receiptFailed?(reason: string): void;
}

interface Job {
  type: 'kitchen' | 'receipt';
  /** The record as the caller gave it; the native side reads it. */
  data: unknown;
  label: string;
  /** De-duplication key of a kitchen ticket; empty for receipts and tickets without an order. */
  key: string;
  allowDuplicate: boolean;
  outcome: Promise<PrintOutcome>;
  deliver(outcome: PrintOutcome): void;
}

/** A record's field as text: texts and numbers, else the empty text. */
function fieldText(record: Record<string, unknown>, field: string): string {
  const value = record[field];
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

/** The ticket's `order_id`, trimmed, when not empty; else its `order_number`. */
export function kitchenDedupKey(data: unknown): string {
  const record = isPlainObject(data) ? data : {};
  return fieldText(record, 'order_id').trim() || fieldText(record, 'order_number');
}

function orderNumberOf(data: unknown): unknown {
  return isPlainObject(data) ? data.order_number : undefined;
}

export function createPrintQueue(deps: PrintQueueDeps) {
  const pending: Job[] = [];
  let processing = false;
  let lastProgressAt = 0;
  /**
   * Which run owns the queue. A watchdog reset starts a new run with a new
   * token; the stalled run, should it wake, only delivers the job it holds.
   */
  let runToken = 0;
  const kitchenInQueue = new Map<string, Job>();
  const recentlyPrinted = new Map<string, number>();

  const trace = (record: { event: string } & Record<string, unknown>) => {
    try {
      deps.trace(record);
    } catch {
      // The trace never stops a print.
    }
  };

  const markProgress = (token: number) => {
    if (token === runToken) lastProgressAt = Date.now();
  };

  function newJob(type: Job['type'], data: unknown, label: string, key: string, allowDuplicate: boolean): Job {
    let deliver!: (outcome: PrintOutcome) => void;
    const outcome = new Promise<PrintOutcome>((resolve) => (deliver = resolve));
    return { type, data, label, key, allowDuplicate, outcome, deliver };
  }

  function callPrinter(job: Job): Promise<unknown> {
    // A call that throws before it answers is a failed try like any other.
    return Promise.resolve().then(() =>
      job.type === 'kitchen' ? deps.printKitchenTicket(job.data as PrintRecord) : deps.printReceipt(job.data as PrintRecord),
    );
  }

  /** Tries the job up to three times and answers its outcome; never fails. */
  async function printJob(job: Job, token: number): Promise<PrintOutcome> {
    const startedAt = Date.now();
    let printed = false;
    let disabled = false;
    let mayHavePrinted = false;
    let attempts = 0;
    let lastError = '';
    for (let attempt = 1; attempt <= PRINT_TRIES; attempt += 1) {
      // A run the watchdog replaced tries no more: its next try would print beside the new run.
      if (attempt > 1 && token !== runToken) break;
      attempts = attempt;
      // Each try is bounded, so a slow job still shows progress to the watchdog.
      markProgress(token);
      try {
        await withTimeout(callPrinter(job), PRINT_TRY_LIMIT_MS, () => new Error(PRINT_TIMEOUT));
        printed = true;
        break;
      } catch (failure) {
        lastError = failureText(failure);
      }
      if (hasCodeOrPrefix(lastError, PRINTER_DISABLED)) {
        console.warn(`[인쇄 큐] ${job.label} 프린터 비활성화 — 재시도 안 함`);
        disabled = true;
        break;
      }
      console.warn(`[인쇄 큐] ${job.label} 시도 ${attempt}/${PRINT_TRIES} 실패: ${lastError}`);
      if (findContainedCode(lastError, MAY_HAVE_PRINTED)) {
        console.warn(`[인쇄 큐] ${job.label} 출력됐을 수 있는 실패 — 중복 방지 위해 재시도 안 함`);
        mayHavePrinted = true;
        break;
      }
      if (lastError === PRINT_TIMEOUT) break;
      const wait = RETRY_WAITS_MS[attempt - 1];
      if (wait !== undefined) {
        await sleep(wait);
        markProgress(token);
      }
    }
    if (!printed && !disabled) {
      console.warn(`[인쇄 큐] ${job.label} 최종 실패 — 수동 확인 필요`);
      if (job.type === 'receipt') {
        try {
          deps.receiptFailed?.(lastError === PRINT_TIMEOUT ? PRINTER_NOT_ANSWERING : lastError);
        } catch {
          // Telling the screen never stops the queue.
        }
      }
    }

    const paperLikelyOut = printed || mayHavePrinted;
    if (job.type === 'kitchen' && !job.allowDuplicate && paperLikelyOut && job.key) {
      recentlyPrinted.set(job.key, Date.now());
    }
    const status: PrintStatus = printed ? 'printed' : disabled ? 'printer_disabled' : 'failed';
    if (job.type === 'kitchen') {
      trace({
        event: 'queue_result',
        key: job.key,
        orderNumber: orderNumberOf(job.data),
        label: job.label,
        allowDuplicate: job.allowDuplicate,
        status,
        paperLikelyOut,
        attempts,
        durationMs: Date.now() - startedAt,
        ...(printed ? {} : { error: lastError }),
      });
    }
    return { status };
  }

  function deliver(job: Job, outcome: PrintOutcome): void {
    if (job.key && kitchenInQueue.get(job.key) === job) kitchenInQueue.delete(job.key);
    job.deliver(outcome);
  }

  async function run(token: number): Promise<void> {
    processing = true;
    lastProgressAt = Date.now();
    while (token === runToken && pending.length > 0) {
      const job = pending.shift()!;
      markProgress(token);
      deliver(job, await printJob(job, token));
      markProgress(token);
    }
    // A run the watchdog replaced stops after delivering its job; the flag is the new run's.
    if (token === runToken) processing = false;
  }

  function startRun(): void {
    if (processing) {
      const stalled = pending.length > 0 && lastProgressAt > 0 && Date.now() - lastProgressAt > WATCHDOG_MS;
      if (!stalled) return;
      console.warn(`[인쇄 큐] 워치독: ${WATCHDOG_MS}ms 동안 진행 없음 — 강제 복구 (대기 ${pending.length}건)`);
      trace({ event: 'queue_watchdog_reset', pending: pending.length });
      processing = false;
    }
    runToken += 1;
    void run(runToken);
  }

  function dropOldPrints(now: number): void {
    for (const [key, printedAt] of recentlyPrinted) {
      if (now - printedAt > KITCHEN_DEDUP_WINDOW_MS) recentlyPrinted.delete(key);
    }
  }

  /** Queues a kitchen ticket, joining or skipping a repeat of the same order; answers the outcome. */
  function enqueueKitchenTicket(data: unknown, options: KitchenTicketOptions = {}): Promise<PrintOutcome> {
    const allowDuplicate = options.allowDuplicate === true;
    const key = kitchenDedupKey(data);
    const orderNumber = orderNumberOf(data);
    const label = options.label ?? `주방:${isPlainObject(data) ? fieldText(data, 'order_number') : ''}`;
    const decide = (decision: string) =>
      trace({ event: 'queue_enqueue', key, orderNumber, label, allowDuplicate, decision, queued: pending.length, processing });
    // A ticket without an order to tell it by is never taken for another one.
    const deduplicate = !allowDuplicate && key !== '';

    const joined = deduplicate ? kitchenInQueue.get(key) : undefined;
    if (joined) {
      decide('joined_pending');
      return joined.outcome;
    }
    dropOldPrints(Date.now());
    if (deduplicate && recentlyPrinted.has(key)) {
      console.info(`[인쇄 큐] ${label} 중복 건너뜀 (최근 인쇄됨)`);
      decide('skipped_recent');
      return Promise.resolve({ status: 'printed' });
    }
    decide('queued');
    const job = newJob('kitchen', data, label, key, allowDuplicate);
    pending.push(job);
    if (key && !kitchenInQueue.has(key)) kitchenInQueue.set(key, job);
    startRun();
    return job.outcome;
  }

  /** Queues a receipt with the display settings applied; true when it was printed. */
  async function enqueueReceipt(data: unknown, options: ReceiptOptions = {}): Promise<boolean> {
    const shown = applyReceiptDisplay(data, options.displayOverrides);
    const label = `영수증:${isPlainObject(shown) ? fieldText(shown, 'order_number') : ''}`;
    const job = newJob('receipt', shown, label, '', false);
    pending.push(job);
    startRun();
    return (await job.outcome).status === 'printed';
  }

  return {
    enqueueKitchenTicket,
    enqueueReceipt,
    /** True when the kitchen ticket was printed. */
    printKitchenTicketQueued: async (data: unknown, options?: KitchenTicketOptions) =>
      (await enqueueKitchenTicket(data, options)).status === 'printed',
  };
}

export type PrintQueue = ReturnType<typeof createPrintQueue>;

/** The page's queue, on the native print commands and the print trace. */
export const printQueue: PrintQueue = createPrintQueue({
  printKitchenTicket: printKitchenTicketNow,
  printReceipt: (data) => printReceiptNow(data, lookUpPagerNumber),
  trace: appendPrintTrace,
  receiptFailed: reportReceiptFailure,
});

export const { enqueueKitchenTicket, enqueueReceipt, printKitchenTicketQueued } = printQueue;
