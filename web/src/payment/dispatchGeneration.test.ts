import { describe, expect, it } from 'vitest';
import { createDispatchGenerations, type DispatchGenerations } from './dispatchGeneration';

describe('which terminal request the dialog still waits for', () => {
  it.each<[string, (generations: DispatchGenerations) => void, boolean]>([
    ['nothing happened since the request started', () => undefined, true],
    ['the dialog was cancelled, closed or reopened', (g) => g.newSession(), false],
    ['its order was made', (g) => g.finishDispatch(), false],
    ['a later request started', (g) => void g.startDispatch(), false],
  ])('%s', (_name, meanwhile, current) => {
    const generations = createDispatchGenerations();
    const dispatch = generations.startDispatch();
    meanwhile(generations);
    expect(generations.isDispatchCurrent(dispatch)).toBe(current);
  });

});
