// Which terminal request the payment dialog still waits for. Every cancel,
// close, reopen and deferral starts a new session; starting a terminal
// request starts one too and makes it the active dispatch. An answer is acted
// on only while its dispatch is both the session and the active one; an order
// made from it ends the dispatch, so nothing that arrives later is ordered.
export interface DispatchGenerations {
  /** The current session; a check that must drop its result when the dialog moved on compares it. */
  session(): number;
  /** A new session: every dispatch in flight is superseded. */
  newSession(): void;
  /** Starts a terminal request; answers its dispatch generation. */
  startDispatch(): number;
  /** The dispatch's payment is settled (its order exists): no answer of it is current any more. */
  finishDispatch(): void;
  isDispatchCurrent(dispatch: number): boolean;
}

export function createDispatchGenerations(): DispatchGenerations {
  let session = 0;
  let active: number | null = null;
  return {
    session: () => session,
    newSession: () => {
      session += 1;
      active = null;
    },
    startDispatch: () => {
      session += 1;
      active = session;
      return session;
    },
    finishDispatch: () => {
      active = null;
    },
    isDispatchCurrent: (dispatch) => dispatch === session && dispatch === active,
  };
}
