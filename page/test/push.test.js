import { describe, expect, it } from 'vitest';
import { DEFAULT_STATE } from '../src/model.js';
import { pushBpm, pushParam } from '../src/push.js';

const after = (bind, value, state = DEFAULT_STATE) => ({ ...state, ...pushParam(state, bind, value) });

describe('values pushed by the native side', () => {
  it.each([
    ['plate.predelay', 250, 'pre', 200],
    ['plate.predelay', -5, 'pre', 0],
    ['plate.predelay', '37.50', 'pre', 37.5],
    ['plate.decay', 0.1, 'decay', 0.2],
    ['plate.decay', 9, 'decay', 8],
    ['plate.tone', -150, 'tone', -100],
    ['plate.tone', -50, 'tone', -50],
    ['plate.width', 101, 'width', 100],
    ['plate.mix', 37.5, 'mix', 37.5],
    ['tail.amount', -1, 'amount', 0],
    ['tail.mode', 0, 'tail', 'OFF'],
    ['tail.mode', 2, 'tail', 'GATE'],
    ['tail.mode', 'GATE', 'tail', 'GATE'],
    ['tail.hold', '1/4', 'holdN', 4 / 6],
    ['tail.hold', '1/32', 'holdN', 0],
    ['tail.hold', 2000, 'holdN', 1],
    ['tail.hold', 5, 'holdN', 0],
    ['tail.release', 5, 'relN', 0],
    ['tail.release', 5000, 'relN', 1],
    ['tail.release', '1/8.', 'relN', 3 / 6],
    ['sc.source', 'EXT', 'sc', 'EXT'],
    ['sc.source', 1, 'sc', 'EXT'],
    ['sc.source', 'ext', 'sc', 'INT'],
    ['skin', 'Dark', 'skin', 'dark'],
    ['skin', true, 'skin', 'dark'],
    ['skin', 'Light', 'skin', 'light'],
    ['skin', 'dark', 'skin', 'light'],
    ['bpm', 1000, 'bpm', 1000],
    ['bpm', 0, 'bpm', 120],
    ['bpm', 'abc', 'bpm', 120],
  ])('setParam(%j, %j) sets %s to %j', (bind, value, field, expected) => {
    const got = after(bind, value)[field];
    if (typeof expected === 'number') expect(got).toBeCloseTo(expected, 12);
    else expect(got).toBe(expected);
  });

  it('reads a millisecond hold or release on its logarithmic scale', () => {
    expect(after('tail.hold', 342.5997314453125).holdN).toBeCloseTo(0.667, 6);
    expect(after('tail.release', 400.2511291503906).relN).toBeCloseTo(0.598, 6);
    expect(after('tail.hold', '141.42').holdN).toBeCloseTo(0.5, 4);
  });

  it.each([
    [true, true], [false, false], [1, true], [2, true], [0, false], ['x', true], ['', false], [null, false], [undefined, false],
  ])('switches tail.sync and help.tooltips on exactly for true, non-zero numbers and non-empty texts (%j)', (value, on) => {
    expect(after('tail.sync', value).sync).toBe(on);
    expect(after('help.tooltips', value).tooltips).toBe(on);
  });

  it('switching to PERC takes its tail defaults and keeps the amount', () => {
    const s = after('plate.voicing', 1, { ...DEFAULT_STATE, amount: 30 });
    expect(s).toMatchObject({ voicing: 'PERC', tail: 'GATE', holdN: 0.667, relN: 0.333, sync: true, amount: 30 });
  });

  it('switching to VOCAL takes its tail defaults and keeps the hold position', () => {
    const perc = { ...DEFAULT_STATE, voicing: 'PERC', tail: 'GATE', holdN: 0.2, relN: 0.333, sync: true, amount: 10 };
    expect(after('plate.voicing', 'VOCAL', perc)).toMatchObject({ voicing: 'VOCAL', tail: 'DUCK', amount: 50, relN: 0.598, sync: false, holdN: 0.2 });
    expect(after('plate.voicing', 'perc', perc).voicing).toBe('VOCAL');
  });

  it('pushing the voicing already shown leaves the tail settings untouched', () => {
    const perc = { ...DEFAULT_STATE, voicing: 'PERC', tail: 'OFF', relN: 0.9, sync: false };
    expect(pushParam(perc, 'plate.voicing', 'PERC')).toBeNull();
    expect(pushParam(DEFAULT_STATE, 'plate.voicing', 0)).toBeNull();
  });

  it('ignores unknown binds, action binds and values that are not numbers', () => {
    for (const bind of ['help.manual', 'brand.click', 'glass', '', 'toString', '__proto__', 'plate.Decay']) {
      expect(pushParam(DEFAULT_STATE, bind, 1)).toBeNull();
    }
    expect(pushParam(DEFAULT_STATE, 'plate.decay', 'long')).toBeNull();
    expect(pushParam(DEFAULT_STATE, 'tail.hold', '1/3x')).toBeNull();
    expect(pushParam(DEFAULT_STATE, 'tail.mode', 'LOUD')).toBeNull();
    expect(pushParam(DEFAULT_STATE, 'tail.mode', 7)).toBeNull();
  });

  it('reads tempos no host can report on the bpm bind as 120', () => {
    expect(after('bpm', -60).bpm).toBe(120);
    expect(after('bpm', Infinity).bpm).toBe(120);
  });
});

describe('the host tempo', () => {
  it.each([
    [0, 120], ['abc', 120], [undefined, 120], [null, 120], [10, 20], [1000, 400], [128.5, 128.5], ['96.00', 96], [Infinity, 400],
  ])('setBpm(%j) stores %j', (value, bpm) => {
    expect(pushBpm(value)).toEqual({ bpm });
  });
});
