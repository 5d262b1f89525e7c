// What the administration page shows and allows: its eight functions with the
// roles that may open them, role labels, the header's day line, today's
// payment ratio, and the staff dialog's PIN rule.
import { isManagerRole, mayRefund, type Staff } from '../auth/staff';
import { kstClock } from '../rules/kstDates';

export type ManagementFunctionKey =
  | 'refund'
  | 'salesReport'
  | 'productManage'
  | 'staffManage'
  | 'stampHistory'
  | 'prepaidHistory'
  | 'manualSales'
  | 'settings';

export interface ManagementFunction {
  key: ManagementFunctionKey;
  icon: string;
  label: string;
  description: string;
  /** Who may open it: everyone, owners and managers, or whoever may refund. */
  access: 'everyone' | 'managers' | 'refund';
}

/** The grid, in its order. */
export const MANAGEMENT_FUNCTIONS: readonly ManagementFunction[] = [
  { key: 'refund', icon: '💰', label: '환불 처리', description: '주문 환불을 처리합니다', access: 'refund' },
  { key: 'salesReport', icon: '📈', label: '매출 리포트', description: '일별/월별 매출·영수증·엑셀', access: 'managers' },
  { key: 'productManage', icon: '🍽', label: '상품 관리', description: '품절 설정, 가격을 변경합니다', access: 'managers' },
  { key: 'staffManage', icon: '👥', label: '직원 관리', description: '직원 추가/PIN 변경', access: 'managers' },
  { key: 'stampHistory', icon: '🏷️', label: '스탬프 적립 내역', description: '회원 스탬프 적립/차감 이력을 봅니다', access: 'everyone' },
  { key: 'prepaidHistory', icon: '🏪', label: '매장 선결제 내역', description: '충전/사용/조정 거래 이력을 봅니다', access: 'everyone' },
  { key: 'manualSales', icon: '🧾', label: '수기 매출 등록', description: '계좌이체 등 포스 외 결제 매출을 기록합니다', access: 'managers' },
  { key: 'settings', icon: '⚙️', label: '설정', description: 'POS 설정을 변경합니다', access: 'managers' },
];

export const NO_PERMISSION_TEXT = '권한 없음';

/** Parts reserved to the owner (today's figures, staff editing). */
export function isOwner(role: string | undefined): boolean {
  return role === 'owner';
}

/** Whether the member may open the function. */
export function mayOpenFunction(staff: Pick<Staff, 'role' | 'permissions'> | null | undefined, fn: ManagementFunction): boolean {
  if (fn.access === 'refund') return mayRefund(staff);
  return fn.access === 'everyone' || isManagerRole(staff?.role);
}

const ROLE_LABELS: Record<string, string> = { owner: '점주', manager: '매니저', cashier: '캐셔' };

/** The role as the administration page names it; another role unchanged. */
export function managementRoleLabel(role: string): string {
  return ROLE_LABELS[role] ?? role;
}

/** "시작: 09:00 / 마감: 21:30", each part only when its time is known (Korea time). */
export function dayTimesText(openedAt: string | null, closedAt: string | null): string {
  const clock = (iso: string | null) => {
    const ms = iso ? Date.parse(iso) : NaN;
    return Number.isNaN(ms) ? null : kstClock(ms);
  };
  const opened = clock(openedAt);
  const closed = clock(closedAt);
  return `${opened ? `시작: ${opened}` : ''}${closed ? ` / 마감: ${closed}` : ''}`;
}

/** "60% / 40%": the cash and card shares of the net sales in whole percent, both 0% without sales. */
export function paymentRatioText(totalSales: number, cashSales: number, cardSales: number): string {
  const share = (amount: number) => (totalSales > 0 ? Math.round((amount / totalSales) * 100) : 0);
  return `${share(cashSales)}% / ${share(cardSales)}%`;
}

/** A PIN as the staff dialog accepts it: exactly four digits. */
export function isStaffPin(pin: string): boolean {
  return /^\d{4}$/.test(pin);
}
