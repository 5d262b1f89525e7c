// The coupon dialog ("쿠폰 바코드/번호") and the gifticon dialog ("모바일 쿠폰"):
// each checks one code with the service and hands the cashier's choice back.
import { useState } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { AppliedCoupon } from '../ordering/cart';
import type { DiscountDialogLine } from '../ordering/orderSeams';
import { formatWon } from '../rules/money';
import { checkCoupon, checkGifticon, type CouponCheck, type GifticonCheck } from './checks';
import { CheckActions, cleanedInput, DiscountModal, useLateFocus } from './DiscountModal';
import {
  appliedCoupon,
  appliedGifticon,
  cleanCouponCode,
  cleanGifticonNumber,
  gifticonCardLines,
  gifticonStatus,
  type GifticonForCart,
} from './rules';

const NO_CHECK: CouponCheck = { preview: null, source: null, error: null };

export function CouponDialog({
  client,
  storeId,
  lines,
  subtotal,
  onApply,
  onClose,
}: {
  client: SupabaseClient | null;
  storeId: string | null;
  lines: DiscountDialogLine[];
  subtotal: number;
  onApply(coupon: Omit<AppliedCoupon, 'basis'>): void;
  onClose(): void;
}) {
  const [code, setCode] = useState('');
  const [checking, setChecking] = useState(false);
  const [check, setCheck] = useState<CouponCheck>(NO_CHECK);
  const input = useLateFocus<HTMLInputElement>();
  const ok = check.preview?.ok === true;

  const run = async () => {
    if (checking || code.trim() === '') return;
    if (!client || !storeId) return setCheck({ ...NO_CHECK, error: '매장 연결 상태를 확인해 주세요.' });
    setChecking(true);
    setCheck(NO_CHECK);
    try {
      setCheck(await checkCoupon(client, storeId, code, lines, subtotal));
    } finally {
      setChecking(false);
    }
  };
  const again = () => {
    setCheck(NO_CHECK);
    setCode('');
    setTimeout(() => input.current?.focus(), 0);
  };
  const apply = () => {
    const coupon = appliedCoupon(code, check.preview, check.source);
    if (coupon) onApply(coupon);
  };
  const discount = Number(check.preview?.discount_amount ?? 0);

  return (
    <DiscountModal label="쿠폰 바코드/번호" busy={checking} onClose={onClose}>
      <h2>쿠폰 바코드/번호</h2>
      <p className="order-modal-hint">바코드 스캔 또는 직접 입력 후 [확인]을 누르세요. 단발성·1회 사용.</p>
      <input
        ref={input}
        className="order-modal-input discount-code-input"
        placeholder="바코드 입력"
        aria-label="쿠폰 코드"
        value={code}
        disabled={ok || checking}
        {...cleanedInput(setCode, cleanCouponCode)}
        onKeyDown={(event) => event.key === 'Enter' && void run()}
      />
      {ok && discount > 0 && (
        <div className="discount-card ok" data-testid="coupon-card">
          <p className="order-modal-strong">
            {check.source === 'printed' ? check.preview?.offer_title : check.preview?.batch_name}
            {check.source === 'barcode' && ' (구 시스템)'}
          </p>
          <p>적용 메뉴 {check.preview?.eligible_line_indices?.length ?? 0}건</p>
          <p className="discount-card-amount">-{formatWon(discount)}</p>
        </div>
      )}
      {check.error && <p className="order-modal-warning">{check.error}</p>}
      <CheckActions
        answered={ok}
        againText="다른 바코드"
        onAgain={again}
        canApply
        onApply={apply}
        checking={checking}
        canCheck={code.trim() !== ''}
        onCheck={() => void run()}
        onCancel={onClose}
      />
    </DiscountModal>
  );
}

const NO_GIFTICON: GifticonCheck = { number: '', answer: null, mappedMenuId: null, error: null };

export function GifticonDialog({
  client,
  storeId,
  deviceOrderToken,
  onApply,
  onClose,
}: {
  client: SupabaseClient | null;
  storeId: string | null;
  deviceOrderToken: string | null;
  onApply(gifticon: GifticonForCart): void;
  onClose(): void;
}) {
  const [number, setNumber] = useState('');
  const [checking, setChecking] = useState(false);
  const [check, setCheck] = useState<GifticonCheck>(NO_GIFTICON);
  const input = useLateFocus<HTMLInputElement>();
  const vendor = check.answer?.vendor ?? null;
  const answered = Boolean(vendor?.ResultCode);

  const run = async () => {
    if (checking || number === '') return;
    setChecking(true);
    setCheck(NO_GIFTICON);
    try {
      setCheck(await checkGifticon(client, storeId, deviceOrderToken, number));
    } finally {
      setChecking(false);
    }
  };
  const again = () => {
    setCheck(NO_GIFTICON);
    setNumber('');
    setTimeout(() => input.current?.focus(), 0);
  };
  const applied = check.answer ? appliedGifticon(check.number, check.answer, check.mappedMenuId) : null;
  const status = vendor && answered ? gifticonStatus(vendor) : null;

  return (
    <DiscountModal label="모바일 쿠폰" busy={checking} onClose={onClose}>
      <h2>모바일 쿠폰</h2>
      <p className="order-modal-hint">카카오톡 선물하기 등 외부 쿠폰번호 스캔 또는 직접 입력 후 [확인].</p>
      <input
        ref={input}
        className="order-modal-input discount-code-input"
        placeholder="쿠폰번호 입력"
        aria-label="쿠폰번호"
        value={number}
        disabled={answered || checking}
        {...cleanedInput(setNumber, cleanGifticonNumber)}
        onKeyDown={(event) => event.key === 'Enter' && void run()}
      />
      {status && check.answer && (
        <div className={`discount-card ${status.usable ? 'ok' : 'refused'}`} data-testid="gifticon-card">
          <p className="discount-card-status">{status.label}</p>
          {gifticonCardLines(check.answer, check.mappedMenuId).map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      )}
      {check.error && <p className="order-modal-warning">{check.error}</p>}
      <CheckActions
        answered={answered}
        againText="다른 쿠폰"
        onAgain={again}
        canApply={applied !== null}
        onApply={() => applied && onApply(applied)}
        checking={checking}
        canCheck={number !== ''}
        onCheck={() => void run()}
        onCancel={onClose}
      />
    </DiscountModal>
  );
}
