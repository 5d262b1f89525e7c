// "🎁 스탬프 보상 쿠폰 사용": finds a member's stamp reward coupons by phone
// number (typed or entered on the card terminal) or takes one by its code,
// and applies them to the cart. Coupons are only attached here; the order
// that carries their ids uses them up.
import { useState } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { requestIdentifierInput } from '../native/terminal';
import type { CartState, StampCoupon } from '../ordering/cart';
import { formatWon } from '../rules/money';
import { phoneQuery } from '../customers/customerRules';
import { cleanedInput, DIGIT_KEYS, DiscountModal, Keypad } from './DiscountModal';
import type { MemberProofs } from './GroupDialogs';
import {
  byExpiry,
  cleanCouponCode,
  couponValueLabel,
  dialogCoupon,
  expiryLabel,
  isStampCouponCode,
  phoneDisplay,
  stampCouponRefusal,
  type DialogStampCoupon,
  type StampPolicy,
} from './rules';

interface Member {
  userId: string;
  name: string;
  phone: string;
  stampCount: number;
  stampTarget: number;
  coupons: DialogStampCoupon[];
}

/** A member of a last-four search: the phone comes masked, the member id picks the member. */
interface Candidate {
  user_id?: string;
  name: string;
  phone: string;
}

const errorMessage = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);
const PHONE_QUERY_TEXT = '휴대폰 전체 번호 또는 뒤 4자리를 입력해주세요.';

