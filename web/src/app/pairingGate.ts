// What the main routes need to know of the store pairing.

export interface StorePairingState {
  resolvedStoreId: string | null;
  deviceOrderToken: string | null;
  requiresCredentialUpgrade: boolean;
}

/** With a database, a device without a usable pairing shows the pairing flow and nothing else. */
export function showsPairing(databaseConfigured: boolean, pairing: StorePairingState): boolean {
  return databaseConfigured && (pairing.requiresCredentialUpgrade || !pairing.resolvedStoreId);
}
