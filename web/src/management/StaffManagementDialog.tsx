// The store's staff: every member with role and state; for the owner also a
// new PIN per member, the active switch and the form that adds a member.
import { useState } from 'react';
import { useBusiness } from '../business/BusinessProvider';
import { ManagementDialog } from './ManagementDialog';
import { isStaffPin, managementRoleLabel } from './managementRules';

export function StaffManagementDialog({ canEdit, onClose }: { canEdit: boolean; onClose(): void }) {
  const { staffList, addStaff, changePin, toggleStaffActive } = useBusiness();
  const [message, setMessage] = useState('');
  const [pinFor, setPinFor] = useState<string | null>(null);
  const [newPin, setNewPin] = useState('');
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [pin, setPin] = useState('');
  const [role, setRole] = useState<'cashier' | 'manager'>('cashier');

  const add = async () => {
    if (!name.trim() || !isStaffPin(pin)) {
      setMessage('이름과 PIN(4자리 이상)을 입력하세요');
      return;
    }
    const result = await addStaff(name.trim(), role, pin);
    if (result.success) {
      setAdding(false);
      setName('');
      setPin('');
      setMessage('직원이 추가되었습니다');
    } else {
      setMessage(result.error || '추가 실패');
    }
  };

  const savePin = async (staffId: string) => {
    if (!isStaffPin(newPin)) {
      setMessage('PIN은 4자리 이상이어야 합니다');
      return;
    }
    const result = await changePin(staffId, newPin);
    if (result.success) {
      setPinFor(null);
      setNewPin('');
      setMessage('PIN이 변경되었습니다');
    } else {
      setMessage(result.error || 'PIN 변경 실패');
    }
  };

  // A failed switch only puts the entry back.
  const toggle = (staffId: string) => void toggleStaffActive(staffId).catch(() => undefined);

  return (
    <ManagementDialog
      title="직원 관리"
      width={520}
      bodyHeightPercent={60}
      onClose={onClose}
      footer={
        <button type="button" onClick={onClose}>
          닫기
        </button>
      }
    >
      {message && (
        <p className="staff-message" role="status">
          {message}
        </p>
      )}
      <ul className="staff-list">
        {staffList.map((member) => (
          <li key={member.id} className={member.isActive ? 'staff-entry' : 'staff-entry staff-inactive'}>
            <div className="staff-entry-row">
              <span className="staff-avatar" aria-hidden="true">
                {member.avatar}
              </span>
              <span className="staff-name">{member.name}</span>
              <span className="staff-role">
                {managementRoleLabel(member.role)}
                {!member.isActive && ' (비활성)'}
              </span>
              {canEdit && (
                <span className="staff-actions">
                  <button
                    type="button"
                    onClick={() => {
                      setPinFor(member.id);
                      setNewPin('');
                    }}
                  >
                    PIN 변경
                  </button>
                  <button type="button" onClick={() => toggle(member.id)}>
                    {member.isActive ? '비활성' : '활성'}
                  </button>
                </span>
              )}
            </div>
            {canEdit && pinFor === member.id && (
              <div className="staff-pin-row">
                <input
                  type="password"
                  inputMode="numeric"
                  placeholder="새 PIN"
                  aria-label={`${member.name} 새 PIN`}
                  maxLength={4}
                  value={newPin}
                  onChange={(event) => setNewPin(event.target.value)}
                />
                <button type="button" onClick={() => void savePin(member.id)}>
                  저장
                </button>
                <button type="button" onClick={() => setPinFor(null)}>
                  취소
                </button>
              </div>
            )}
          </li>
        ))}
      </ul>
      {canEdit &&
        (adding ? (
          <div className="staff-add-form">
            <label>
              이름
              <input placeholder="이름" value={name} onChange={(event) => setName(event.target.value)} />
            </label>
            <label>
              PIN
              <input
                type="password"
                inputMode="numeric"
                placeholder="4자리+"
                maxLength={4}
                value={pin}
                onChange={(event) => setPin(event.target.value)}
              />
            </label>
            <label>
              역할
              <select value={role} onChange={(event) => setRole(event.target.value === 'manager' ? 'manager' : 'cashier')}>
                <option value="cashier">캐셔</option>
                <option value="manager">매니저</option>
              </select>
            </label>
            <div className="staff-add-buttons">
              <button type="button" className="management-primary" onClick={() => void add()}>
                추가
              </button>
              <button type="button" onClick={() => setAdding(false)}>
                취소
              </button>
            </div>
          </div>
        ) : (
          <button type="button" className="staff-add-open" onClick={() => setAdding(true)}>
            + 직원 추가
          </button>
        ))}
    </ManagementDialog>
  );
}
