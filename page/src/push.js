// How values pushed by the native side become page state. Pure: each function
// returns the fields to merge into the state, or null when nothing changes.
import { BINDS, FIELD_PARAMETERS, NOTES, PARAMETERS, TAIL_MODES, TEMPO_RANGE, VOICE } from './model.js';
import { clamp, msToPosition } from './derive.js';

// A pushed text that is not a number is ignored rather than stored as NaN.
const number = (value) => {
  const n = Number(value);
  return Number.isNaN(n) ? null : n;
};

// Kept within the range of the field's parameter.
const clamped = (field) => (value) => {
  const n = number(value);
  const { min, max } = PARAMETERS[FIELD_PARAMETERS[field]];
  return n === null ? null : { [field]: clamp(n, min, max) };
};

const truthy = (value) => value === true || (typeof value === 'number' && value !== 0 && !Number.isNaN(value)) || (typeof value === 'string' && value !== '');

const timePosition = (field) => (value) => {
  const index = NOTES.findIndex((n) => n.label === value);
  if (index >= 0) return { [field]: index / 6 };
  const ms = number(value);
  return ms === null ? null : { [field]: msToPosition(field, ms) };
};

const RULES = {
  [BINDS.skin]: (value) => ({ skin: value === 'Dark' || value === true ? 'dark' : 'light' }),
  [BINDS.voicing]: (value, state) => {
    const voicing = value === 'PERC' || value === 1 ? 'PERC' : 'VOCAL';
    if (voicing === state.voicing) return null;
    return { voicing, ...VOICE[voicing].tail };
  },
  [BINDS.pre]: clamped('pre'),
  [BINDS.decay]: clamped('decay'),
  [BINDS.tone]: clamped('tone'),
  [BINDS.width]: clamped('width'),
  [BINDS.mix]: clamped('mix'),
  [BINDS.tail]: (value) => {
    if (value === 0 || value === 1 || value === 2) return { tail: TAIL_MODES[value] };
    // Any other value is a mode's name; an unknown name would leave the page without a mode.
    return TAIL_MODES.includes(value) ? { tail: value } : null;
  },
  [BINDS.amount]: clamped('amount'),
  [BINDS.holdN]: timePosition('holdN'),
  [BINDS.relN]: timePosition('relN'),
  [BINDS.sync]: (value) => ({ sync: truthy(value) }),
  [BINDS.sc]: (value) => ({ sc: value === 'EXT' || value === 1 ? 'EXT' : 'INT' }),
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
