// An in-memory stand-in for the hosted database client: remote procedures,
// table reads, realtime channels, edge functions and the anonymous session.
// Tests script answers per procedure, table or function, and read back what
// the code under test asked for. `fake.client` goes wherever the code takes
// the real client.
import type { Session, SupabaseClient } from '@supabase/supabase-js';
import { createPosAuthSession } from '../db/session';

export interface FakeError {
  code?: string;
  message?: string;
  details?: string;
  hint?: string;
  status?: number;
}

export interface Answer {
  data: unknown;
  error: FakeError | null;
}

export interface Filter {
  op: string;
  column: string;
  value: unknown;
}

/** One table read (or procedure call) as the code built it. */
export interface RecordedQuery {
  table: string;
  columns: string | null;
  filters: Filter[];
  orders: Array<{ column: string; ascending: boolean }>;
  limit: number | null;
  single: 'single' | 'maybeSingle' | null;
  signal: AbortSignal | null;
}

export interface RpcCall {
  name: string;
  args: Record<string, unknown>;
  signal: AbortSignal | null;
}

type Awaitable<T> = T | Promise<T>;
export type TableHandler = (query: RecordedQuery) => Awaitable<Answer>;
export type RpcHandler = (args: Record<string, unknown>, call: RpcCall) => Awaitable<Answer>;
export type FunctionHandler = (body: unknown, headers: Record<string, string>) => Awaitable<Answer>;

const ABORTED: Answer = {
  data: null,
  error: { code: '', message: 'AbortError: This operation was aborted', details: '', hint: '' },
};

/** A chainable, awaitable builder like the client's query builders. */
class FakeBuilder implements PromiseLike<Answer> {
  constructor(
    readonly query: RecordedQuery,
    private readonly run: (query: RecordedQuery) => Awaitable<Answer>,
  ) {}

  select(columns = '*') {
    this.query.columns = columns;
    return this;
  }
  private filter(op: string, column: string, value: unknown) {
    this.query.filters.push({ op, column, value });
    return this;
  }
  eq(column: string, value: unknown) { return this.filter('eq', column, value); }
  neq(column: string, value: unknown) { return this.filter('neq', column, value); }
  gt(column: string, value: unknown) { return this.filter('gt', column, value); }
  gte(column: string, value: unknown) { return this.filter('gte', column, value); }
  lt(column: string, value: unknown) { return this.filter('lt', column, value); }
  lte(column: string, value: unknown) { return this.filter('lte', column, value); }
  is(column: string, value: unknown) { return this.filter('is', column, value); }
  in(column: string, values: unknown[]) { return this.filter('in', column, values); }
  like(column: string, value: unknown) { return this.filter('like', column, value); }
  ilike(column: string, value: unknown) { return this.filter('ilike', column, value); }
  contains(column: string, value: unknown) { return this.filter('contains', column, value); }
  not(column: string, operator: string, value: unknown) { return this.filter(`not.${operator}`, column, value); }
  or(expression: string) { return this.filter('or', '', expression); }
  order(column: string, options: { ascending?: boolean } = {}) {
    this.query.orders.push({ column, ascending: options.ascending ?? true });
    return this;
  }
  limit(count: number) {
    this.query.limit = count;
    return this;
  }
  single() {
    this.query.single = 'single';
    return this;
  }
  maybeSingle() {
    this.query.single = 'maybeSingle';
    return this;
  }
  abortSignal(signal: AbortSignal) {
    this.query.signal = signal;
    return this;
  }

  private async answer(): Promise<Answer> {
    const signal = this.query.signal;
    if (signal?.aborted) return ABORTED;
    const pending = Promise.resolve(this.run(this.query));
    if (!signal) return pending;
    const aborted = new Promise<Answer>((resolve) => signal.addEventListener('abort', () => resolve(ABORTED)));
    return Promise.race([pending, aborted]);
  }

  then<A = Answer, B = never>(
    onFulfilled?: ((value: Answer) => A | PromiseLike<A>) | null,
    onRejected?: ((reason: unknown) => B | PromiseLike<B>) | null,
  ): PromiseLike<A | B> {
    return this.answer().then(onFulfilled, onRejected);
  }
}

function compare(row: Record<string, unknown>, filter: Filter): boolean {
  const value = row[filter.column];
  switch (filter.op) {
    case 'eq': return value === filter.value;
    case 'neq': return value !== filter.value;
    case 'is': return value === filter.value || (filter.value === null && value === undefined);
    case 'in': return (filter.value as unknown[]).includes(value);
    case 'gt': return (value as number) > (filter.value as number);
    case 'gte': return (value as number) >= (filter.value as number);
    case 'lt': return (value as number) < (filter.value as number);
    case 'lte': return (value as number) <= (filter.value as number);
    default:
      throw new Error(`fake database: filter "${filter.op}" on rows is not evaluated; script the table with onTable()`);
  }
}

