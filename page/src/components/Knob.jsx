import { KNOBS, knobText, segments } from '../derive.js';
import { resetKnob, startKnobDrag } from '../actions.js';

export function KnobGraphic({ field, state, size }) {
  const { centre } = knobText(field, state);
  const onMouseDown = (e) => {
    e.preventDefault();
    startKnobDrag(field, e.clientY);
  };
  return (
    <div className="knob" style={{ width: size, height: size }}>
      <svg viewBox="0 0 120 120" width={size} height={size} onMouseDown={onMouseDown} onDoubleClick={() => resetKnob(field)}>
        <circle cx="60" cy="60" r="52" fill="url(#plGlassDisc)" />
        <circle cx="60" cy="60" r="42" fill="url(#plWell)" />
        <circle cx="60" cy="60" r="37.5" fill="none" stroke="url(#plBevel)" strokeWidth="3" />
        <circle cx="60" cy="60" r="36" fill="url(#plCap)" />
        <circle cx="60" cy="60" r="52" fill="none" stroke="#000" strokeOpacity="0.7" strokeWidth="2" />
        {segments(field, state[field]).map((seg) => (
          <rect key={seg.rotate} className="seg" x="58.7" y="8" width="2.6" height="10" rx="2" transform={`rotate(${seg.rotate} 60 60)`} fill={seg.colour} />
        ))}
      </svg>
      <div className="knob-value">{centre}</div>
    </div>
  );
}

export function KnobBlock({ field, state, dim }) {
  const k = KNOBS[field];
  const { unit } = knobText(field, state);
  return (
    <div className="knob-block" data-bind={k.bind} style={dim ? { opacity: 0.35 } : undefined}>
      <div className="label">{k.label}</div>
      <KnobGraphic field={field} state={state} size={56} />
      <div className="knob-unit">{unit}</div>
    </div>
  );
}

export function MixBlock({ state }) {
  return (
    <div className="mix-block" data-bind={KNOBS.mix.bind}>
      <div className="label">MIX</div>
      <KnobGraphic field="mix" state={state} size={48} />
      <div className="mix-unit">%</div>
    </div>
  );
}
