// Random UUIDs: the platform's own where it has one, else version-4 text from Math.random.

export function randomUuid(): string {
  const platform = globalThis.crypto;
  if (platform && typeof platform.randomUUID === 'function') return platform.randomUUID();
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (slot) => {
    const digit = Math.floor(Math.random() * 16);
    return (slot === 'x' ? digit : (digit & 0x3) | 0x8).toString(16);
  });
}
