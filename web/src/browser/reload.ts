// Loading the page again: every pairing change does it, so that the database
// client, the LAN bus client and the realtime broker start from the new pairing.

export function reloadPage(): void {
  window.location.reload();
}
