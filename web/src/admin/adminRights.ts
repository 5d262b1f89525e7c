// Who may change what the administrator panel changes for the whole store:
// unpairing the POS and forcing it offline need a logged-in owner or manager.
import { isManagerRole, type Staff } from '../auth/staff';

export const LOGIN_REQUIRED_TEXT = '점주 또는 매니저로 로그인한 뒤 변경할 수 있습니다.';
export const MANAGER_REQUIRED_TEXT = '점주 또는 매니저만 변경할 수 있습니다. 현재 로그인한 직원에게는 권한이 없습니다.';

/** Null when the logged-in member may change the store settings, else the text that says why not. */
export function storeSettingsRefusal(staff: Staff | null): string | null {
  if (!staff) return LOGIN_REQUIRED_TEXT;
  return isManagerRole(staff.role) ? null : MANAGER_REQUIRED_TEXT;
}
