// The offline order queue: paid orders accepted while the hosted database
// could not be reached, kept durably in the terminal journal (mirrored in
// local storage) and replayed one by one when it can be reached again. Orders
// whose payment evidence does not hold together wait for a person; when space
// runs short they move to a review archive. No order leaves the queue without
// a trace: a stored replay, an operator, or an evidence event for headquarters.
import { localStorageOrNull, readLocal } from '../browser/storage';
import { FORCE_OFFLINE_KEY } from '../connectivity/ConnectivityProvider';
import { isRecord } from '../journals/recordChecks';
import { createSerialChain } from '../journals/serialChain';
import { clearTerminalWal, loadTerminalWal, writeTerminalWal } from '../journals/terminalJournal';
import { announcePrepaidAccountInvalidated, isPrepaidAccountGone } from '../journals/storePrepaidJournal';
import { isDesktopShell } from '../native/bridge';
import { failureText } from '../native/failureCodes';
import { decideOrderReplay, orderHasCouponBinding } from '../payment/orderReplay';
import {
  byCreatedAt,
  isPrepaidPaid,
  isSetAside,
  normaliseOfflineEntry,
  OFFLINE_REVIEW_CODE,
  reviewTimeOf,
  type OfflineOrderEntry,
} from './offlineEntries';

export const OFFLINE_QUEUE_KEY = 'pos_offline_order_queue';
export const OFFLINE_QUEUE_CHANGED_EVENT = 'pos:offline-order-queue-changed';
export const OFFLINE_QUEUE_ID = 'pos-offline-order-queue-v1';
export const OFFLINE_ARCHIVE_ID = 'pos-offline-order-archive-v1';
export const OFFLINE_QUEUE_CAPACITY_BYTES = 491_520;
export const OFFLINE_SYNC_INTERVAL_MS = 30_000;
export const OFFLINE_REVIEW_NOTICE =
  '오프라인 결제 확인 항목은 별도 보관되었습니다. 새 주문은 계속할 수 있으며, 운영 후 결제 내역과 주문 반영 여부를 대조해 주세요.';

/** The notice a finished sale shows when it went to the offline queue while entries there are set aside. */
export function offlineSetAsideNotice(result: Record<string, unknown>, reviewCount: number): string | null {
  return result.offline === true && reviewCount > 0 ? OFFLINE_REVIEW_NOTICE : null;
}

export const OFFLINE_ORDER_QUEUE_WAL_CORRUPT = 'OFFLINE_ORDER_QUEUE_WAL_CORRUPT';
export const OFFLINE_ORDER_ARCHIVE_WAL_CORRUPT = 'OFFLINE_ORDER_ARCHIVE_WAL_CORRUPT';
export const OFFLINE_ORDER_QUEUE_WAL_CLEAR_CONFLICT = 'OFFLINE_ORDER_QUEUE_WAL_CLEAR_CONFLICT';
export const OFFLINE_ORDER_QUEUE_CAPACITY_EXCEEDED = 'OFFLINE_ORDER_QUEUE_CAPACITY_EXCEEDED';
export const OFFLINE_ORDER_QUEUE_WAL_READBACK_FAILED = 'OFFLINE_ORDER_QUEUE_WAL_READBACK_FAILED';
export const INVALID_PAGER_NUMBER = 'INVALID_PAGER_NUMBER';
export const OFFLINE_PAGER_ORDER_NOT_FOUND = 'OFFLINE_PAGER_ORDER_NOT_FOUND';
export const ORDER_SYNC_REJECTED = 'ORDER_SYNC_REJECTED';

/** Evidence states of orders that leave the queue without being stored. */
export const DROPPED_FROM_REVIEW_ARCHIVE = 'offline_review_archive_dropped';
export const DROPPED_FOR_GONE_PREPAID_ACCOUNT = 'offline_prepaid_order_dropped';

export interface ReplayAnswer {
  success: boolean;
  orderNumber?: string | null;
  error?: string | null;
  failure?: unknown;
}
export type OfflineReplay = (entry: OfflineOrderEntry) => Promise<ReplayAnswer>;
export type OfflineSynced = (entry: OfflineOrderEntry, orderNumber: string | null | undefined) => void;
export interface SyncResult {
  synced: number;
  failed: number;
}
export interface OfflineQueueCounts {
  /** Queued orders that are not in manual review. */
  pending: number;
  /** Orders in manual review for their payment evidence; at least 1 when the queue cannot be read. */
  review: number;
}

