// Renders React trees into a detached element inside act(), for component and hook tests.
import { act, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { flushPromises } from './fakeClock';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  rerender(node: ReactNode): Promise<void>;
  unmount(): Promise<void>;
}

export async function render(node: ReactNode): Promise<Rendered> {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => root.render(node));
  return {
    container,
    rerender: (next) => act(async () => root.render(next)),
    unmount: async () => {
      await act(async () => root.unmount());
      container.remove();
    },
  };
}

/** Runs a hook in a component and exposes its latest value. */
export async function renderHook<P, T>(hook: (props: P) => T, props: NoInfer<P>) {
  const result: { current: T | undefined } = { current: undefined };
  function Probe({ value }: { value: P }) {
    result.current = hook(value);
    return null;
  }
  const rendered = await render(<Probe value={props} />);
  return {
    result,
    rerender: (next: NoInfer<P>) => rendered.rerender(<Probe value={next} />),
    unmount: rendered.unmount,
  };
}

/** Lets effects and the promises they start settle inside act(). */
export async function settle(): Promise<void> {
  await act(flushPromises);
}

/** Presses a button found by its exact text. */
export async function press(container: HTMLElement, text: string): Promise<void> {
  const button = [...container.querySelectorAll('button')].find((element) => element.textContent?.trim() === text);
  if (!button) throw new Error(`no button "${text}"`);
  await act(async () => button.click());
}

/** Types a whole new value into an input, as the browser reports it to React. */
export async function typeInto(input: HTMLInputElement, value: string): Promise<void> {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setValue.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

/** The page's visible text with runs of blanks made one. */
export function textOf(container: HTMLElement): string {
  return (container.textContent ?? '').replace(/\s+/g, ' ');
}

/** Lets real time pass inside act() until the check holds (fails after `timeoutMs`). */
export async function waitFor(check: () => boolean, timeoutMs = 3_000): Promise<void> {
  const until = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > until) throw new Error('waitFor: condition not met in time');
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}
