// The wallet group dialog (members' daily allowances pay the cart in the
// order they were added) and the B2B group dialog (a member's number or
// barcode, typed, scanned or entered on the card terminal's pad). Both only
// preview; the order screen spends the preview's token after the order.
import { useEffect, useRef, useState } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { isOperatorProofMissing, MEMBER_PROOF_REQUIRED_TEXT } from '../auth/operatorProof';
import { isDesktopShell } from '../native/bridge';
import { IdentifierInputTimeoutError, requestIdentifierInput, withIdentifierInputTimeout } from '../native/terminal';
import type { AppliedDiscountGroup, WalletRedemption } from '../ordering/cart';
import type { DiscountDialogLine } from '../ordering/orderSeams';
import type { WalletGroup } from '../ordering/storeHolders';
import { formatWon } from '../rules/money';
import { isPlainObject } from '../rules/values';
import { CheckActions, DIGIT_KEYS, DiscountModal, Keypad, useLateFocus } from './DiscountModal';
import { cleanGroupCode, groupMessage, walletMessage } from './rules';

export interface MemberProofs {
  storeId: string | null;
  deviceOrderToken: string | null;
  operatorToken: string | null;
  deviceId: string;
  staffId: string | null;
  runWithOperatorReauth<T>(action: (operatorToken: string | null) => Promise<T>): Promise<T>;
}

interface WalletMember {
  user_id: string;
  name: string;
  phone: string;
}

interface WalletPreview {
  ok?: boolean;
  error?: string;
  group_id?: string;
  group_name?: string;
  total_wallet_available?: number;
  total_apply?: number;
  remainder_to_pay?: number;
  contributions?: Array<{ user_id: string; wallet_remaining_before: number; amount: number }>;
  authorization_token?: string;
  authorization_expires_at?: string;
}

type RpcAnswer = { data: unknown; error: { message: string } | null };

