import { learnPagerNumber, lookUpPagerNumber, registerPendingPagerSave } from './pagerRegistry';

describe('pager registry', () => {
  it('answers a number only after a pending save of that order has settled, failed saves included', async () => {
    let finish!: () => void;
    const saving = new Promise<void>((resolve) => (finish = resolve));
    registerPendingPagerSave('order-1', saving);
    let answered: number | null | undefined;
    const lookUp = lookUpPagerNumber('order-1').then((number) => (answered = number));
    await Promise.resolve();
    expect(answered).toBeUndefined();
    learnPagerNumber('order-1', 12);
    finish();
    await lookUp;
    expect(answered).toBe(12);

    registerPendingPagerSave('order-2', Promise.reject(new Error('BELL_SAVE_FAILED')));
    await expect(lookUpPagerNumber('order-2')).resolves.toBeNull();
  });
});
