// Runs asynchronous operations one after the other: each waits for the one
// before to settle, and a failure ends only its own operation.

export type SerialChain = <T>(operation: () => Promise<T>) => Promise<T>;

export function createSerialChain(): SerialChain {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(operation: () => Promise<T>): Promise<T> => {
    const run = tail.then(operation, operation);
    tail = run.catch(() => undefined);
    return run;
  };
}