function project(row: Record<string, unknown>, columns: string | null): Record<string, unknown> {
  if (!columns || columns.trim() === '*' || columns.includes('(')) return { ...row };
  const names = columns.split(',').map((name) => name.trim()).filter(Boolean);
  return Object.fromEntries(names.map((name) => [name, row[name]]));
}

/** Evaluates simple reads (equality, is, in, ranges, order, limit, single) over in-memory rows. */
function readRows(rows: Array<Record<string, unknown>>, query: RecordedQuery): Answer {
  for (const filter of query.filters) {
    if (filter.column.includes('.')) {
      throw new Error('fake database: filters on embedded rows are not evaluated; script the table with onTable()');
    }
  }
  let result = rows.filter((row) => query.filters.every((filter) => compare(row, filter)));
  for (const { column, ascending } of [...query.orders].reverse()) {
    result = [...result].sort((a, b) => {
      const x = a[column] as string | number;
      const y = b[column] as string | number;
      return (x < y ? -1 : x > y ? 1 : 0) * (ascending ? 1 : -1);
    });
  }
  if (query.limit !== null) result = result.slice(0, query.limit);
  const projected = result.map((row) => project(row, query.columns));
  if (query.single === null) return { data: projected, error: null };
  if (projected.length === 1) return { data: projected[0], error: null };
  if (query.single === 'maybeSingle' && projected.length === 0) return { data: null, error: null };
  return {
    data: null,
    error: { code: 'PGRST116', message: 'JSON object requested, multiple (or no) rows returned', details: `${projected.length} rows`, hint: '' },
  };
}

// ---------------------------------------------------------------- realtime

export interface ChangeBinding {
  event: string;
  schema: string;
  table: string;
  filter?: string;
}

type Callback = (payload: unknown) => void;

export class FakeChannel {
  readonly changeBindings: Array<{ filter: ChangeBinding; callback: Callback }> = [];
  readonly broadcastBindings: Array<{ event: string; callback: Callback }> = [];
  readonly sent: unknown[] = [];
  status: 'idle' | 'SUBSCRIBED' | 'CHANNEL_ERROR' | 'CLOSED' | 'TIMED_OUT' = 'idle';
  removed = false;
  private statusCallback: ((status: string, error?: Error) => void) | null = null;

  constructor(
    readonly name: string,
    readonly options: unknown,
    private readonly autoSubscribe: () => boolean,
  ) {}

  on(type: string, filter: Record<string, unknown>, callback: Callback) {
    if (type === 'postgres_changes') this.changeBindings.push({ filter: filter as unknown as ChangeBinding, callback });
    if (type === 'broadcast') this.broadcastBindings.push({ event: String(filter.event), callback });
    return this;
  }

  subscribe(callback?: (status: string, error?: Error) => void) {
    this.statusCallback = callback ?? null;
    if (this.autoSubscribe()) queueMicrotask(() => this.setStatus('SUBSCRIBED'));
    return this;
  }

  /** Reports a subscription status to the code, as the service would. */
  setStatus(status: FakeChannel['status'], error?: Error) {
    this.status = status;
    this.statusCallback?.(status, error);
  }

  /** The client keeps a channel under its name until it is removed or closes; an error or a time-out keeps it. */
  isRegistered(): boolean {
    return !this.removed && this.status !== 'CLOSED';
  }

  async send(message: unknown) {
    this.sent.push(message);
    return 'ok';
  }

  async unsubscribe() {
    this.setStatus('CLOSED');
    return 'ok';
  }

  deliverChange(table: string, eventType: string, row: { new?: Record<string, unknown>; old?: Record<string, unknown> }) {
    if (this.status !== 'SUBSCRIBED') return;
    const payload = {
      schema: 'public',
      table,
      commit_timestamp: new Date().toISOString(),
      eventType,
      new: row.new ?? {},
      old: row.old ?? {},
      errors: null,
    };
    for (const { filter, callback } of this.changeBindings) {
      if (filter.table !== table || (filter.event !== '*' && filter.event !== eventType)) continue;
      if (filter.filter && !matchesChangeFilter(filter.filter, payload.new, payload.old)) continue;
      callback(payload);
    }
  }

  deliverBroadcast(event: string, payload: unknown) {
    if (this.status !== 'SUBSCRIBED') return;
    for (const binding of this.broadcastBindings) {
      if (binding.event === event || binding.event === '*') binding.callback({ type: 'broadcast', event, payload });
    }
  }
}

