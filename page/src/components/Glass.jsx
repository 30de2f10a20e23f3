import { computeGlass } from '../glass.js';

const ALIGN = { start: 'none', centre: 'translateX(-50%)', end: 'translateX(-100%)' };

export default function Glass({ state }) {
  const g = computeGlass(state);
  return (
    <div className="glass" data-bind="glass">
      <div className="glass-face">
        <div className="glass-head">
          <span className="glass-title">{g.title}</span>
          <span className="glass-context">{g.context}</span>
        </div>
        <div className="glass-area">
          <svg width="860" height="190" viewBox="0 0 860 190">
            <g stroke="#242424" strokeWidth="1">
              <line x1="14" y1="58" x2="846" y2="58" />
              <line x1="14" y1="100" x2="846" y2="100" />
              <line x1="14" y1="130" x2="846" y2="130" />
              <line x1="222" y1="18" x2="222" y2="160" />
              <line x1="430" y1="18" x2="430" y2="160" />
              <line x1="638" y1="18" x2="638" y2="160" />
            </g>
            <line x1="14" y1="160" x2="846" y2="160" stroke="#3a3a3a" strokeWidth="1" />
            <line className="g-pre" x1={g.preX} y1="18" x2={g.preX} y2="160" stroke="#6b6b6b" strokeWidth="1" strokeDasharray="3 4" />
            <path className="g-area" d={g.area} fill="rgba(212,83,126,0.16)" stroke="none" />
            <path className="g-edge" d={g.edge} fill="none" stroke="#993556" strokeWidth="1.2" />
            <path className="g-dry" d="M 12 160 L 14 22 L 22 160" fill="none" stroke="#ebebeb" strokeWidth="1.5" strokeLinejoin="round" />
            {g.env !== null && (
              <>
                <path className="g-glow" d={g.env} fill="none" stroke="rgba(237,147,177,0.22)" strokeWidth="7" strokeLinecap="round" strokeLinejoin="round" />
                <path className="g-env" d={g.env} fill="none" stroke="#ED93B1" strokeWidth="2.2" strokeLinecap="round" strokeLinejoin="round" />
              </>
            )}
            <g className="g-node" opacity={g.node.opacity}>
              <circle cx={g.node.x} cy={g.node.y} r="7" fill="rgba(244,192,209,0.25)" />
              <circle cx={g.node.x} cy={g.node.y} r="3" fill="#F4C0D1" />
            </g>
          </svg>
          {g.labels.map((label) => (
            <span key={label.text} className="g-label" style={{ left: label.x, color: label.colour, transform: ALIGN[label.align] }}>
              {label.text}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}
