// Simple-pay brands, the payment dialogs' shared texts and waits.

export interface SimplePayBrand {
  key: string;
  name: string;
  icon: string;
  picture: string | null;
  /** Paid by a tap on the terminal, without a barcode scan. */
  tap: boolean;
}

export const SIMPLE_PAY_BRANDS: readonly SimplePayBrand[] = [
  { key: 'kakaopay', name: '카카오페이', icon: '💛', picture: '/pay-icons/kakaopay.png', tap: false },
  { key: 'naverpay', name: '네이버페이', icon: '💚', picture: '/pay-icons/naverpay.svg', tap: false },
  { key: 'appcard', name: '카드사 앱', icon: '💳', picture: null, tap: false },
  { key: 'applepay', name: '애플페이', icon: '🍎', picture: '/pay-icons/applepay.svg', tap: true },
  { key: 'samsungpay', name: '삼성페이', icon: '📱', picture: null, tap: true },
  { key: 'payco', name: '페이코', icon: '🅿️', picture: '/pay-icons/payco.svg', tap: false },
  { key: 'wechatpay', name: '위챗페이', icon: '💬', picture: null, tap: false },
];

/** The brands offered to this store: WeChat Pay only where the store has it switched on. */
export function offeredSimplePayBrands(wechatPayEnabled: boolean): SimplePayBrand[] {
  return SIMPLE_PAY_BRANDS.filter((brand) => brand.key !== 'wechatpay' || wechatPayEnabled);
}

export const PAYMENT_NOT_COMPLETED = '결제가 완료되지 않았습니다. 다시 결제해 주세요.';
export const PAYMENT_NOT_COMPLETED_RETURN_CASH = '결제가 완료되지 않았습니다. 받은 현금을 돌려드린 뒤 다시 결제해 주세요.';
export const ORDER_SAVE_UNCONFIRMED = '주문 저장을 확인하지 못했습니다. 주문 목록에 없을 때만 다시 결제해 주세요.';
export const SIMPLE_PAY_RESULT_UNCONFIRMED =
  '간편결제 처리 결과를 확인하지 못했습니다. 오류는 로그에 기록했습니다. 취소를 눌러 다른 결제수단으로 계속 진행해 주세요.';

/** How long the payment dialog waits for the automatic compensation before it lets go. */
export const AUTO_COMPENSATION_WAIT_MS = 25_000;
