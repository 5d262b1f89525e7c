import { createStaff, fetchStaffList, setStaffActive, setStaffPin, type StaffCredentials, type StaffRpc } from './staffOperations';

const CREDENTIALS: StaffCredentials = { storeId: 'store-1', deviceOrderToken: 'device-token', operatorToken: 'op-1', deviceId: 'device-1', staffId: 'staff-1' };
const answering = (data: unknown, error: unknown = null): StaffRpc => vi.fn(async () => ({ data, error }));

it('maps the manage list: the default avatar, active unless said otherwise', async () => {
  const rpc = answering([
    { id: 's1', name: '김도윤', role: 'owner', avatar: '🧑‍💼', is_active: true },
    { id: 's2', name: '최유나', role: 'cashier', avatar: '', is_active: false },
    { id: 's3', name: '한결', role: 'manager', avatar: null },
  ]);
  expect(await fetchStaffList(rpc, CREDENTIALS)).toEqual([
    { id: 's1', name: '김도윤', role: 'owner', avatar: '🧑‍💼', isActive: true },
    { id: 's2', name: '최유나', role: 'cashier', avatar: '👤', isActive: false },
    { id: 's3', name: '한결', role: 'manager', avatar: '👤', isActive: true },
  ]);
  expect(rpc).toHaveBeenCalledWith('get_store_staff_manage_list', {
    p_store_id: 'store-1', p_device_order_token: 'device-token', p_operator_token: 'op-1', p_device_id: 'device-1', p_actor_staff_id: 'staff-1',
  });
});

it.each([
  ['without a session', null, answering([]), 'CURRENT_OPERATOR_SESSION_REQUIRED'],
  ['on a transport error', CREDENTIALS, answering(null, { message: 'OWNER_OR_MANAGER_REQUIRED' }), 'OWNER_OR_MANAGER_REQUIRED'],
  ['on a transport error without a message', CREDENTIALS, answering(null, { code: '500' }), 'STAFF_LIST_FAILED'],
  ['on an answer that is no list', CREDENTIALS, answering({ success: false }), 'STAFF_LIST_FAILED'],
])('fails to load the list %s', async (_, credentials, rpc, message) => {
  await expect(fetchStaffList(rpc, credentials)).rejects.toThrow(message);
});

describe('editing answers', () => {
  it.each([
    ['add without a session', () => createStaff(answering({ success: true }), null, '한결', 'cashier', '1234'), { success: false, error: '현재 관리자 인증이 필요합니다.' }],
    ['add refused in the answer', () => createStaff(answering({ success: false, error: '같은 이름의 직원이 이미 있습니다.' }), CREDENTIALS, '한결', 'cashier', '1234'), { success: false, error: '같은 이름의 직원이 이미 있습니다.' }],
    ['add refused by the database', () => createStaff(answering(null, { message: 'OWNER_REQUIRED' }), CREDENTIALS, '한결', 'cashier', '1234'), { success: false, error: 'OWNER_REQUIRED' }],
    ['add accepted', () => createStaff(answering({ success: true, staff_id: 's9' }), CREDENTIALS, '한결', 'cashier', '1234'), { success: true }],
    ['PIN without a session', () => setStaffPin(answering({ success: true }), null, 's3', '1111'), { success: false, error: '현재 관리자 인증이 필요합니다.' }],
    ['PIN of nobody', () => setStaffPin(answering(null), CREDENTIALS, 's3', '1111'), { success: false, error: '직원을 찾을 수 없습니다.' }],
    ['PIN refused in the answer', () => setStaffPin(answering({ success: false }), CREDENTIALS, 's3', '1111'), { success: false, error: 'PIN 변경 실패' }],
    ['PIN accepted', () => setStaffPin(answering({ success: true }), CREDENTIALS, 's3', '1111'), { success: true }],
  ])('%s', async (_, run, result) => {
    expect(await run()).toEqual(result);
  });

  it.each([
    ['without a session', null, answering({ id: 's3', is_active: false }), 'CURRENT_OPERATOR_SESSION_REQUIRED'],
    ['of nobody', CREDENTIALS, answering(null), 'STAFF_NOT_FOUND'],
    ['refused by the database', CREDENTIALS, answering(null, {}), 'STAFF_UPDATE_FAILED'],
  ])('raises for an active switch %s', async (_, credentials, rpc, message) => {
    await expect(setStaffActive(rpc, credentials, 's3', false)).rejects.toThrow(message);
  });
});
