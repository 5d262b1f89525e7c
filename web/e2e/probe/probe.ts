// The interface's own modules, reachable from a browser test as
// `window.probe`, for roads that no screen walks yet.
const probe = {};

(window as unknown as { probe: typeof probe }).probe = probe;
