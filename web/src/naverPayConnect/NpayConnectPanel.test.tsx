import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testkit/fakeBridge';
import { render, settle, typeInto } from '../testkit/render';
import { previewCheckpointEnrollment } from './checkpointEnrollment';
import { NpayConnectPanel } from './NpayConnectPanel';

const BLOCKED = { state: 'blocked', operationId: null, canResubmit: false, resultLookupSupported: false, reason: 'CONNECT_CHECKPOINT_ENROLLMENT_DISABLED' };
const ADMIN_ID = '5b1c0de0-0000-4000-8000-0000000000e1';

interface AuthCall {
  url: string;
  body: unknown;
  authorization: string | undefined;
}

/** The hosted sign-in: the right password gets a session, any other 400. */
function stubAuth(): AuthCall[] {
  const calls: AuthCall[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const body = init.body ? JSON.parse(String(init.body)) : null;
    const headers = init.headers as Record<string, string>;
    calls.push({ url: url.replace(/^https?:\/\/[^/]+/, ''), body, authorization: headers.authorization });
    if (url.includes('logout')) return new Response(null, { status: 204 });
    if (body.password !== 'right') return new Response('{"error_code":"invalid_credentials"}', { status: 400 });
    return new Response(JSON.stringify({ access_token: 'admin-token', user: { id: ADMIN_ID } }), { status: 200 });
  });
  return calls;
}

function nativeSide(): FakeBridge {
  return installFakeBridge()
    .answer('npay_connect_readiness', { contractVerified: false, reason: 'Device access prohibited' })
    .answer('npay_checkpoint_enrollment_status', BLOCKED)
    .fail('npay_checkpoint_enrollment_preview', 'CONNECT_CHECKPOINT_UNCONFIGURED');
}

