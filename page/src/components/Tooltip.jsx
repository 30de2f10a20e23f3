import { TIPS } from '../model.js';
import { tipShown } from '../tooltip.js';

const BORDER = 1; // the panel's border: tip coordinates count from its outer edge

export default function Tooltip({ state }) {
  if (!tipShown(state)) return null;
  const tip = TIPS[state.tipKey];
  return (
    <div
      className="pl-tip"
      style={{ left: state.tipX - BORDER, top: state.tipY - BORDER, transform: state.tipBelow ? 'translateX(-50%)' : 'translate(-50%, -100%)' }}
    >
      <div className="pl-tip-title">{tip.title}</div>
      <div className="pl-tip-body">{tip.body}</div>
    </div>
  );
}
