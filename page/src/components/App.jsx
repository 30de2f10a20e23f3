import { useEffect, useRef, useSyncExternalStore } from 'react';
import { getState, setState, subscribe } from '../store.js';
import { installKD } from '../bridge.js';
import { hoverTip } from '../tooltip.js';
import { BINDS, MAKER_URL, SC_SOURCES, TAIL_MODES, VOICINGS } from '../model.js';
import { bpmText, skinText, TAIL_NOTE, tailKnobs } from '../derive.js';
import { chooseSidechain, chooseTail, chooseVoicing, clickBrand, openManual, toggleSkin, toggleSync, toggleTooltips } from '../actions.js';
import { KnobBlock, MixBlock } from './Knob.jsx';
import Selector from './Selector.jsx';
import Glass from './Glass.jsx';
import Tooltip from './Tooltip.jsx';

function Gradients() {
  return (
    <svg className="pl-defs" width="0" height="0" aria-hidden="true">
      <defs>
        <radialGradient id="plGlassDisc" cx="0.5" cy="0.36" r="0.75">
          <stop offset="0" stopColor="#3f3f3f" />
          <stop offset="0.55" stopColor="#363636" />
          <stop offset="1" stopColor="#282828" />
        </radialGradient>
        <linearGradient id="plWell" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#060606" />
          <stop offset="0.5" stopColor="#0B0B0B" />
          <stop offset="1" stopColor="#1A1A1A" />
        </linearGradient>
        <linearGradient id="plBevel" x1="0.18" y1="0" x2="0.82" y2="1">
          <stop offset="0" stopColor="#5a5a5a" />
          <stop offset="0.42" stopColor="#393939" />
          <stop offset="0.72" stopColor="#131313" />
          <stop offset="1" stopColor="#282828" />
        </linearGradient>
        <linearGradient id="plCap" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#2e2e2e" />
          <stop offset="1" stopColor="#252525" />
        </linearGradient>
      </defs>
    </svg>
  );
}

function Nameplate() {
  return (
    <div className="pl-nameplate">
      <div>
        <div className="pl-name">VORNA</div>
        <div className="pl-subtitle">VORNA · TIME / SPACE</div>
      </div>
      <div className="pl-brand" data-bind="brand.click" title={MAKER_URL} onClick={clickBrand}>
        <span className="pl-brand-a">KELD</span>
        <span className="pl-brand-b">MARE</span>
      </div>
    </div>
  );
}

function TailCluster({ state }) {
  const off = state.tail === 'OFF';
  return (
    <div className="pl-tail">
      <div className="pl-tail-shade" />
      <div className="sel-col tail-col" data-bind={BINDS.tail}>
        <div className="label">TAIL</div>
        <Selector className="h32" options={TAIL_MODES} value={state.tail} onChoose={chooseTail} />
        <div className="tail-note">{TAIL_NOTE(state)}</div>
      </div>
      {tailKnobs(state).map((field) => (
        <KnobBlock key={field} field={field} state={state} dim={off} />
      ))}
      <div className="sync-col" data-bind={BINDS.sync} style={off ? { opacity: 0.35 } : undefined}>
        <div className="label">SYNC</div>
        <div className={state.sync ? 'sync-slot on' : 'sync-slot'} onClick={toggleSync}>
          <div className="sync-cap">
            <div className="sync-light" />
          </div>
        </div>
      </div>
    </div>
  );
}

export default function App() {
  const state = useSyncExternalStore(subscribe, getState);
  const rootRef = useRef(null);

  useEffect(() => {
    installKD();
    const root = rootRef.current;
    const move = (e) => {
      const el = e.target instanceof Element ? e.target.closest('[data-bind]') : null;
      const key = el ? el.getAttribute('data-bind') : null;
      setState(hoverTip(getState(), key, el && el.getBoundingClientRect(), root.getBoundingClientRect()));
    };
    const leave = () => {
      if (getState().tipKey !== null) setState({ tipKey: null });
    };
    root.addEventListener('mousemove', move);
    root.addEventListener('mouseleave', leave);
    return () => {
      root.removeEventListener('mousemove', move);
      root.removeEventListener('mouseleave', leave);
    };
  }, []);

  return (
    <>
      <div className="pl-stage">
        <div id="pl-root" ref={rootRef} data-skin={state.skin}>
          <Gradients />
          <Nameplate />
          <div className="pl-glassrow">
            <Glass state={state} />
            <div className="pl-help">
              <div className={state.tooltips ? 'help-btn tips on' : 'help-btn tips'} data-bind="help.tooltips" title="Tooltips" onClick={toggleTooltips}>
                !
              </div>
              <div className="help-btn manual" data-bind="help.manual" title="Manual" onClick={openManual}>
                ?
              </div>
            </div>
          </div>
          <div id="pl-deck">
            <div className="sel-col voicing-col" data-bind={BINDS.voicing}>
              <div className="label">VOICING</div>
              <Selector className="h32" options={VOICINGS} value={state.voicing} onChoose={chooseVoicing} />
            </div>
            {['pre', 'decay', 'tone', 'width'].map((field) => (
              <KnobBlock key={field} field={field} state={state} />
            ))}
            <div className="pl-gap" />
            <TailCluster state={state} />
          </div>
          <div className="pl-footer">
            <div className="foot-col" data-bind={BINDS.sc}>
              <div className="label small">SIDECHAIN</div>
              <Selector className="h34" options={SC_SOURCES} value={state.sc} onChoose={chooseSidechain} />
            </div>
            <div className="foot-col" data-bind="bpm">
              <div className="label small">BPM</div>
              <div className="bpm-box">{bpmText(state)}</div>
            </div>
            <div className="foot-col skin-col">
              <div className="label small">SKIN</div>
              <div className="skin-btn" data-bind={BINDS.skin} onClick={toggleSkin}>
                {skinText(state)}
              </div>
            </div>
            <div className="mix-layer">
              <MixBlock state={state} />
            </div>
          </div>
          <Tooltip state={state} />
        </div>
      </div>
      <div className="pl-demo" data-demo-only="">
        Running in a browser, outside the plug-in: changes are not sent anywhere.
      </div>
    </>
  );
}
