// The Naver Pay connect checkpoint enrollment as the interface drives it: a
// head office administrator signs in at the hosted service with e-mail and
// password, the native side checks the request and answers a preview, and a
// confirmed preview goes back to the native side. The password and the
// administrator's access token are passed on once and never kept or logged.
import { hostedSettings } from '../db/settings';
import {
  npayCheckpointEnrollmentConfirm,
  npayCheckpointEnrollmentPreview,
  type NpayConnectReadiness,
  type NpayEnrollmentPreview,
} from '../native/naverpayConnect';
import { isPlainObject } from '../rules/values';

export const MAX_REASON_LENGTH = 1000;

const ERROR_TEXTS: Record<string, string> = {
  CONNECT_CHECKPOINT_UNCONFIGURED: '이 빌드에는 기준점 서버가 설정되어 있지 않습니다.',
  CONNECT_CHECKPOINT_CONFIRMATION_REQUIRED: '등록 대상 확인 기능이 준비되지 않아 등록이 차단되었습니다. 등록을 재시도하지 마세요.',
  CONNECT_CHECKPOINT_ADMIN_UNAUTHORIZED: '본사 최고관리자 승인 권한이 확인되지 않았습니다.',
  CONNECT_CHECKPOINT_ALREADY_REGISTERED: '이 기기는 이미 기준점이 등록되어 있습니다. 재등록은 지원하지 않습니다.',
  CONNECT_JOURNAL_ALREADY_ENROLLED: '이 기기의 원장이 이미 사용 중이라 최초 등록을 할 수 없습니다.',
  CONNECT_CHECKPOINT_DEVICE_UNAUTHORIZED: '매장 기기 연결이 유효하지 않습니다. 매장 연결을 먼저 확인하세요.',
  CONNECT_CHECKPOINT_UNAVAILABLE: '기준점 서버에 연결하지 못했습니다. 네트워크를 확인하세요.',
  CONNECT_CHECKPOINT_BAD_ENROLLMENT: '승인 사유를 입력하세요(1,000자 이내).',
  ADMIN_LOGIN_FAILED: '본사 관리자 로그인에 실패했습니다.',
};

export function checkpointErrorText(code: string): string {
  return ERROR_TEXTS[code] ?? `기준점 등록 실패 (${code})`;
}

const PAYMENT_STATES: Record<string, { label: string; message: string }> = {
  pending: { label: '처리 확인 중', message: '결과를 확인하고 있습니다. 중복 결제를 막기 위해 다시 요청하지 마세요.' },
  unknown: { label: '결과 미확인', message: '자동 재시도하지 않습니다. 단말 거래내역과 주문을 확인한 후 담당자에게 문의하세요.' },
  approved: { label: '승인 확인됨', message: '검증된 승인 결과가 전달된 경우에만 표시합니다.' },
  none: { label: '결제 없음', message: '이 화면은 준비 상태 안내만 제공합니다.' },
};

export function npayPaymentStateLabel(state: string = 'none'): { label: string; message: string } {
  return PAYMENT_STATES[state] ?? { label: '결과 미확인', message: '자동 재시도하지 않습니다. 단말 거래내역과 주문을 확인하세요.' };
}

export const READINESS_PENDING = '네이티브 상태 확인 전';
export const READINESS_NO_SHELL = '웹 미리보기 · 네이티브 연결 없음';
export const READINESS_FAILED = '네이티브 상태 확인 실패 · 연결 차단 유지';

/** The readiness notice for the native answer. */
export function readinessText(answer: NpayConnectReadiness | unknown): string {
  return isPlainObject(answer) && answer.contractVerified === false
    ? '네이티브 보호 확인 · 실기기 연결 차단 중'
    : '예상하지 못한 네이티브 상태 · 연결 차단 유지';
}

/** The text of a failure: a text as it is, else its message, else "UNKNOWN". */
export function failureCode(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  const message = failure instanceof Error || isPlainObject(failure) ? (failure as { message?: unknown }).message : undefined;
  return typeof message === 'string' && message ? message : 'UNKNOWN';
}

const authHeaders = () => ({ apikey: hostedSettings().anonKey, 'content-type': 'application/json' });

/** Signs the administrator in; any failure is "ADMIN_LOGIN_FAILED". */
async function adminSignIn(email: string, password: string): Promise<{ accessToken: string; userId: string }> {
  let body: unknown;
  try {
    const response = await fetch(`${hostedSettings().url}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      redirect: 'error',
      headers: authHeaders(),
      body: JSON.stringify({ email, password }),
    });
    if (!response.ok) throw new Error('ADMIN_LOGIN_FAILED');
    body = await response.json();
  } catch {
    throw new Error('ADMIN_LOGIN_FAILED');
  }
  const accessToken = isPlainObject(body) ? body.access_token : undefined;
  const userId = isPlainObject(body) && isPlainObject(body.user) ? body.user.id : undefined;
  if (typeof accessToken !== 'string' || typeof userId !== 'string') throw new Error('ADMIN_LOGIN_FAILED');
  return { accessToken, userId };
}

/** The sign-out of one administrator session; its own failures are ignored. */
function signOutFor(accessToken: string): () => Promise<void> {
  return async () => {
    try {
      await fetch(`${hostedSettings().url}/auth/v1/logout?scope=local`, {
        method: 'POST',
        redirect: 'error',
        headers: { ...authHeaders(), authorization: `Bearer ${accessToken}` },
      });
    } catch {
      // The session ends on its own when its token expires.
    }
  };
}

export interface EnrollmentRequest {
  email: string;
  password: string;
  reason: string;
}

/**
 * Signs the administrator in and asks the native side for the preview. On
 * success the caller keeps the sign-out for later; on failure the
 * administrator is already signed out again.
 */
export async function previewCheckpointEnrollment(
  request: EnrollmentRequest,
): Promise<{ preview: NpayEnrollmentPreview; signOut: () => Promise<void> }> {
  const reason = request.reason.trim();
  if (reason.length < 1 || Array.from(reason).length > MAX_REASON_LENGTH) throw new Error('CONNECT_CHECKPOINT_BAD_ENROLLMENT');
  const admin = await adminSignIn(request.email.trim(), request.password);
  const signOut = signOutFor(admin.accessToken);
  try {
    const preview = await npayCheckpointEnrollmentPreview({ adminAccessToken: admin.accessToken, adminAuthId: admin.userId, reason });
    return { preview, signOut };
  } catch (failure) {
    await signOut();
    throw failure;
  }
}

export async function confirmCheckpointEnrollment(preview: NpayEnrollmentPreview): Promise<unknown> {
  if (preview.canSubmit !== true) throw new Error('CONNECT_CHECKPOINT_ENROLLMENT_DISABLED');
  return npayCheckpointEnrollmentConfirm(preview);
}
