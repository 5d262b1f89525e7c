// Pending staff calls as the main layout shows them.

export interface PendingStaffCall {
  id: string;
  /** Milliseconds since the epoch. */
  createdAt: number;
  source: 'realtime' | 'lan';
}

/** "12초 전" below a minute, else "3분 전" (whole units, rounded down). */
export function staffCallAgeText(createdAt: number, now: number): string {
  const seconds = Math.max(0, Math.floor((now - createdAt) / 1000));
  return seconds < 60 ? `${seconds}초 전` : `${Math.floor(seconds / 60)}분 전`;
}
