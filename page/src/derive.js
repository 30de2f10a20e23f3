// Values the panel shows, computed from the page state alone.
import { BINDS, FIELD_PARAMETERS, NOTES, PARAMETERS, TAIL_TIMES, TIME_RANGES, VOICE } from './model.js';

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Nearest whole number, halves going upward (also for negative values).
export const roundHalfUp = (v) => Math.floor(v + 0.5);

// Continuous values are reported with two decimals, as numbers.
export const round2 = (v) => roundHalfUp(v * 100) / 100;

export const fixed = (v, decimals) => (roundHalfUp(v * 10 ** decimals) / 10 ** decimals).toFixed(decimals);

export const MINUS = '\u2212';

//==============================================================================
// Hold and release, named by their state fields ('holdN', 'relN')

export function positionToMs(field, n) {
  const { lo, hi } = TIME_RANGES[field];
  return lo * (hi / lo) ** n;
}

export function msToPosition(field, ms) {
  const { lo, hi } = TIME_RANGES[field];
  return clamp(Math.log(Math.max(ms, lo) / lo) / Math.log(hi / lo), 0, 1);
}

export const noteIndex = (n) => roundHalfUp(clamp(n, 0, 1) * 6);

export const noteForPosition = (n) => NOTES[noteIndex(n)];

// Seconds of a hold or release position: the note at the tempo while synced, else the free time.
export function positionSeconds(field, n, sync, bpm) {
  if (sync) return (noteForPosition(n).beats * 60) / bpm;
  return positionToMs(field, n) / 1000;
}

// Centre text, unit line and the short text of the tail display.
export function timeText(field, n, sync) {
  if (sync) {
    const note = noteForPosition(n);
    return { centre: note.label, unit: 'NOTE', short: note.glyph };
  }
  const ms = positionToMs(field, n);
  if (ms < 1000) {
    const whole = String(roundHalfUp(ms));
    return { centre: whole, unit: 'ms', short: `${whole} ms` };
  }
  const seconds = fixed(ms / 1000, 2);
  return { centre: seconds, unit: 's', short: `${seconds} s` };
}

// What a hold or release knob reports: the note label while synced, else whole milliseconds.
export const timeReport = (field, n, sync) => (sync ? noteForPosition(n).label : roundHalfUp(positionToMs(field, n)));

export function toneText(tone) {
  if (Math.abs(tone) < 0.5) return { centre: '0', unit: 'VOICING' };
  const sign = tone > 0 ? '+' : MINUS;
  return { centre: sign + roundHalfUp(Math.abs(tone)), unit: tone > 0 ? 'BRIGHT' : 'DARK' };
}

//==============================================================================
// Knobs

// The bind name, range and default of a knob that shows its parameter's own value.
const rangeOf = (field) => {
  const { min, max, default: def } = PARAMETERS[FIELD_PARAMETERS[field]];
  return { bind: BINDS[field], min, max, def };
};

// Hold and release knobs move through positions 0 … 1 of their time ranges.
const timeKnob = (field, def) => ({ bind: BINDS[field], min: 0, max: 1, def, time: true });

export const KNOBS = {
  pre: { label: 'PRE-DELAY', ...rangeOf('pre') },
  decay: { label: 'DECAY', ...rangeOf('decay') },
  tone: { label: 'TONE', ...rangeOf('tone'), bipolar: true },
  width: { label: 'WIDTH', ...rangeOf('width') },
  mix: { label: 'MIX', ...rangeOf('mix') },
  amount: { label: 'AMOUNT', ...rangeOf('amount') },
  holdN: { label: 'HOLD', ...timeKnob('holdN', TAIL_TIMES.holdDefault) },
  relN: { label: 'RELEASE', ...timeKnob('relN', TAIL_TIMES.releaseDefault) },
};

export function knobDefault(field, state) {
  if (field === 'relN') return state.tail === 'GATE' ? TAIL_TIMES.gateRelease : TAIL_TIMES.releaseDefault;
  return KNOBS[field].def;
}

// Centre text and unit line of a knob.
export function knobText(field, state) {
  const value = state[field];
  switch (field) {
    case 'pre': return { centre: String(roundHalfUp(value)), unit: 'ms' };
    case 'decay': return { centre: fixed(value, 1), unit: 's' };
    case 'tone': return toneText(value);
    case 'holdN':
    case 'relN': return timeText(field, value, state.sync);
    default: return { centre: String(roundHalfUp(value)), unit: '%' };
  }
}

// The value a knob reports for its field's state value.
export function knobReport(field, state) {
  const k = KNOBS[field];
  if (k.time) return timeReport(field, state[field], state.sync);
  return round2(state[field]);
}

// Value after dragging from the press point: 160 px of travel covers the whole range.
export function dragValue(field, v0, y0, y) {
  const k = KNOBS[field];
  const span = k.max - k.min;
  let v = clamp(v0 + ((y0 - y) / 160) * span, k.min, k.max);
  if (k.bipolar && Math.abs(v) < (0.6 * span) / 200) v = 0;
  return v;
}

//==============================================================================
// Segment rings

const SEGMENTS = 33;
const STEP = 270 / 32;
const EPS = STEP * 0.62;
export const UNLIT = '#4F4F4F';

const hex2 = (v) => Math.round(v).toString(16).toUpperCase().padStart(2, '0');

// Ramp from #F4C0D1 (g = 0) to #993556 (g = 1).
export function ramp(g) {
  return '#' + hex2(0xf4 + (0x99 - 0xf4) * g) + hex2(0xc0 + (0x35 - 0xc0) * g) + hex2(0xd1 + (0x56 - 0xd1) * g);
}

export function segmentAngle(k) {
  return -135 + (270 * k) / 32;
}

// The 33 segments of a knob: angle, rotation text and fill colour.
export function segments(field, value) {
  const k = KNOBS[field];
  const out = [];
  if (k.bipolar) {
    const A = (value / 100) * 135;
    for (let i = 0; i < SEGMENTS; i++) {
      const a = segmentAngle(i);
      const lit = A >= 0 ? -EPS <= a && a <= A + EPS : A - EPS <= a && a <= EPS;
      let colour = lit ? ramp(Math.min(1, Math.abs(a) / 135)) : UNLIT;
      if (i === 16) colour = Math.abs(value) < 0.1 ? '#ED93B1' : '#727272';
      out.push({ angle: a, rotate: a.toFixed(1), colour });
    }
    return out;
  }
  const t = clamp((value - k.min) / (k.max - k.min), 0, 1);
  const A = -135 + 270 * t;
  for (let i = 0; i < SEGMENTS; i++) {
    const a = segmentAngle(i);
    out.push({ angle: a, rotate: a.toFixed(1), colour: a <= A + EPS ? ramp(i / 32) : UNLIT });
  }
  return out;
}

//==============================================================================
// Other texts

export const TAIL_NOTE = (state) => {
  if (state.tail === 'OFF') return 'RUNS FREE';
  if (state.tail === 'GATE') return 'HOLD \u2192 HARD CUT';
  return state.sc === 'EXT' ? 'DETECTOR \u00B7 EXT SC' : 'DETECTOR \u00B7 DRY IN';
};

export const tailKnobs = (state) => (state.tail === 'GATE' ? ['holdN', 'relN'] : ['amount', 'relN']);

export const bpmText = (state) => String(roundHalfUp(state.bpm));

export const skinText = (state) => (state.skin === 'dark' ? 'DARK' : 'LIGHT');

export const preFloor = (voicing) => VOICE[voicing].preFloor;