/** Change filters of the form "column=eq.value", checked against the new row (the old one for deletes). */
function matchesChangeFilter(filter: string, next: Record<string, unknown>, old: Record<string, unknown>): boolean {
  const match = /^([^=]+)=eq\.(.*)$/.exec(filter);
  if (!match) throw new Error(`fake database: change filter "${filter}" is not evaluated`);
  const [, column, value] = match as unknown as [string, string, string];
  const row = Object.keys(next).length > 0 ? next : old;
  return String(row[column]) === value;
}

// ---------------------------------------------------------------- auth

export interface FakeAuthHandlers {
  getSession(): Awaitable<{ data: { session: Session | null }; error: FakeError | null }>;
  signInAnonymously(): Awaitable<{ data: { session: Session | null; user: unknown }; error: FakeError | null }>;
  refreshSession(): Awaitable<{ data: { session: Session | null; user: unknown }; error: FakeError | null }>;
}

export function fakeSession(accessToken: string): Session {
  return {
    access_token: accessToken,
    refresh_token: `refresh-${accessToken}`,
    expires_in: 3600,
    expires_at: Math.floor(Date.now() / 1000) + 3600,
    token_type: 'bearer',
    user: { id: `user-${accessToken}`, app_metadata: {}, user_metadata: {}, aud: 'authenticated', created_at: '' },
  } as Session;
}

// ---------------------------------------------------------------- the fake

export class FakeDb {
  readonly queries: RecordedQuery[] = [];
  readonly rpcCalls: RpcCall[] = [];
  readonly functionCalls: Array<{ name: string; body: unknown; headers: Record<string, string> }> = [];
  readonly channels: FakeChannel[] = [];
  readonly tables = new Map<string, Array<Record<string, unknown>>>();
  /** Channels report "SUBSCRIBED" on their own unless a test turns this off. */
  autoSubscribe = true;
  session: Session | null = null;
  readonly authCounts = { getSession: 0, signInAnonymously: 0, refreshSession: 0 };
  private readonly authListeners = new Set<(event: string, session: Session | null) => void>();
  private readonly tableHandlers = new Map<string, TableHandler>();
  private readonly rpcHandlers = new Map<string, RpcHandler>();
  private readonly functionHandlers = new Map<string, FunctionHandler>();
  private signIns = 0;

  /** The default session service: a kept session, anonymous sign-ins that always work, refresh of the kept one. */
  readonly authHandlers: FakeAuthHandlers = {
    getSession: () => ({ data: { session: this.session }, error: null }),
    signInAnonymously: () => {
      this.signIns += 1;
      this.session = fakeSession(`anon-${this.signIns}`);
      return { data: { session: this.session, user: this.session.user }, error: null };
    },
    refreshSession: () =>
      this.session
        ? { data: { session: this.session, user: this.session.user }, error: null }
        : { data: { session: null, user: null }, error: { message: 'Auth session missing!', status: 400 } },
  };

  readonly client: SupabaseClient;

  constructor() {
    const counted = <K extends keyof FakeAuthHandlers>(name: K) =>
      () => {
        this.authCounts[name] += 1;
        return Promise.resolve(this.authHandlers[name]());
      };
    const auth = {
      getSession: counted('getSession'),
      signInAnonymously: counted('signInAnonymously'),
      refreshSession: counted('refreshSession'),
      signOut: async () => {
        this.session = null;
        this.emitAuth('SIGNED_OUT', null);
        return { error: null };
      },
      onAuthStateChange: (listener: (event: string, session: Session | null) => void) => {
        this.authListeners.add(listener);
        return { data: { subscription: { unsubscribe: () => this.authListeners.delete(listener) } } };
      },
    };
    const client = {
      auth,
      from: (table: string) => this.builder(table, (query) => this.read(query)),
      rpc: (name: string, args: Record<string, unknown> = {}) => {
        const builder = this.builder(`rpc:${name}`, (query) => {
          const call = { name, args: structuredClone(args), signal: query.signal };
          this.rpcCalls.push(call);
          const handler = this.rpcHandlers.get(name);
          if (!handler) {
            return {
              data: null,
              error: { code: 'PGRST202', message: `Could not find the function public.${name} in the schema cache`, details: '', hint: '' },
            };
          }
          return handler(args, call);
        });
        return builder;
      },
      // As the real client does, a name whose channel is still registered
      // (not removed, not closed) gives that same channel back.
      channel: (name: string, options?: unknown) => {
        const registered = this.channels.find((channel) => channel.name === name && channel.isRegistered());
        if (registered) return registered;
        const channel = new FakeChannel(name, options, () => this.autoSubscribe);
        this.channels.push(channel);
        return channel;
      },
      removeChannel: async (channel: FakeChannel) => {
        channel.removed = true;
        await channel.unsubscribe();
        return 'ok';
      },
      getChannels: () => this.channels.filter((channel) => channel.isRegistered()),
      functions: {
        invoke: async (name: string, options: { body?: unknown; headers?: Record<string, string> } = {}) => {
          const call = { name, body: structuredClone(options.body), headers: options.headers ?? {} };
          this.functionCalls.push(call);
          const handler = this.functionHandlers.get(name);
          if (!handler) return { data: null, error: { message: `Edge function ${name} is not scripted`, status: 404 } };
          return handler(call.body, call.headers);
        },
      },
    };
    this.client = client as unknown as SupabaseClient;
    fakesByClient.set(this.client, this);
  }

