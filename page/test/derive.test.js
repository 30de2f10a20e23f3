import { describe, expect, it } from 'vitest';
import { DEFAULT_STATE } from '../src/model.js';
import {
  dragValue, knobDefault, knobReport, knobText, noteForPosition, positionSeconds, positionToMs, ramp, segments, timeText, toneText,
} from '../src/derive.js';

const UNLIT = '#4F4F4F';

describe('hold and release times', () => {
  it.each([
    ['holdN', 0, 10], ['holdN', 0.5, 141.421356], ['holdN', 1, 2000], ['relN', 0, 20], ['relN', 0.5, 244.948974], ['relN', 1, 3000],
  ])('a %s position of %d is %d ms', (field, n, ms) => {
    expect(positionToMs(field, n)).toBeCloseTo(ms, 5);
  });

  it.each([
    [0, '1/32'], [1 / 12 - 1e-9, '1/32'], [1 / 12, '1/16'], [0.333, '1/8'], [0.5, '1/8.'], [0.598, '1/4'], [0.667, '1/4'], [0.75, '1/4.'], [1, '1/2'], [-0.3, '1/32'], [1.4, '1/2'],
  ])('position %d selects the note %s, halves rounding upward', (n, label) => {
    expect(noteForPosition(n).label).toBe(label);
  });

  it.each([
    ['holdN', 0.667, false, { centre: '343', unit: 'ms', short: '343 ms' }],
    ['relN', 0.598, false, { centre: '400', unit: 'ms', short: '400 ms' }],
    ['relN', 1, false, { centre: '3.00', unit: 's', short: '3.00 s' }],
    ['holdN', 0.667, true, { centre: '1/4', unit: 'NOTE', short: '\u00BC' }],
    ['relN', 0.333, true, { centre: '1/8', unit: 'NOTE', short: '\u215B' }],
    ['relN', 0.5, true, { centre: '1/8.', unit: 'NOTE', short: '\u215B\u00B7' }],
    ['holdN', 0, true, { centre: '1/32', unit: 'NOTE', short: '1\u204432' }],
  ])('the %s position %d with sync %s reads %j', (field, n, sync, text) => {
    expect(timeText(field, n, sync)).toEqual(text);
  });

  it('decides between ms and s before rounding, so 999.6 ms reads 1000 ms', () => {
    const n = Math.log(999.6 / 20) / Math.log(150);
    expect(timeText('relN', n, false)).toEqual({ centre: '1000', unit: 'ms', short: '1000 ms' });
    const m = Math.log(1204 / 20) / Math.log(150);
    expect(timeText('relN', m, false).centre).toBe('1.20');
  });

  it('synced times follow the tempo, free times do not', () => {
    expect(positionSeconds('holdN', 0.667, true, 120)).toBe(0.5);
    expect(positionSeconds('relN', 1, true, 20)).toBe(6);
    expect(positionSeconds('holdN', 0.667, false, 20)).toBeCloseTo(0.3426, 4);
  });
});

describe('tone text', () => {
  it.each([
    [0, '0', 'VOICING'], [0.3, '0', 'VOICING'], [-0.49, '0', 'VOICING'], [0.5, '+1', 'BRIGHT'], [1.25, '+1', 'BRIGHT'],
    [-0.5, '\u22121', 'DARK'], [-2.5, '\u22123', 'DARK'], [100, '+100', 'BRIGHT'], [-100, '\u2212100', 'DARK'],
  ])('tone %d reads %s %s', (tone, centre, unit) => {
    expect(toneText(tone)).toEqual({ centre, unit });
  });
});

describe('knob texts and reports', () => {
  it.each([
    ['pre', { pre: 24.5 }, '25', 'ms'],
    ['decay', { decay: 2.25 }, '2.3', 's'],
    ['width', { width: 49.5 }, '50', '%'],
    ['mix', { mix: 100 }, '100', '%'],
    ['amount', { amount: 0 }, '0', '%'],
  ])('%s with %j reads %s %s', (field, patch, centre, unit) => {
    expect(knobText(field, { ...DEFAULT_STATE, ...patch })).toEqual({ centre, unit });
  });

  it('continuous knobs report numbers with two decimals, hold and release whole ms or note labels', () => {
    expect(knobReport('decay', { ...DEFAULT_STATE, decay: 1.23456 })).toBe(1.23);
    expect(knobReport('tone', { ...DEFAULT_STATE, tone: -12.345 })).toBe(-12.34);
    expect(knobReport('holdN', DEFAULT_STATE)).toBe(343);
    expect(knobReport('relN', { ...DEFAULT_STATE, relN: 0.333 })).toBe(106);
    expect(knobReport('relN', { ...DEFAULT_STATE, relN: 0.333, sync: true })).toBe('1/8');
  });

  it('RELEASE resets to 0.333 in GATE and to 0.598 otherwise', () => {
    expect(knobDefault('relN', { ...DEFAULT_STATE, tail: 'GATE' })).toBe(0.333);
    expect(knobDefault('relN', { ...DEFAULT_STATE, tail: 'DUCK' })).toBe(0.598);
    expect(knobDefault('relN', { ...DEFAULT_STATE, tail: 'OFF' })).toBe(0.598);
    expect(knobDefault('holdN', DEFAULT_STATE)).toBe(0.667);
  });
});