export interface OfflineQueueDeps {
  /** Keeps an order that leaves the queue unstored as payment evidence for headquarters. */
  keepEvidence(state: string, entry: OfflineOrderEntry): void;
  random?: () => number;
}

interface QueueDocument {
  version: 1;
  operationId: string;
  updatedAt: string;
  orders: OfflineOrderEntry[];
}

interface Mirror {
  entries: OfflineOrderEntry[];
  readable: boolean;
}

const nowIso = () => new Date().toISOString();
const byteLength = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).length;
const documentOf = (identity: string, orders: OfflineOrderEntry[]): QueueDocument => ({
  version: 1,
  operationId: identity,
  updatedAt: nowIso(),
  orders,
});
const isDocument = (value: unknown, identity: string): value is QueueDocument =>
  isRecord(value) && value.version === 1 && value.operationId === identity && Array.isArray(value.orders);

export function createOfflineOrderQueue({ keepEvidence, random = Math.random }: OfflineQueueDeps) {
  const chain = createSerialChain();
  let running: Promise<SyncResult> | null = null;
  let auto: { replay: OfflineReplay; onSynced: OfflineSynced; timer: ReturnType<typeof setInterval>; online: () => void } | null =
    null;

  const keep = (state: string, entry: OfflineOrderEntry) => {
    try {
      keepEvidence(state, entry);
    } catch (failure) {
      console.error('[오프라인 큐] 증거 기록 실패', entry.id, failure);
    }
  };

  function readMirror(): Mirror {
    let text: string | null;
    try {
      const storage = localStorageOrNull();
      if (!storage) return { entries: [], readable: false };
      text = storage.getItem(OFFLINE_QUEUE_KEY);
    } catch {
      return { entries: [], readable: false };
    }
    if (text === null) return { entries: [], readable: true };
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return { entries: [], readable: false };
    }
    if (!Array.isArray(parsed)) return { entries: [], readable: false };
    const entries = parsed.map(normaliseOfflineEntry);
    const normalised = JSON.stringify(entries);
    if (normalised === text) return { entries, readable: true };
    try {
      localStorageOrNull()!.setItem(OFFLINE_QUEUE_KEY, normalised);
      return { entries, readable: true };
    } catch {
      return { entries, readable: false };
    }
  }

  function writeMirror(entries: OfflineOrderEntry[]): void {
    const storage = localStorageOrNull();
    if (!storage) throw new Error('OFFLINE_QUEUE_STORAGE_UNAVAILABLE');
    storage.setItem(OFFLINE_QUEUE_KEY, JSON.stringify(entries));
    window.dispatchEvent(new Event(OFFLINE_QUEUE_CHANGED_EVENT));
  }

  async function loadOfflineQueue(): Promise<OfflineOrderEntry[]> {
    const mirror = readMirror();
    if (!isDesktopShell()) {
      if (!mirror.readable) throw new Error(OFFLINE_REVIEW_CODE);
      return mirror.entries;
    }
    const document = await loadTerminalWal('offline-order-queue');
    if (document !== null && !isDocument(document, OFFLINE_QUEUE_ID)) throw new Error(OFFLINE_ORDER_QUEUE_WAL_CORRUPT);
    if (document === null && !mirror.readable) throw new Error(OFFLINE_REVIEW_CODE);
    const merged = (document?.orders ?? []).map(normaliseOfflineEntry);
    const ids = new Set(merged.map((entry) => entry.id));
    for (const entry of mirror.entries) if (!ids.has(entry.id)) merged.push(entry);
    return merged.sort(byCreatedAt);
  }

  /** Moves review entries to the archive until the queue fits; the archive keeps what fits, the rest becomes evidence. */
  async function spill(entries: OfflineOrderEntry[]): Promise<OfflineOrderEntry[]> {
    const kept = [...entries];
    const spilled: OfflineOrderEntry[] = [];
    const reviewOldestFirst = kept
      .filter((entry) => entry.syncState === 'manual_review')
      .sort((a, b) => (reviewTimeOf(a) < reviewTimeOf(b) ? -1 : reviewTimeOf(a) > reviewTimeOf(b) ? 1 : 0));
    while (byteLength(documentOf(OFFLINE_QUEUE_ID, kept)) > OFFLINE_QUEUE_CAPACITY_BYTES && reviewOldestFirst.length > 0) {
      const moving = reviewOldestFirst.shift()!;
      kept.splice(kept.indexOf(moving), 1);
      spilled.push(moving);
    }
    // Nothing moves when the queue would not fit even so.
    if (byteLength(documentOf(OFFLINE_QUEUE_ID, kept)) > OFFLINE_QUEUE_CAPACITY_BYTES) {
      throw new Error(OFFLINE_ORDER_QUEUE_CAPACITY_EXCEEDED);
    }
    if (spilled.length === 0) return kept;
    const archived = await loadTerminalWal('offline-order-archive');
    if (archived !== null && !isDocument(archived, OFFLINE_ARCHIVE_ID)) throw new Error(OFFLINE_ORDER_ARCHIVE_WAL_CORRUPT);
    const byId = new Map<string, OfflineOrderEntry>();
    for (const entry of (archived?.orders ?? []).map(normaliseOfflineEntry)) byId.set(entry.id, entry);
    for (const entry of spilled) byId.set(entry.id, entry);
    const archive = [...byId.values()].sort((a, b) => (reviewTimeOf(a) < reviewTimeOf(b) ? -1 : reviewTimeOf(a) > reviewTimeOf(b) ? 1 : 0));
    const dropped: OfflineOrderEntry[] = [];
    while (archive.length > 0 && byteLength(documentOf(OFFLINE_ARCHIVE_ID, archive)) > OFFLINE_QUEUE_CAPACITY_BYTES) {
      dropped.push(archive.shift()!);
    }
    if (dropped.length > 0) {
      // The archive cannot hold them: each is first kept as evidence for headquarters.
      for (const entry of dropped) keep(DROPPED_FROM_REVIEW_ARCHIVE, entry);
      console.warn('[POS] offline review archive full; oldest evidence dropped', dropped.map((entry) => entry.id));
    }
    await writeTerminalWal('offline-order-archive', documentOf(OFFLINE_ARCHIVE_ID, archive));
    console.warn('[POS] moved offline review entries to archive to keep taking orders', spilled.map((entry) => entry.id));
    return kept;
  }

  async function saveOfflineQueue(entries: readonly unknown[]): Promise<OfflineOrderEntry[]> {
    let normalised = entries.map(normaliseOfflineEntry);
    if (isDesktopShell()) {
      if (normalised.length === 0) {
        const current = await loadTerminalWal('offline-order-queue').catch(() => null);
        if (isDocument(current, OFFLINE_QUEUE_ID) && !(await clearTerminalWal('offline-order-queue', OFFLINE_QUEUE_ID))) {
          throw new Error(OFFLINE_ORDER_QUEUE_WAL_CLEAR_CONFLICT);
        }
      } else {
        normalised = await spill(normalised);
        const document = documentOf(OFFLINE_QUEUE_ID, normalised);
        await writeTerminalWal('offline-order-queue', document);
        const readBack = await loadTerminalWal('offline-order-queue');
        if (!isDocument(readBack, OFFLINE_QUEUE_ID) || readBack.updatedAt !== document.updatedAt) {
          throw new Error(OFFLINE_ORDER_QUEUE_WAL_READBACK_FAILED);
        }
      }
    }
    writeMirror(normalised);
    return normalised;
  }

  /** Loads, changes and saves the queue inside the chain. */
  const change = <T>(edit: (entries: OfflineOrderEntry[]) => { entries: OfflineOrderEntry[]; answer: T }): Promise<T> =>
    chain(async () => {
      const { entries, answer } = edit(await loadOfflineQueue());
      await saveOfflineQueue(entries);
      return answer;
    });

  function addOfflineOrder(entry: unknown): Promise<void> {
    const adding = normaliseOfflineEntry(entry);
    return change((entries) => {
      const next = entries.some((queued) => queued.id === adding.id) ? entries : [...entries, adding];
      console.info(`[오프라인 큐] 주문 영속 저장: ${adding.id} (대기 ${next.length}건)`);
      return { entries: next, answer: undefined };
    });
  }

  function setOfflinePagerNumber(storeId: string, orderId: string, pagerNumber: number | null): Promise<void> {
    if (pagerNumber !== null && !(Number.isInteger(pagerNumber) && pagerNumber >= 1 && pagerNumber <= 9999)) {
      return Promise.reject(new Error(INVALID_PAGER_NUMBER));
    }
    return change((entries) => {
      const index = entries.findIndex((entry) => entry.id === orderId && entry.params.storeId === storeId);
      if (index < 0) throw new Error(OFFLINE_PAGER_ORDER_NOT_FOUND);
      const { pagerNumber: _old, ...params } = entries[index]!.params;
      const next = [...entries];
      next[index] = {
        ...entries[index]!,
        params: pagerNumber === null ? { ...params, pagerRequired: false } : { ...params, pagerNumber },
      };
      return { entries: next, answer: undefined };
    });
  }

  const removeOfflineOrder = (id: string) =>
    change((entries) => ({ entries: entries.filter((entry) => entry.id !== id), answer: undefined }));

  const isUsersPrepaidOrder = (entry: OfflineOrderEntry, userId: string) => entry.params.userId === userId && isPrepaidPaid(entry.params);

  /** Removes the prepaid-paid orders of a customer whose account is gone; each is first kept as evidence. */
  function dropPrepaidOrdersOfUser(userId: string | null | undefined): Promise<number> {
    if (!userId) return Promise.resolve(0);
    return change((entries) => {
      const dropped = entries.filter((entry) => isUsersPrepaidOrder(entry, userId));
      for (const entry of dropped) keep(DROPPED_FOR_GONE_PREPAID_ACCOUNT, entry);
      return { entries: entries.filter((entry) => !dropped.includes(entry)), answer: dropped.length };
    });
  }

  const offlineOrders = () => readMirror().entries;
  const offlineOrderCount = () => offlineOrders().length;
  const offlineSyncableCount = () => offlineOrders().filter((entry) => entry.syncState !== 'manual_review').length;

  function offlineReviewStatus() {
    const { entries, readable } = readMirror();
    const count = entries.filter((entry) => entry.syncState === 'manual_review' && !entry.blockedReason).length;
    const shown = readable ? count : Math.max(1, count);
    return { blocked: shown > 0, count: shown, storageReadable: readable };
  }

  /** What the status line shows: orders waiting to be sent and orders waiting for a person. */
  function readOfflineQueueCounts(): OfflineQueueCounts {
    return { pending: offlineSyncableCount(), review: offlineReviewStatus().count };
  }

  const reconcileOfflineQueue = () => chain(async () => void (await saveOfflineQueue(await loadOfflineQueue())));

  function recordOfflineSyncFailure(id: string, error: string, failure: unknown): Promise<void> {
    return change((entries) => {
      const index = entries.findIndex((entry) => entry.id === id);
      if (index < 0) return { entries, answer: undefined };
      const entry = entries[index]!;
      const attempts = entry.syncAttempts + 1;
      const decision = decideOrderReplay({
        failure,
        failedAttemptCount: attempts,
        queuedAt: entry.createdAt,
        hasCouponBinding: orderHasCouponBinding(entry.params),
        now: Date.now(),
        random,
      });
      const next = [...entries];
      if (decision.action === 'block') {
        console.warn(`[오프라인 큐] 재생 중단(${decision.reason}) — 관리자 확인 필요: ${id}`);
        const { nextSyncAt: _next, ...rest } = entry;
        next[index] = {
          ...rest,
          syncAttempts: attempts,
          lastError: error,
          syncState: 'manual_review',
          blockedReason: decision.reason,
          blockedDetail: decision.detail,
          blockedAt: entry.blockedAt ?? nowIso(),
        };
      } else {
        next[index] = { ...entry, syncAttempts: attempts, lastError: error, nextSyncAt: new Date(Date.now() + decision.delayMs).toISOString() };
      }
      return { entries: next, answer: undefined };
    });
  }

  const browserOffline = () => typeof navigator !== 'undefined' && navigator.onLine === false;

  async function runSync(replay: OfflineReplay, onSynced: OfflineSynced, force: boolean): Promise<SyncResult> {
    try {
      await reconcileOfflineQueue();
    } catch (failure) {
      console.warn('[오프라인 큐] 동기화 전 대조 실패', failure);
    }
    const entries = offlineOrders();
    if (entries.length === 0) return { synced: 0, failed: 0 };
    if (readLocal(FORCE_OFFLINE_KEY) === '1' || browserOffline()) return { synced: 0, failed: entries.length };
    let synced = 0;
    let failed = 0;
    const goneUsers = new Set<string>();
    for (const entry of entries) {
      const userId = entry.params.userId;
      const waiting = !force && entry.nextSyncAt !== undefined && Date.parse(entry.nextSyncAt) > Date.now();
      if ((userId && goneUsers.has(userId)) || entry.syncState === 'manual_review' || isSetAside(entry) || waiting) {
        failed += 1;
        continue;
      }
      let answer: ReplayAnswer;
      try {
        answer = await replay(entry);
      } catch (failure) {
        failed += 1;
        await recordOfflineSyncFailure(entry.id, failureText(failure), failure).catch(() => undefined);
        continue;
      }
      if (answer.success) {
        try {
          await removeOfflineOrder(entry.id);
        } catch (failure) {
          // The order is stored; a later replay finds it by its client order id and makes no second one.
          console.error('[오프라인 큐] 동기화 후 삭제 실패', entry.id, failure);
        }
        onSynced(entry, answer.orderNumber);
        synced += 1;
        console.info(`[오프라인 큐] 동기화 성공: ${entry.id} → ${answer.orderNumber ?? ''}`);
        continue;
      }
      failed += 1;
      if (answer.error === 'PAGER_ASSIGNMENT_PENDING' || answer.error === 'PAGER_ASSIGNMENT_RETRY') continue;
      if (userId && isPrepaidPaid(entry.params) && isPrepaidAccountGone(answer.error, answer.failure)) {
        goneUsers.add(userId);
        await dropPrepaidOrdersOfUser(userId).catch((failure) => console.error('[오프라인 큐] 선결제 주문 폐기 실패', failure));
        announcePrepaidAccountInvalidated(userId);
        console.warn(`[오프라인 큐] 삭제된 선결제 고객 주문 폐기: ${entry.id}`);
        continue;
      }
      const error = answer.error || ORDER_SYNC_REJECTED;
      await recordOfflineSyncFailure(entry.id, error, answer.failure ?? answer.error ?? ORDER_SYNC_REJECTED).catch(() => undefined);
    }
    return { synced, failed };
  }

  /** Replays the queued orders one by one; a call while a sync runs answers that sync's result. */
  function syncOfflineOrders(replay: OfflineReplay, onSynced: OfflineSynced, options: { force?: boolean } = {}): Promise<SyncResult> {
    if (running) return running;
    running = runSync(replay, onSynced, options.force === true).finally(() => {
      running = null;
    });
    return running;
  }

  function stopOfflineSync(): void {
    if (!auto) return;
    window.removeEventListener('online', auto.online);
    clearInterval(auto.timer);
    auto = null;
  }

  function startOfflineSync(replay: OfflineReplay, onSynced: OfflineSynced): void {
    stopOfflineSync();
    const sync = (force: boolean) =>
      syncOfflineOrders(replay, onSynced, { force }).catch((failure) => console.warn('[오프라인 큐] 자동 동기화 준비 실패', failure));
    const online = () => {
      console.info('[오프라인 큐] 네트워크 복구 — 동기화 시작');
      void sync(true);
    };
    const timer = setInterval(() => {
      if (offlineOrderCount() > 0) void sync(false);
    }, OFFLINE_SYNC_INTERVAL_MS);
    auto = { replay, onSynced, timer, online };
    window.addEventListener('online', online);
    void sync(false);
  }

  function triggerOfflineSync(): Promise<SyncResult> {
    if (!auto || offlineOrderCount() === 0) return Promise.resolve({ synced: 0, failed: 0 });
    console.info('[오프라인 큐] 외부 트리거 — 동기화 시도');
    return syncOfflineOrders(auto.replay, auto.onSynced, { force: true });
  }

  return {
    addOfflineOrder,
    setOfflinePagerNumber,
    removeOfflineOrder,
    dropPrepaidOrdersOfUser,
    offlineOrders,
    offlineOrderCount,
    offlineSyncableCount,
    offlineReviewStatus,
    readOfflineQueueCounts,
    reconcileOfflineQueue,
    loadOfflineQueue: () => chain(loadOfflineQueue),
    recordOfflineSyncFailure,
    syncOfflineOrders,
    startOfflineSync,
    stopOfflineSync,
    triggerOfflineSync,
  };
}

export type OfflineOrderQueue = ReturnType<typeof createOfflineOrderQueue>;