export function StampCouponDialog({
  client,
  cart,
  policy,
  discount,
  proofs,
  apply,
  remove,
  removeAll,
  onClose,
  now = Date.now,
}: {
  client: SupabaseClient | null;
  cart: CartState;
  policy: StampPolicy;
  discount: number;
  proofs: MemberProofs;
  apply(coupon: StampCoupon): void;
  remove(userCouponId: string): void;
  removeAll(): void;
  onClose(): void;
  now?: () => number;
}) {
  const [digits, setDigits] = useState('');
  const [member, setMember] = useState<Member | null>(null);
  const [candidates, setCandidates] = useState<{ query: string; list: Candidate[] } | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [looking, setLooking] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const [code, setCode] = useState('');
  const [codeChecking, setCodeChecking] = useState(false);
  const busy = looking || waiting || codeChecking;
  const { storeId } = proofs;
  const applied = cart.stampCoupons;

  const clearResults = () => {
    setMember(null);
    setCandidates(null);
    setMessage(null);
  };

  const lookup = async (entry: string, memberId?: string) => {
    // The member panel's phone query: a full number, the last four, or "010" and the last four.
    const phone = phoneQuery(entry);
    if (!phone) return setMessage(PHONE_QUERY_TEXT);
    const query = phone.digits;
    if (!storeId) return setMessage('매장 정보가 없습니다.');
    if (!client) return setMessage('DB 연결이 없습니다.');
    setLooking(true);
    clearResults();
    try {
      // The current operator token as it is: this lookup does not prompt for a PIN.
      const { data, error } = (await client.rpc('pos_secure_list_stamp_reward_coupons', {
        p_phone: query,
        p_store_id: storeId,
        p_device_order_token: proofs.deviceOrderToken,
        p_operator_token: proofs.operatorToken,
        p_device_id: proofs.deviceId,
        p_staff_id: proofs.staffId,
        ...(memberId ? { p_user_id: memberId } : {}),
      })) as { data: Record<string, unknown> | null; error: { message?: string } | null };
      if (error) return setMessage(error.message || '회원 조회 실패');
      const answer = data ?? {};
      if (!answer.found) {
        const members = Array.isArray(answer.members) ? (answer.members as Candidate[]) : [];
        if (answer.error === 'MULTIPLE_MEMBERS' && members.length > 0) return setCandidates({ query, list: members });
        if (answer.error === 'INVALID_PHONE') return setMessage(PHONE_QUERY_TEXT);
        return setMessage(phone.kind === 'last4' ? '뒤 4자리와 일치하는 회원이 없습니다.' : '등록된 회원이 아닙니다.');
      }
      const userId = String(answer.user_id ?? '');
      const rows = Array.isArray(answer.coupons) ? answer.coupons : [];
      setMember({
        userId,
        name: String(answer.name ?? ''),
        phone: String(answer.phone || query),
        stampCount: Number(answer.stamp_count) || 0,
        stampTarget: Number(answer.stamp_target) || 10,
        coupons: byExpiry(rows.map((row) => dialogCoupon(row, userId)).filter((row): row is DialogStampCoupon => row !== null)),
      });
    } catch (caught) {
      setMessage(errorMessage(caught, '회원 조회 중 오류'));
    } finally {
      setLooking(false);
    }
  };

  const terminalInput = async () => {
    if (busy) return;
    setWaiting(true);
    try {
      const result = await requestIdentifierInput('스탬프 쿠폰 고객 전화번호를 입력해주세요', null);
      if (!result.success || !result.identifier) return setMessage(result.message || '단말 입력이 취소되었습니다.');
      const entered = result.identifier.replace(/\D/g, '').slice(0, 11);
      if (![4, 10, 11].includes(entered.length)) return setMessage('단말기에서 휴대폰 전체 번호 또는 뒤 4자리를 입력해주세요.');
      setDigits(entered);
      setWaiting(false);
      await lookup(entered);
    } catch (caught) {
      setMessage(errorMessage(caught, '단말 번호 입력 요청에 실패했습니다.'));
    } finally {
      setWaiting(false);
    }
  };

  const toggle = (coupon: DialogStampCoupon) => {
    if (applied.some((entry) => entry.userCouponId === coupon.userCouponId)) return remove(coupon.userCouponId);
    tryApply(coupon);
  };
  const tryApply = (coupon: StampCoupon) => {
    const refusal = stampCouponRefusal(cart, coupon, policy);
    if (refusal) {
      setMessage(refusal);
      return false;
    }
    setMessage(null);
    apply(coupon);
    return true;
  };

  const applyCode = async () => {
    const cleaned = code.trim().replace(/-/g, '');
    if (codeChecking) return;
    if (!isStampCouponCode(cleaned)) return setMessage('쿠폰 코드를 정확히 입력해주세요.');
    if (!storeId) return setMessage('매장 정보가 없습니다.');
    if (!client) return setMessage('DB 연결이 없습니다.');
    setCodeChecking(true);
    try {
      const { data, error } = await client.rpc('validate_stamp_reward_coupon', { p_code: cleaned, p_store_id: storeId });
      const answer = (data ?? {}) as Record<string, unknown>;
      if (error || !answer.success) return setMessage((error?.message || (answer.message as string)) || '쿠폰 처리 실패');
      if (answer.is_stamp_reward === false) return setMessage('스탬프 보상 쿠폰이 아닙니다. 모바일쿠폰을 이용하세요.');
      const id = String(answer.user_coupon_id ?? '');
      if (applied.some((entry) => entry.userCouponId === id)) return setMessage('이미 이번 주문에 적용된 쿠폰입니다.');
      const accepted = tryApply({
        userCouponId: id,
        ownerUserId: typeof answer.user_id === 'string' ? answer.user_id : '',
        couponName: typeof answer.coupon_name === 'string' && answer.coupon_name ? answer.coupon_name : '스탬프 보상 쿠폰',
        discountType: typeof answer.discount_type === 'string' ? answer.discount_type : 'fixed',
        discountValue: Number(answer.discount_value) || 0,
      });
      if (accepted) setCode('');
    } catch (caught) {
      setMessage(errorMessage(caught, '쿠폰 처리 중 오류'));
    } finally {
      setCodeChecking(false);
    }
  };

  const onKey = (key: string) => {
    clearResults();
    if (key === 'C') setDigits('');
    else if (key === '⌫') setDigits((current) => current.slice(0, -1));
    else setDigits((current) => (current + key).slice(0, 11));
  };

  return (
    <DiscountModal label="🎁 스탬프 보상 쿠폰 사용" onClose={onClose} wide>
      <h2>🎁 스탬프 보상 쿠폰 사용</h2>
      <div className="discount-columns">
        <div className="discount-column">
          <p className="order-modal-strong">전화번호로 조회</p>
          <p className={`stamp-phone${digits ? '' : ' placeholder'}`} data-testid="stamp-phone">
            {digits ? phoneDisplay(digits) : '010-0000-0000'}
          </p>
          <button type="button" className="discount-wide-button" disabled={busy} onClick={() => void terminalInput()}>
            {waiting ? '단말 입력 대기 중…' : '단말기에서 번호 입력'}
          </button>
          <Keypad keys={DIGIT_KEYS} onKey={onKey} />
          <button type="button" className="discount-wide-button primary" disabled={looking} onClick={() => void lookup(digits)}>
            {looking ? '조회 중...' : '조회'}
          </button>
          {message && (
            <p className="order-modal-warning" role="alert">
              {message}
            </p>
          )}
          <p className="order-modal-strong">또는 바코드 / 쿠폰 코드로</p>
          <div className="stamp-code-row">
            <input
              className="order-modal-input discount-code-input"
              placeholder="바코드 스캔 또는 쿠폰 코드 입력"
              aria-label="스탬프 쿠폰 코드"
              value={code}
              {...cleanedInput(setCode, cleanCouponCode)}
              onKeyDown={(event) => event.key === 'Enter' && void applyCode()}
            />
            <button type="button" disabled={codeChecking} onClick={() => void applyCode()}>
              {codeChecking ? '처리 중...' : '코드로 적용'}
            </button>
          </div>
        </div>
        <div className="discount-column">
          {candidates ? (
            <>
              <p className="order-modal-strong">
                “{candidates.query}” 검색 결과 ({candidates.list.length}명)
              </p>
              <p className="order-modal-hint">쿠폰을 조회할 회원을 선택하세요.</p>
              {candidates.list.map((candidate) => (
                <button
                  key={candidate.user_id ?? candidate.phone}
                  type="button"
                  className="discount-wide-button"
                  onClick={() => {
                    if (candidate.user_id) return void lookup(candidates.query, candidate.user_id);
                    const full = candidate.phone.replace(/\D/g, '');
                    setDigits(full);
                    void lookup(full);
                  }}
                >
                  {candidate.name} · {candidate.phone.includes('*') ? candidate.phone : phoneDisplay(candidate.phone.replace(/\D/g, ''))}
                </button>
              ))}
            </>
          ) : member ? (
            <MemberCoupons member={member} applied={applied} onToggle={toggle} now={now()} />
          ) : (
            <div className="order-modal-hint stamp-empty">
              <p>
                📱 휴대폰 전체 번호 또는 뒤 4자리를 입력한 뒤 <b>조회</b> 버튼을 누르면
              </p>
              <p>회원 스탬프와 보상 쿠폰이</p>
              <p>여기에 표시됩니다.</p>
            </div>
          )}
        </div>
      </div>
      <div className="order-modal-actions">
        <span className="stamp-footer" data-testid="stamp-footer">
          {applied.length > 0 ? `적용 ${applied.length}장 · -${formatWon(discount)}` : '선택된 쿠폰 없음'}
        </span>
        {applied.length > 0 && (
          <button type="button" disabled={busy} onClick={removeAll}>
            전체 해제
          </button>
        )}
        <button type="button" className="primary" disabled={busy} onClick={onClose}>
          {applied.length > 0 ? '적용 완료' : '닫기'}
        </button>
      </div>
    </DiscountModal>
  );
}