describe('knob drag', () => {
  it('measures from the press point, so an end is left only when the pointer comes back past it', () => {
    expect(dragValue('pre', 24, 500, 420)).toBe(124);
    expect(dragValue('pre', 24, 500, 320)).toBe(200);
    expect(dragValue('pre', 24, 500, 340)).toBe(200);
    expect(dragValue('pre', 24, 500, 359.2)).toBeCloseTo(200, 9);
    expect(dragValue('pre', 24, 500, 360)).toBe(199);
    expect(dragValue('pre', 24, 500, 700)).toBe(0);
  });

  it('snaps TONE to exactly 0 within 0.6 of the centre', () => {
    expect(dragValue('tone', 0, 300, 299)).toBe(1.25);
    expect(dragValue('tone', 0.5, 300, 300)).toBe(0);
    expect(dragValue('tone', -0.59, 300, 300) === 0).toBe(true);
    expect(dragValue('tone', 0.6, 300, 300)).toBe(0.6);
  });

  it('covers the whole range of a logarithmic knob in 160 px', () => {
    expect(dragValue('decay', 0.2, 200, 40)).toBe(8);
    expect(dragValue('holdN', 0, 200, 120)).toBe(0.5);
  });
});

describe('segment rings', () => {
  const colours = (field, value) => segments(field, value).map((s) => s.colour);

  it('ramps lit segments from #F4C0D1 to #993556', () => {
    expect(ramp(0)).toBe('#F4C0D1');
    expect(ramp(1)).toBe('#993556');
    expect(ramp(0.5)).toBe('#C77B94');
  });

  it('a unipolar knob at its minimum still lights its first segment', () => {
    expect(colours('pre', 0)).toEqual(['#F4C0D1', ...Array(32).fill(UNLIT)]);
  });

  it('a unipolar knob at its maximum lights the whole ramp', () => {
    const ring = colours('mix', 100);
    expect(ring.every((c) => c !== UNLIT)).toBe(true);
    expect(ring[32]).toBe('#993556');
    expect(ring[16]).toBe(ramp(0.5));
  });

  it('lights a unipolar segment up to 5.23° past the pointer angle', () => {
    // pre 100 puts the pointer straight up; segment 16 sits there and 17 is 8.44° past it.
    expect(colours('pre', 100).filter((c) => c !== UNLIT)).toHaveLength(17);
    // 0.62 of a step past segment 16 still lights segment 17.
    const value = 100 + (100 * (8.4375 - 5.23125 + 1e-9)) / 135;
    expect(colours('pre', value).filter((c) => c !== UNLIT)).toHaveLength(18);
  });

  it('TONE at 0 lights only the centre segment, in #ED93B1', () => {
    const ring = colours('tone', 0);
    expect(ring[16]).toBe('#ED93B1');
    expect(ring.filter((c, k) => k !== 16).every((c) => c === UNLIT)).toBe(true);
  });

  it('a TONE near 0 but past 0.1 greys the centre segment and lights no other', () => {
    const ring = colours('tone', 0.3);
    expect(ring[16]).toBe('#727272');
    expect(ring.filter((c, k) => k !== 16).every((c) => c === UNLIT)).toBe(true);
  });

  it('TONE lights from the centre towards its side, coloured by distance from the top', () => {
    const bright = colours('tone', 100);
    expect(bright.slice(0, 16).every((c) => c === UNLIT)).toBe(true);
    expect(bright[16]).toBe('#727272');
    expect(bright.slice(17)).toEqual(Array.from({ length: 16 }, (_, i) => ramp(((i + 1) * 8.4375) / 135)));
    const dark = colours('tone', -50);
    expect(dark.slice(17).every((c) => c === UNLIT)).toBe(true);
    expect(dark.slice(0, 16).filter((c) => c !== UNLIT)).toHaveLength(8);
  });

  it('writes each rotation with one decimal from -135.0 to 135.0', () => {
    const rotations = segments('pre', 0).map((s) => s.rotate);
    expect(rotations[0]).toBe('-135.0');
    expect(rotations[1]).toBe('-126.6');
    expect(rotations[16]).toBe('0.0');
    expect(rotations[32]).toBe('135.0');
  });
});