const errorMessage = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function WalletDialog({
  client,
  group,
  lines,
  subtotal,
  proofs,
  onApply,
  onClose,
}: {
  client: SupabaseClient | null;
  group: WalletGroup;
  lines: DiscountDialogLine[];
  subtotal: number;
  proofs: MemberProofs;
  onApply(redemption: Omit<WalletRedemption, 'basis'>): void;
  onClose(): void;
}) {
  const [phone, setPhone] = useState('');
  const [members, setMembers] = useState<WalletMember[]>([]);
  const [preview, setPreview] = useState<(Omit<WalletRedemption, 'basis'> & { total_wallet_available: number }) | null>(null);
  const [contributions, setContributions] = useState<Record<string, { before: number; amount: number }>>({});
  const [error, setError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [previewing, setPreviewing] = useState(false);
  const input = useLateFocus<HTMLInputElement>();
  const { storeId, deviceOrderToken, operatorToken, deviceId, staffId } = proofs;
  const operatorArgs = (token: string | null) => ({
    p_store_id: storeId,
    p_device_order_token: deviceOrderToken,
    p_operator_token: token,
    p_device_id: deviceId,
    p_staff_id: staffId,
  });
  /** The refusal text of a member call, or null when it went through. */
  const refusalOf = (answer: RpcAnswer): string | null => {
    if (isOperatorProofMissing(answer.error, answer.data)) return MEMBER_PROOF_REQUIRED_TEXT;
    return answer.error ? answer.error.message : null;
  };

  const add = async () => {
    if (!client || !storeId || adding) return;
    const digits = phone.replace(/\D/g, '');
    if (digits.length < 10) return setError('휴대폰 번호 10자리 이상 입력하세요.');
    setAdding(true);
    setError(null);
    try {
      const found: RpcAnswer = await proofs.runWithOperatorReauth(
        async (token) => await client.rpc('pos_lookup_member', { p_phone: digits, ...operatorArgs(token) }),
      );
      const lookupRefusal = refusalOf(found);
      if (lookupRefusal) return setError(lookupRefusal);
      const row = (Array.isArray(found.data) ? found.data[0] : found.data) as { user_id?: string | null; name?: string | null } | null;
      if (!row?.user_id) return setError('회원을 찾을 수 없습니다.');
      const userId = row.user_id;
      if (members.some((member) => member.user_id === userId)) return setError('이미 추가된 회원입니다.');
      const granted: RpcAnswer = await proofs.runWithOperatorReauth(
        async (token) => await client.rpc('pos_get_or_grant_wallet', { p_user_id: userId, p_group_id: group.id, ...operatorArgs(token) }),
      );
      const grantRefusal = refusalOf(granted);
      if (grantRefusal) return setError(grantRefusal);
      const grant = (granted.data ?? {}) as { ok?: boolean; error?: string };
      if (!grant.ok) return setError(walletMessage(grant.error));
      setMembers((current) => [...current, { user_id: userId, name: row.name || '(이름 없음)', phone: digits }]);
      setPhone('');
      setPreview(null);
    } catch (caught) {
      setError(errorMessage(caught, '처리 중 오류가 발생했습니다.'));
    } finally {
      setAdding(false);
    }
  };

  // The preview follows the members, the cart and the operator.
  const linesKey = JSON.stringify(lines);
  useEffect(() => {
    let live = true;
    setPreview(null);
    setContributions({});
    if (members.length === 0 || !client || !storeId) return;
    setPreviewing(true);
    void (async () => {
      try {
        const { data, error: callError } = await client.rpc('pos_preview_wallet_redemption', {
          p_group_id: group.id,
          p_user_ids: members.map((member) => member.user_id),
          p_items: lines,
          p_subtotal: subtotal,
          ...operatorArgs(operatorToken),
        });
        if (!live) return;
        if (callError) return setError(callError.message);
        const answer = (data ?? {}) as WalletPreview;
        if (!answer.ok) return setError(walletMessage(answer.error));
        if (!answer.authorization_token) return setError('WALLET_AUTHORIZATION_REQUIRED');
        setError(null);
        const named = (answer.contributions ?? []).map((entry) => {
          const member = members.find((candidate) => candidate.user_id === entry.user_id);
          return { ...entry, user_name: member?.name ?? '', user_phone: member?.phone ?? '' };
        });
        setContributions(Object.fromEntries(named.map((entry) => [entry.user_id, { before: entry.wallet_remaining_before, amount: entry.amount }])));
        setPreview({
          group_id: answer.group_id ?? group.id,
          group_name: answer.group_name ?? group.name,
          total_wallet_available: answer.total_wallet_available ?? 0,
          total_apply: answer.total_apply ?? 0,
          remainder_to_pay: answer.remainder_to_pay ?? 0,
          contributions: named,
          authorization_token: answer.authorization_token,
          ...(answer.authorization_expires_at ? { authorization_expires_at: answer.authorization_expires_at } : {}),
        });
      } catch (caught) {
        if (live) setError(errorMessage(caught, '처리 중 오류가 발생했습니다.'));
      } finally {
        if (live) setPreviewing(false);
      }
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [members, linesKey, subtotal, group.id, storeId, deviceOrderToken, staffId, operatorToken, client]);

  const onKey = (key: string) => {
    if (key === 'C') setPhone('');
    else if (key === '⌫') setPhone((current) => current.slice(0, -1));
    else setPhone((current) => (current + key).slice(0, 11));
  };
  const busy = adding || previewing;

  return (
    <DiscountModal label={group.name} busy={busy} onClose={onClose} wide>
      <div className="order-modal-head">
        <h2>
          {group.icon_image_url ? <img className="group-icon" src={group.icon_image_url} alt="" /> : group.icon_emoji} {group.name}
        </h2>
      </div>
      <p className="order-modal-hint">회원 1인당 일일 {formatWon(group.discount_value)} 자동 부여 · 자정 소멸</p>
      <div className="discount-columns">
        <div className="discount-column">
          <input
            ref={input}
            className="order-modal-input"
            inputMode="numeric"
            placeholder="휴대폰 번호"
            aria-label="휴대폰 번호"
            value={phone}
            onChange={(event) => setPhone(event.target.value.replace(/\D/g, '').slice(0, 11))}
            onKeyDown={(event) => event.key === 'Enter' && void add()}
          />
          <Keypad keys={DIGIT_KEYS} onKey={onKey} />
          <button type="button" className="discount-wide-button" disabled={phone.length < 10 || adding} onClick={() => void add()}>
            + 회원 추가
          </button>
        </div>
        <div className="discount-column">
          <p className="order-modal-strong">적용 회원 ({members.length}명) — 추가 순서대로 소진</p>
          {members.length === 0 ? (
            <p className="order-modal-hint">좌측에서 회원을 추가하세요</p>
          ) : (
            <ul className="discount-members">
              {members.map((member, index) => {
                const share = contributions[member.user_id];
                return (
                  <li key={member.user_id}>
                    <span>
                      {index + 1}. {member.name}
                    </span>
                    <span>{member.phone}</span>
                    {share && (
                      <span>
                        잔액 {formatWon(share.before)} → 차감 {formatWon(share.amount)}
                      </span>
                    )}
                    <button type="button" onClick={() => setMembers((current) => current.filter((entry) => entry.user_id !== member.user_id))}>
                      제거
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
          {preview && (
            <div className="discount-card ok" data-testid="wallet-summary">
              <p>합산 가용: {formatWon(preview.total_wallet_available)}</p>
              <p className="order-modal-strong">할인 적용: -{formatWon(preview.total_apply)}</p>
              {preview.remainder_to_pay > 0 && <p>잔여 결제 필요: {formatWon(preview.remainder_to_pay)} (카드/현금)</p>}
            </div>
          )}
        </div>
      </div>
      {error && <p className="order-modal-warning">{error}</p>}
      <div className="order-modal-actions">
        <button type="button" disabled={busy} onClick={onClose}>
          취소
        </button>
        <button
          type="button"
          className="primary"
          disabled={!preview || preview.total_apply <= 0}
          onClick={() => preview && preview.total_apply > 0 && onApply(preview)}
        >
          적용 →
        </button>
      </div>
    </DiscountModal>
  );
}

export interface B2bGroup {
  id: string;
  name: string;
  description?: string | null;
  auth_method?: string | null;
}

interface GroupPreview {
  ok?: boolean;
  error?: string;
  discount_amount?: number;
  eligible_line_indices?: number[];
  group_name?: string;
  authorization_token?: string;
  daily_limit?: number | null;
  used_today?: number | null;
}

export const asB2bGroup = (group: unknown): B2bGroup | null =>
  isPlainObject(group) && typeof group.id === 'string'
    ? {
        id: group.id,
        name: typeof group.name === 'string' ? group.name : '',
        description: typeof group.description === 'string' ? group.description : null,
        auth_method: typeof group.auth_method === 'string' ? group.auth_method : null,
      }
    : null;

const BARCODE_KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', '0', '⌫'];

export function DiscountGroupDialog({
  client,
  group,
  storeId,
  deviceOrderToken,
  deviceId,
  lines,
  subtotal,
  onApply,
  onClose,
}: {
  client: SupabaseClient | null;
  group: B2bGroup;
  storeId: string | null;
  deviceOrderToken: string | null;
  deviceId: string;
  lines: DiscountDialogLine[];
  subtotal: number;
  onApply(group: Omit<AppliedDiscountGroup, 'basis'>): void;
  onClose(): void;
}) {
  const barcode = group.auth_method === 'barcode';
  const [code, setCode] = useState('');
  const [checking, setChecking] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const [answer, setAnswer] = useState<GroupPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(0);
  const input = useLateFocus<HTMLInputElement>();
  const ok = answer?.ok === true;

  // A pad answer that arrives after the dialog was reopened or switched to another group is dropped.
  useEffect(() => {
    generation.current += 1;
    return () => {
      generation.current += 1;
    };
  }, [group.id]);

  const check = async (given?: string) => {
    if (!storeId || !deviceOrderToken) return;
    const text = (given ?? code).trim();
    if (text === '' || checking) return;
    if (!client) return setError('연결 상태를 확인해 주세요.');
    setChecking(true);
    setError(null);
    try {
      const { data, error: callError } = await client.rpc('terminal_preview_discount_group', {
        p_group_id: group.id,
        p_code: text,
        p_items: lines,
        p_subtotal: subtotal,
        p_store_id: storeId,
        p_device_order_token: deviceOrderToken,
        p_device_id: deviceId,
        p_device_type: 'pos',
      });
      if (callError) return setError(callError.message);
      const preview = (data ?? {}) as GroupPreview;
      setAnswer(preview);
      if (!preview.ok) setError(groupMessage(preview.error));
    } catch (caught) {
      setError(errorMessage(caught, '검증 중 오류가 발생했습니다.'));
    } finally {
      setChecking(false);
    }
  };

  const padInput = async () => {
    if (checking || waiting || ok) return;
    generation.current += 1;
    const mine = generation.current;
    setError(null);
    setWaiting(true);
    try {
      const result = await withIdentifierInputTimeout(
        requestIdentifierInput(barcode ? '번호를 입력해주세요' : '사번을 입력해주세요', 30),
        30,
      );
      if (generation.current !== mine) return;
      if (result.success && result.identifier) {
        const value = cleanGroupCode(result.identifier.trim(), group.auth_method);
        if (value === '') return setError('입력된 값을 읽지 못했습니다.');
        setCode(value);
        setWaiting(false);
        await check(value);
      } else {
        setError(result.message || '단말 입력이 취소되었습니다.');
      }
    } catch (caught) {
      console.error('[POS] discount-group terminal input failed:', caught);
      if (generation.current === mine) {
        setError(
          caught instanceof IdentifierInputTimeoutError
            ? '단말 입력 시간이 초과되었습니다. 다시 시도해주세요.'
            : '단말 입력 요청 실패 (EasyCardK 상태 확인)',
        );
      }
    } finally {
      if (generation.current === mine) setWaiting(false);
    }
  };

  const onKey = (key: string) => {
    if (ok) return;
    if (key === '⌫') setCode((current) => current.slice(0, -1));
    else if (key === 'C') setCode('');
    else setCode((current) => current + (barcode ? key.toUpperCase() : key.replace(/\D/g, '')));
  };
  const again = () => {
    setAnswer(null);
    setCode('');
    setError(null);
    setTimeout(() => input.current?.focus(), 0);
  };
  const apply = () => {
    const discount = Number(answer?.discount_amount ?? 0);
    if (!ok || !(discount > 0) || !answer?.authorization_token) return;
    onApply({
      groupId: group.id,
      code: code.trim(),
      discount,
      label: answer.group_name || group.name,
      authorizationToken: answer.authorization_token,
      eligibleIndices: answer.eligible_line_indices ?? [],
    } as Omit<AppliedDiscountGroup, 'basis'>);
  };
  const description =
    group.description ||
    (barcode ? '바코드를 스캐너로 인식하거나, 직접 입력 후 [확인]을 눌러 주세요.' : '발급받은 번호를 입력 후 [확인]을 눌러 주세요.');

  return (
    <DiscountModal label={group.name} busy={checking} onClose={onClose}>
      <h2>{group.name}</h2>
      <p className="order-modal-hint">{description}</p>
      <input
        ref={input}
        className="order-modal-input discount-code-input"
        placeholder={barcode ? '바코드 입력 또는 스캔' : '번호 입력'}
        aria-label="그룹 할인 코드"
        value={code}
        disabled={ok}
        onChange={(event) => setCode(cleanGroupCode(event.target.value, group.auth_method))}
        onKeyDown={(event) => event.key === 'Enter' && void check()}
      />
      <Keypad keys={barcode ? BARCODE_KEYS : DIGIT_KEYS} onKey={onKey} disabled={ok} />
      {isDesktopShell() && (
        <button type="button" className="discount-wide-button" disabled={checking || waiting || ok} onClick={() => void padInput()}>
          {waiting ? '단말 입력 대기 중…' : barcode ? '📟 단말기로 번호 입력' : '📟 단말기로 사번 입력'}
        </button>
      )}
      {ok && (
        <div className="discount-card ok" data-testid="group-card">
          <p className="order-modal-strong">할인 금액: -{formatWon(answer?.discount_amount ?? 0)}</p>
          {answer?.daily_limit != null && (
            <p>
              오늘 잔여 한도: {formatWon(answer.daily_limit - (answer.used_today ?? 0) - (answer.discount_amount ?? 0))} /{' '}
              {formatWon(answer.daily_limit)}
            </p>
          )}
        </div>
      )}
      {error && <p className="order-modal-warning">{error}</p>}
      <CheckActions
        answered={ok}
        againText="다른 코드"
        onAgain={again}
        canApply
        onApply={apply}
        checking={checking}
        canCheck={code.trim() !== ''}
        onCheck={() => void check()}
        onCancel={onClose}
      />
    </DiscountModal>
  );
}
