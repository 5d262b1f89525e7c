// The native terminal journal as the interface's tests need it: one live
// record per scope behind a fake bridge, with the native side's operation and
// payment-scope conflicts. Records are copied in and out as JSON, the way the
// bridge carries them.
import { FakeBridge, installFakeBridge } from './fakeBridge';

const PAYMENT_SCOPES = ['purchase', 'split-purchase', 'store-prepaid-purchase', 'prepaid-charge'];

export interface FakeTerminalJournal {
  bridge: FakeBridge;
  live: Map<string, unknown>;
  /** What the scope holds now, as stored. */
  read(scope: string): unknown;
  /** Puts a record (or any value, such as a damaged one) straight into the scope. */
  put(scope: string, value: unknown): void;
}

const copy = (value: unknown) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

export function installFakeTerminalJournal(): FakeTerminalJournal {
  const bridge = installFakeBridge();
  const live = new Map<string, unknown>();
  const operationOf = (value: unknown) => (value && typeof value === 'object' ? (value as { operationId?: unknown }).operationId : undefined);
  bridge.answer('terminal_wal_load', ({ scope }: Record<string, unknown>) => copy(live.get(scope as string) ?? null));
  bridge.answer('terminal_wal_write', ({ scope, record }: Record<string, unknown>) => {
    const name = scope as string;
    const current = operationOf(live.get(name));
    if (current !== undefined && current !== operationOf(record)) {
      return Promise.reject(`TERMINAL_WAL_OPERATION_CONFLICT:${name}:${String(current)}`);
    }
    if (PAYMENT_SCOPES.includes(name)) {
      const other = PAYMENT_SCOPES.find((candidate) => candidate !== name && live.has(candidate));
      if (other) return Promise.reject(`TERMINAL_WAL_PAYMENT_SCOPE_CONFLICT:${other}:${String(operationOf(live.get(other)))}`);
    }
    live.set(name, copy(record));
    return null;
  });
  bridge.answer('terminal_wal_clear', ({ scope, operationId }: Record<string, unknown>) => {
    const name = scope as string;
    if (operationOf(live.get(name)) !== operationId) return false;
    live.delete(name);
    return true;
  });
  return { bridge, live, read: (scope) => copy(live.get(scope) ?? null), put: (scope, value) => live.set(scope, copy(value)) };
}
