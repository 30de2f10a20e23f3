// The user's gestures: each changes the state, redraws, then reports in its fixed order.
import { flushSync } from 'react-dom';
import { getState, setState } from './store.js';
import { report } from './bridge.js';
import { BINDS, VOICE } from './model.js';
import { dragValue, knobDefault, knobReport, KNOBS } from './derive.js';

const commit = (patch) => flushSync(() => setState(patch));

export function setKnob(field, value) {
  commit({ [field]: value });
  report(KNOBS[field].bind, knobReport(field, getState()));
}

export const resetKnob = (field) => setKnob(field, knobDefault(field, getState()));

// Follows the pointer from a press on a knob until the next mouse-up anywhere in the window.
export function startKnobDrag(field, y0) {
  const v0 = getState()[field];
  const move = (e) => setKnob(field, dragValue(field, v0, y0, e.clientY));
  const up = () => {
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
}

export function chooseVoicing(voicing) {
  if (voicing === getState().voicing) return;
  const defaults = VOICE[voicing].tail;
  commit({ voicing, ...defaults });
  report(BINDS.voicing, voicing);
  report(BINDS.tail, defaults.tail);
  report(BINDS.sync, defaults.sync);
  if ('amount' in defaults) report(BINDS.amount, defaults.amount);
}

export function chooseTail(mode) {
  commit({ tail: mode });
  report(BINDS.tail, mode);
}

export function toggleSync() {
  commit({ sync: !getState().sync });
  report(BINDS.sync, getState().sync);
}

export function chooseSidechain(sc) {
  commit({ sc });
  report(BINDS.sc, sc);
}

export function toggleSkin() {
  commit({ skin: getState().skin === 'dark' ? 'light' : 'dark' });
  report(BINDS.skin, getState().skin === 'dark' ? 'Dark' : 'Light');
}

export function toggleTooltips() {
  commit({ tooltips: !getState().tooltips });
  report('help.tooltips', getState().tooltips);
}

export const openManual = () => report('help.manual', 1);

export const clickBrand = () => report('brand.click', 1);
