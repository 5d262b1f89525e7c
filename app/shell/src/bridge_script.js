// The page side of the desktop bridge. It runs in the top frame of every
// window before the page's own scripts. Everything it keeps (the channel, the
// token, the listeners) lives in this closure; the page sees only the frozen
// bridge object. The shell fills in __LABEL__, __TOKEN__ and __CHANNEL__; the
// browser tests' bridge runs the same script over its own channel.
(() => {
  const label = __LABEL__;
  const token = __TOKEN__;
  const channel = window.webkit.messageHandlers.__CHANNEL__;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();

  const toBase64 = (bytes) => {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  };
  // Binary file contents travel as base64 text.
  const prepare = (cmd, args) => {
    if (cmd !== 'shell:fs.writeFile' || args === null || typeof args !== 'object') return args;
    const data = args.data;
    let bytes = null;
    if (data instanceof ArrayBuffer) bytes = new Uint8Array(data);
    else if (ArrayBuffer.isView(data)) bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    else if (Array.isArray(data)) bytes = Uint8Array.from(data);
    return bytes ? { ...args, data: toBase64(bytes) } : args;
  };

  const invoke = async (cmd, args) => {
    if (typeof cmd !== 'string') throw 'invoke: the command name must be a string';
    let message;
    try {
      message = JSON.stringify({ token, cmd, args: args === undefined ? {} : prepare(cmd, args) });
    } catch (error) {
      throw 'invoke: the arguments of ' + cmd + ' are not JSON: ' + String(error);
    }
    let reply;
    try {
      reply = await post(message);
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
    const [ok, value] = JSON.parse(reply);
    if (ok) return value;
    throw value;
  };

  const listen = (event, handler) => {
    if (typeof handler !== 'function') throw new TypeError('listen: the handler must be a function');
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, (handlers = new Set()));
    const entry = { handler };
    handlers.add(entry);
    return () => { handlers.delete(entry); };
  };

  const deliver = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const { handler } of [...handlers]) {
      try { handler(payload); } catch (error) { console.error('[shell] listener of ' + event + ' failed:', error); }
    }
  };

  const fixed = { configurable: false, enumerable: false, writable: false };
  Object.defineProperty(window, '__MIRELUND_SHELL__', { ...fixed, value: Object.freeze({ label, invoke, listen }) });
  Object.defineProperty(window, '__MIRELUND_SHELL_EVENT__', { ...fixed, value: deliver });
})();