function MemberCoupons({
  member,
  applied,
  onToggle,
  now,
}: {
  member: Member;
  applied: StampCoupon[];
  onToggle(coupon: DialogStampCoupon): void;
  now: number;
}) {
  return (
    <>
      <p className="order-modal-strong">{member.name}</p>
      <p>
        현재 스탬프 적립 현황 {member.stampCount}/{member.stampTarget}개
      </p>
      <p className="order-modal-hint">사용 가능한 보상 쿠폰 {member.coupons.length}장 · 여러 장 선택 가능</p>
      {member.coupons.length === 0 ? (
        <>
          <p>사용 가능한 스탬프 보상 쿠폰이 없습니다.</p>
          {member.stampCount < member.stampTarget && <p>스탬프 {member.stampTarget - member.stampCount}개 더 모으면 발급됩니다.</p>}
        </>
      ) : (
        <ul className="stamp-coupons">
          {member.coupons.map((coupon) => {
            const on = applied.some((entry) => entry.userCouponId === coupon.userCouponId);
            const expiry = coupon.expiresAt ? expiryLabel(coupon.expiresAt, now) : null;
            return (
              <li key={coupon.userCouponId}>
                <button type="button" className={`stamp-coupon${on ? ' on' : ''}`} aria-pressed={on} onClick={() => onToggle(coupon)}>
                  <span className="stamp-check">{on ? '✓' : ''}</span>
                  <span className="stamp-name">{coupon.couponName}</span>
                  {expiry && <span className={`stamp-expiry${expiry.urgent ? ' urgent' : ''}`}>{expiry.text}</span>}
                  <span className="stamp-value">{couponValueLabel(coupon)}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <p className="order-modal-hint">원하는 쿠폰을 모두 선택하세요(다시 누르면 해제). 결제 완료 시점에 사용 처리됩니다.</p>
    </>
  );
}
