// A stand-in for the desktop shell's bridge: records every native call and
// plays the answers a test scripts. An unscripted command fails as the shell
// fails an unknown one. Tests deliver shell events with `emit`.
import { BRIDGE_GLOBAL, type NativeBridge } from '../native/bridge';

export interface NativeCall {
  command: string;
  args: Record<string, unknown>;
}

type Script = (args: Record<string, unknown>) => unknown;

export interface HeldCall {
  /** Resolves once the held command has been called. */
  readonly called: Promise<NativeCall>;
  resolve(value: unknown): void;
  /** Rejects the call with the native error string. */
  reject(errorText: string): void;
}

export class FakeBridge implements NativeBridge {
  readonly calls: NativeCall[] = [];
  private readonly scripts = new Map<string, Script>();
  private readonly held = new Map<string, Array<(call: NativeCall) => Promise<unknown>>>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(public label = 'main') {}

  listen(event: string, handler: (payload: unknown) => void): () => void {
    const wrapped = (payload: unknown) => handler(payload);
    const set = this.listeners.get(event) ?? new Set();
    set.add(wrapped);
    this.listeners.set(event, set);
    return () => {
      set.delete(wrapped);
    };
  }

  /** Delivers an event to this window's listeners, as the shell would. */
  emit(event: string, payload: unknown = null): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(structuredClone(payload));
  }

  /** How many listeners of the event are attached now. */
  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Every later call of the command answers the value (or what the function gives for the arguments). */
  answer(command: string, value: unknown): this {
    this.scripts.set(command, typeof value === 'function' ? (value as Script) : () => value);
    return this;
  }

  /** Every later call of the command fails with the native error string. */
  fail(command: string, errorText: string): this {
    this.scripts.set(command, () => Promise.reject(errorText));
    return this;
  }

  /** The next call of the command stays pending until the test settles it. */
  hold(command: string): HeldCall {
    let settle!: { resolve: (value: unknown) => void; reject: (error: unknown) => void };
    let markCalled!: (call: NativeCall) => void;
    const called = new Promise<NativeCall>((resolve) => (markCalled = resolve));
    const answer = new Promise((resolve, reject) => (settle = { resolve, reject }));
    const queue = this.held.get(command) ?? [];
    queue.push((call) => {
      markCalled(call);
      return answer;
    });
    this.held.set(command, queue);
    return { called, resolve: (value) => settle.resolve(value), reject: (text) => settle.reject(text) };
  }

  callsOf(command: string): Array<Record<string, unknown>> {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    const call = { command, args: structuredClone(args) };
    this.calls.push(call);
    const heldCall = this.held.get(command)?.shift();
    if (heldCall) return heldCall(call);
    const script = this.scripts.get(command);
    if (!script) throw `Command ${command} not found`;
    return script(args);
  }
}

/** Puts a fake bridge where the shell puts its own; the test setup removes it after each test. */
export function installFakeBridge(label = 'main'): FakeBridge {
  const bridge = new FakeBridge(label);
  (globalThis as Record<string, unknown>)[BRIDGE_GLOBAL] = bridge;
  return bridge;
}

export function removeBridge(): void {
  delete (globalThis as Record<string, unknown>)[BRIDGE_GLOBAL];
}
