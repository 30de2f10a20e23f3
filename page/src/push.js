// How values pushed by the native side become page state. Pure: each function
// returns the fields to merge into the state, or null when nothing changes.
import { NOTES, PARAMETERS, TAIL_MODES, TEMPO_RANGE, VOICE } from './model.js';
import { clamp, msToPosition } from './derive.js';

// A pushed text that is not a number is ignored rather than stored as NaN.
const number = (value) => {
  const n = Number(value);
  return Number.isNaN(n) ? null : n;
};

// Kept within the parameter's own range.
const clamped = (field, id) => (value) => {
  const n = number(value);
  return n === null ? null : { [field]: clamp(n, PARAMETERS[id].min, PARAMETERS[id].max) };
};

const truthy = (value) => value === true || (typeof value === 'number' && value !== 0 && !Number.isNaN(value)) || (typeof value === 'string' && value !== '');

const timePosition = (field, kind) => (value) => {
  const index = NOTES.findIndex((n) => n.label === value);
  if (index >= 0) return { [field]: index / 6 };
  const ms = number(value);
  return ms === null ? null : { [field]: msToPosition(kind, ms) };
};

const RULES = {
  skin: (value) => ({ skin: value === 'Dark' || value === true ? 'dark' : 'light' }),
  'plate.voicing': (value, state) => {
    const voicing = value === 'PERC' || value === 1 ? 'PERC' : 'VOCAL';
    if (voicing === state.voicing) return null;
    return { voicing, ...VOICE[voicing].tail };
  },
  'plate.predelay': clamped('pre', 'predelay'),
  'plate.decay': clamped('decay', 'decay'),
  'plate.tone': clamped('tone', 'tone'),
  'plate.width': clamped('width', 'width'),
  'plate.mix': clamped('mix', 'mix'),
  'tail.mode': (value) => {
    if (value === 0 || value === 1 || value === 2) return { tail: TAIL_MODES[value] };
    // Any other value is a mode's name; an unknown name would leave the page without a mode.
    return TAIL_MODES.includes(value) ? { tail: value } : null;
  },
  'tail.amount': clamped('amount', 'tailAmount'),
  'tail.hold': timePosition('holdN', 'hold'),
  'tail.release': timePosition('relN', 'release'),
  'tail.sync': (value) => ({ sync: truthy(value) }),
  'sc.source': (value) => ({ sc: value === 'EXT' || value === 1 ? 'EXT' : 'INT' }),
  bpm: (value) => {
    const n = Number(value);
    // Zero, no number, and tempos no host can have (negative, infinite) read as 120.
    return { bpm: n > 0 && Number.isFinite(n) ? n : 120 };
  },
  'help.tooltips': (value) => ({ tooltips: truthy(value) }),
};

export function pushParam(state, bind, value) {
  const rule = Object.prototype.hasOwnProperty.call(RULES, bind) ? RULES[bind] : null;
  return rule ? rule(value, state) : null;
}

export function pushBpm(value) {
  const n = Number(value);
  return { bpm: n === 0 || Number.isNaN(n) ? 120 : clamp(n, TEMPO_RANGE.min, TEMPO_RANGE.max) };
}
