import { afterEach, describe, expect, it } from 'vitest';
import { currentReceiptFailure, dismissReceiptFailure, printerFailureReason, reportDrawerFailure, reportReceiptFailure } from './receiptFailures';

const CHECK = '프린터 전원·케이블·용지를 확인해 주세요.';

describe('printerFailureReason', () => {
  it.each([
    ['a printer skipped after a recent failure', '모든 프린터 출력 실패: COM1@57600: 최근 출력 실패로 2초 동안 일시 제외', `프린터가 바로 전 출력에 실패해 이번 출력을 건너뛰었습니다. ${CHECK}`],
    ['a printer that did not finish in time', '모든 프린터 출력 실패: COM1@9600: 출력 작업 제한시간 초과(12000ms)', `프린터가 응답하지 않았습니다. ${CHECK}`],
    ["the interface's own time limit", new Error('PRINT_TIMEOUT'), `프린터가 응답하지 않았습니다. ${CHECK}`],
    ['a write failure', '모든 프린터 출력 실패: COM3@115200: write: Input/output error', CHECK],
    ['no printer configured', '설정된 프린터가 없습니다. 프린터 설정을 확인하세요.', '설정된 프린터가 없습니다. 프린터 설정을 확인하세요.'],
    [
      'no receipt target among several printers',
      '영수증 출력 대상 프린터가 지정되지 않았습니다. 프린터 설정에서 출력할 프린터를 체크하세요.',
      '영수증 출력 대상 프린터가 지정되지 않았습니다. 프린터 설정에서 출력할 프린터를 체크하세요.',
    ],
    ['nothing said', undefined, CHECK],
  ])('%s', (_case, reason, expected) => {
    expect(printerFailureReason(reason)).toBe(expected);
    // No port, baud rate or code reaches the cashier.
    expect(printerFailureReason(reason)).not.toMatch(/COM\d|@\d|[A-Z_]{4,}/);
  });
});

describe('the failure banner', () => {
  afterEach(dismissReceiptFailure);

  it('keeps a receipt failure and a drawer failure side by side until closed', () => {
    reportReceiptFailure('모든 프린터 출력 실패: COM1@57600: 최근 출력 실패로 2초 동안 일시 제외');
    reportDrawerFailure('모든 프린터 출력 실패: COM1@57600: write: broken pipe');
    expect(currentReceiptFailure()).toMatchObject({
      receipt: `영수증이 출력되지 않았습니다. 프린터가 바로 전 출력에 실패해 이번 출력을 건너뛰었습니다. ${CHECK}`,
      drawer: `금전함이 열리지 않았습니다. ${CHECK}`,
    });
    expect(currentReceiptFailure()?.text).toBe(`${currentReceiptFailure()?.receipt} ${currentReceiptFailure()?.drawer}`);
    dismissReceiptFailure();
    expect(currentReceiptFailure()).toBeNull();
    reportDrawerFailure('write: broken pipe');
    expect(currentReceiptFailure()).toMatchObject({ receipt: null, text: `금전함이 열리지 않았습니다. ${CHECK}` });
  });
});