async function fill(container: HTMLElement, password: string, reason = '신규 매장 등록') {
  const inputs = container.querySelectorAll<HTMLInputElement>('.npay-form input');
  await typeInto(inputs[0]!, 'hq-admin@mirelund.test');
  await typeInto(inputs[1]!, password);
  const textarea = container.querySelector<HTMLTextAreaElement>('.npay-form textarea')!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(textarea, reason);
    textarea.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const submit = (container: HTMLElement) => act(async () => container.querySelector<HTMLButtonElement>('.npay-form button')!.click());

afterEach(() => vi.unstubAllGlobals());

describe('Naver Pay connect panel', () => {
  it('shows the readiness notice and, for a well-formed request, the unconfigured answer after signing the administrator out', async () => {
    const auth = stubAuth();
    const bridge = nativeSide();
    const { container } = await render(<NpayConnectPanel />);
    await settle();
    expect(container.textContent).toContain('네이티브 보호 확인 · 실기기 연결 차단 중');
    expect(container.textContent).toContain('결제 상태: 결제 없음');

    await fill(container, 'right');
    await submit(container);
    await settle();
    expect(bridge.callsOf('npay_checkpoint_enrollment_preview')).toEqual([
      { input: { adminAccessToken: 'admin-token', adminAuthId: ADMIN_ID, reason: '신규 매장 등록' } },
    ]);
    expect(auth.map((call) => call.url)).toEqual(['/auth/v1/token?grant_type=password', '/auth/v1/logout?scope=local']);
    expect(auth[1]!.authorization).toBe('Bearer admin-token');
    expect(container.textContent).toContain('이 빌드에는 기준점 서버가 설정되어 있지 않습니다.');
    expect(container.querySelectorAll<HTMLInputElement>('.npay-form input')[1]!.value).toBe('');
  });

  it('answers a wrong password without asking the native side, and empties the password', async () => {
    stubAuth();
    const bridge = nativeSide();
    const { container } = await render(<NpayConnectPanel />);
    await settle();
    await fill(container, 'wrong');
    await submit(container);
    await settle();
    expect(container.textContent).toContain('본사 관리자 로그인에 실패했습니다.');
    expect(bridge.callsOf('npay_checkpoint_enrollment_preview')).toHaveLength(0);
    expect(container.querySelectorAll<HTMLInputElement>('.npay-form input')[1]!.value).toBe('');
  });

  it('refuses a reason of 1,001 characters before any request', async () => {
    const auth = stubAuth();
    await expect(previewCheckpointEnrollment({ email: 'a@b.c', password: 'right', reason: 'x'.repeat(1001) })).rejects.toThrow(
      'CONNECT_CHECKPOINT_BAD_ENROLLMENT',
    );
    expect(auth).toHaveLength(0);
  });

  it('signs the administrator out when the dialog closes during the preview, and shows nothing', async () => {
    const auth = stubAuth();
    const bridge = nativeSide();
    const held = bridge.hold('npay_checkpoint_enrollment_preview');
    const { container, unmount } = await render(<NpayConnectPanel />);
    await settle();
    await fill(container, 'right');
    await submit(container);
    await held.called;
    await unmount();
    held.resolve({ previewId: 'p' });
    await settle();
    expect(auth.map((call) => call.url)).toContain('/auth/v1/logout?scope=local');
  });

  it('confirms a submittable preview once, then signs out and stays blocked', async () => {
    const auth = stubAuth();
    const bridge = nativeSide()
      .answer('npay_checkpoint_enrollment_preview', { previewId: 'pv-1', operationId: 'op-1', canSubmit: true, blockReason: '' })
      .fail('npay_checkpoint_enrollment_confirm', 'CONNECT_CHECKPOINT_PREVIEW_MISSING');
    const { container } = await render(<NpayConnectPanel />);
    await settle();
    await fill(container, 'right');
    await submit(container);
    await settle();
    expect(container.textContent).toContain('미리보기 IDpv-1');
    const confirmButton = [...container.querySelectorAll('button')].find((b) => b.textContent === '확인하고 등록')!;
    expect(confirmButton.disabled).toBe(true);
    await act(async () => container.querySelector<HTMLInputElement>('.npay-preview ~ label input')!.click());
    await act(async () => confirmButton.click());
    await settle();
    expect(bridge.callsOf('npay_checkpoint_enrollment_confirm')).toEqual([
      { input: { preview: { previewId: 'pv-1', operationId: 'op-1', canSubmit: true, blockReason: '' }, consent: true } },
    ]);
    expect(container.textContent).toContain('요청 결과를 확인할 수 없습니다. 서버 대사 전 재시도하지 마세요.');
    expect(container.textContent).toContain('대사가 필요하거나 상태를 확인할 수 없습니다.');
    expect(container.querySelector('.npay-preview')).toBeNull();
    expect(auth.filter((call) => call.url.includes('logout'))).toHaveLength(1);
  });

  it.each([
    ['an existing attempt', () => ({ ...BLOCKED, state: 'reconciliationRequired', operationId: 'op-7' }), ' 시도 ID: op-7'],
    ['an unreadable status', () => Promise.reject('CONNECT_JOURNAL_IO'), '로컬 상태를 확인할 수 없어 재시도를 차단했습니다.'],
  ])('blocks the form on %s', async (_name, status, text) => {
    nativeSide().answer('npay_checkpoint_enrollment_status', status);
    const { container } = await render(<NpayConnectPanel />);
    await settle();
    expect(container.querySelector('.npay-form')).toBeNull();
    expect(container.textContent).toContain('대사가 필요하거나 상태를 확인할 수 없습니다.');
    expect(container.textContent).toContain(text);
  });

  it('says outside the desktop shell that nothing can be enrolled', async () => {
    const { container } = await render(<NpayConnectPanel />);
    expect(container.textContent).toContain('웹 미리보기 · 네이티브 연결 없음');
    expect(container.textContent).toContain('이 환경에서는 등록 미리보기를 사용할 수 없습니다.');
  });
});
