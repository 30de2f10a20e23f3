import { describe, expect, it } from 'vitest';
import { DEFAULT_STATE } from '../src/model.js';
import { hoverTip, tipShown } from '../src/tooltip.js';

const panel = { left: 38, top: 40, width: 1024, bottom: 552 };
const box = (left, top, width, height) => ({ left: panel.left + left, top: panel.top + top, width, bottom: panel.top + top + height });
const on = { ...DEFAULT_STATE, tooltips: true };

describe('tooltip placement', () => {
  it.each([
    ['glass', box(65, 81, 896, 240), { tipBelow: true, tipX: 513, tipY: 329 }],
    ['help.tooltips', box(981, 81, 26, 26), { tipBelow: true, tipX: 915, tipY: 115 }],
    ['help.manual', box(981, 113, 26, 26), { tipBelow: true, tipX: 915, tipY: 147 }],
    ['plate.voicing', box(65, 340, 110, 85), { tipBelow: false, tipX: 120, tipY: 332 }],
    ['sc.source', box(65, 452, 80, 47), { tipBelow: false, tipX: 109, tipY: 444 }],
    ['brand.click', box(10, 20, 40, 24), { tipBelow: true, tipX: 109, tipY: 52 }],
    ['plate.mix', box(490, 466, 100, 48), { tipBelow: false, tipX: 540, tipY: 458 }],
  ])('%s gets its tip at %j', (key, r, where) => {
    expect(hoverTip(on, key, r, panel)).toEqual({ tipKey: key, ...where });
  });

  it('the boundary between below and above lies 120 px under the panel top', () => {
    expect(hoverTip(on, 'bpm', box(200, 119.5, 40, 20), panel).tipBelow).toBe(true);
    expect(hoverTip(on, 'bpm', box(200, 120, 40, 20), panel).tipBelow).toBe(false);
  });

  it('stays where it was placed while the pointer moves within the same control', () => {
    const shown = { ...on, tipKey: 'glass', tipX: 513, tipY: 329, tipBelow: true };
    expect(hoverTip(shown, 'glass', box(0, 300, 10, 10), panel)).toBeNull();
  });

  it('clears the key off the controls, on keys without a tip and while switched off', () => {
    const shown = { ...on, tipKey: 'glass' };
    expect(hoverTip(shown, null, null, panel)).toEqual({ tipKey: null });
    expect(hoverTip(shown, 'nothing', box(0, 0, 1, 1), panel)).toEqual({ tipKey: null });
    expect(hoverTip({ ...shown, tooltips: false }, 'glass', box(0, 0, 1, 1), panel)).toEqual({ tipKey: null });
    expect(hoverTip(on, null, null, panel)).toBeNull();
  });

  it('shows the box only while switched on with a known key', () => {
    expect(tipShown({ ...on, tipKey: 'skin' })).toBe(true);
    expect(tipShown({ ...on, tipKey: 'skin', tooltips: false })).toBe(false);
    expect(tipShown(on)).toBe(false);
  });
});
