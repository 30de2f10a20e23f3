// The page's only contact with the native side: it installs window.KD and reports
// the user's changes through the hook the native side puts on it.
import { getState, setState } from './store.js';
import { pushBpm, pushParam } from './push.js';

export function installKD() {
  const kd = window.KD || {};
  window.KD = kd;
  kd.setParam = (bind, value) => setState(pushParam(getState(), bind, value));
  kd.setBpm = (bpm) => setState(pushBpm(bpm));
  if (typeof kd.onParam !== 'function') kd.onParam = () => {};
}

// A hook that throws must not undo or interrupt the page's own change.
export function report(bind, value) {
  const kd = window.KD;
  if (!kd || typeof kd.onParam !== 'function') return;
  try {
    kd.onParam(bind, value);
  } catch {
    // dropped on purpose
  }
}