  private builder(table: string, run: (query: RecordedQuery) => Awaitable<Answer>) {
    const query: RecordedQuery = { table, columns: null, filters: [], orders: [], limit: null, single: null, signal: null };
    return new FakeBuilder(query, run);
  }

  private read(query: RecordedQuery): Awaitable<Answer> {
    this.queries.push(query);
    const handler = this.tableHandlers.get(query.table);
    if (handler) return handler(query);
    return readRows(this.tables.get(query.table) ?? [], query);
  }

  /**
   * Forgets every scripted answer, recorded call, channel, row and session,
   * for test files that share one fake through a mocked client module.
   */
  reset(): this {
    for (const list of [this.queries, this.rpcCalls, this.functionCalls, this.channels]) list.length = 0;
    this.tables.clear();
    this.tableHandlers.clear();
    this.rpcHandlers.clear();
    this.functionHandlers.clear();
    this.authListeners.clear();
    this.autoSubscribe = true;
    this.session = null;
    this.authCounts.getSession = this.authCounts.signInAnonymously = this.authCounts.refreshSession = 0;
    return this;
  }

  /** Rows that simple reads of the table are evaluated over. */
  setRows(table: string, rows: Array<Record<string, unknown>>): this {
    this.tables.set(table, rows);
    return this;
  }

  /** Answers every read of the table (a fixed answer or one made from the recorded query). */
  onTable(table: string, answer: Answer | TableHandler): this {
    this.tableHandlers.set(table, typeof answer === 'function' ? answer : () => answer);
    return this;
  }

  /** Answers every call of the procedure; an unscripted procedure is missing ("PGRST202"). */
  onRpc(name: string, answer: Answer | RpcHandler): this {
    this.rpcHandlers.set(name, typeof answer === 'function' ? answer : () => answer);
    return this;
  }

  onFunction(name: string, answer: Answer | FunctionHandler): this {
    this.functionHandlers.set(name, typeof answer === 'function' ? answer : () => answer);
    return this;
  }

  queriesOf(table: string): RecordedQuery[] {
    return this.queries.filter((query) => query.table === table);
  }

  callsOf(name: string): Array<Record<string, unknown>> {
    return this.rpcCalls.filter((call) => call.name === name).map((call) => call.args);
  }

  channel(name: string): FakeChannel | undefined {
    return this.channels.filter((channel) => channel.name === name && !channel.removed).at(-1);
  }

  /** Delivers a database change (with its old row, as the service sends it) to every subscribed channel. */
  emitChange(table: string, eventType: 'INSERT' | 'UPDATE' | 'DELETE', rows: { new?: Record<string, unknown>; old?: Record<string, unknown> }) {
    for (const channel of this.channels) if (!channel.removed) channel.deliverChange(table, eventType, rows);
  }

  emitBroadcast(channelName: string, event: string, payload: unknown) {
    this.channel(channelName)?.deliverBroadcast(event, payload);
  }

  emitAuth(event: 'SIGNED_IN' | 'SIGNED_OUT' | 'TOKEN_REFRESHED' | 'USER_UPDATED', session: Session | null = this.session) {
    for (const listener of this.authListeners) listener(event, session);
  }
}

const fakesByClient = new WeakMap<object, FakeDb>();

export function createFakeDb(): FakeDb {
  return new FakeDb();
}

/** The fake behind a client that a fake made (for tests that reach the client through a mocked module). */
export function fakeOf(client: SupabaseClient): FakeDb {
  const fake = fakesByClient.get(client);
  if (!fake) throw new Error('not a fake database client');
  return fake;
}

/**
 * A stand-in for the module of the page's database client, over a fake:
 * `vi.mock('<path>/db/client', async () => (await import('<path>/testkit/fakeDb')).fakeClientModule())`,
 * then `fakeOf(supabase)` in the test.
 */
export function fakeClientModule(fake: FakeDb = createFakeDb()) {
  return {
    supabase: fake.client,
    isSupabaseConfigured: () => true,
    ...createPosAuthSession(fake.client.auth),
  };
}
