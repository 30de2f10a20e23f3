// Where the tooltip goes for a hovered control. Boxes are window rectangles
// ({ left, top, width, bottom }); the result is in panel coordinates.
import { TIPS } from './model.js';
import { clamp, roundHalfUp } from './derive.js';

const HALF_BOX = 109; // half the 210 px box plus 4 px, so it never touches the panel's edge
const GAP = 8;
const BELOW_ZONE = 120; // controls starting this close to the top get their tip below

// Returns the fields to merge, or null when the tooltip stays as it is.
export function hoverTip(state, key, r, b) {
  if (!state.tooltips || key === null || !TIPS[key]) return state.tipKey === null ? null : { tipKey: null };
  if (key === state.tipKey) return null;
  const below = r.top - b.top < BELOW_ZONE;
  return {
    tipKey: key,
    tipBelow: below,
    tipX: roundHalfUp(clamp(r.left - b.left + r.width / 2, HALF_BOX, b.width - HALF_BOX)),
    tipY: roundHalfUp(below ? r.bottom - b.top + GAP : r.top - b.top - GAP),
  };
}

export const tipShown = (state) => state.tooltips && state.tipKey !== null && Boolean(TIPS[state.tipKey]);
