// Time limits of the native and network steps of a checkout. A step that
// overruns its limit fails with "CHECKOUT_STAGE_TIMEOUT:" and the stage's
// name, so that callers can tell a hanging step from a refusal; the step
// itself is not cancelled.
import { failureText } from '../native/failureCodes';
import { withTimeout } from '../rules/waiting';

export type CheckoutStage =
  | 'wal_io'
  | 'terminal_preparation'
  | 'order_commit'
  | 'order_lookup'
  | 'evidence_read'
  | 'evidence_write'
  | 'evidence_send'
  | 'evidence_ack';

export const STAGE_TIMEOUT_PREFIX = 'CHECKOUT_STAGE_TIMEOUT:';
export const DEFAULT_STAGE_LIMIT_MS = 10_000;
export const TERMINAL_LOOKUP_TIMEOUT = 'TERMINAL_LOOKUP_TIMEOUT';
export const TERMINAL_LOOKUP_LIMIT_MS = 10_000;

/** The step's value or failure; after the limit a failure "CHECKOUT_STAGE_TIMEOUT:" + stage. */
export const withStageTimeout = <T>(pending: Promise<T>, stage: CheckoutStage, limitMs = DEFAULT_STAGE_LIMIT_MS) =>
  withTimeout(pending, limitMs, () => new Error(`${STAGE_TIMEOUT_PREFIX}${stage}`));

/** True for a failure made by `withStageTimeout`, wherever its text was carried. */
export const isStageTimeout = (error: unknown) => failureText(error).includes(STAGE_TIMEOUT_PREFIX);

/** A look-up of the terminal's last transaction, failing with "TERMINAL_LOOKUP_TIMEOUT" after the limit. */
export const withLookupTimeout = <T>(pending: Promise<T>, limitMs = TERMINAL_LOOKUP_LIMIT_MS) =>
  withTimeout(pending, limitMs, () => new Error(TERMINAL_LOOKUP_TIMEOUT));
