// The tail display: a model of what one dry hit becomes with the current settings,
// as paths, a node, labels and header texts, all computed from the page state.
import { VOICE } from './model.js';
import { clamp, fixed, positionSeconds, roundHalfUp, timeText, MINUS } from './derive.js';

const P = 0.18; // the earliest time (s) at which a DUCK envelope recovers
const LEFT = 14;
const WIDTH = 832;
const BASE = 160;
const HEIGHT = 138;
const RIGHT = LEFT + WIDTH;

const f1 = (v) => v.toFixed(1);

export function glassInputs(state) {
  const preMs = Math.max(state.pre, VOICE[state.voicing].preFloor);
  const preS = preMs / 1000;
  const D = state.decay;
  const holdS = positionSeconds('holdN', state.holdN, state.sync, state.bpm);
  const relS = positionSeconds('relN', state.relN, state.sync, state.bpm);
  const amt = state.amount / 100;
  const t0 = Math.max(P, preS);
  const rise = VOICE[state.voicing].rise;
  const mode = state.tail;
  const T = mode === 'GATE' ? Math.max(preS + 1.1 * D, preS + holdS + relS + 0.25) : preS + 1.1 * D;
  return { mode, preMs, preS, D, holdS, relS, amt, t0, rise, T };
}

export const makeX = (T) => (t) => LEFT + WIDTH * clamp(t / T, 0, 1);
export const Y = (a) => BASE - HEIGHT * clamp(a, 0, 1);

export function envelope(g, t) {
  if (g.mode === 'DUCK') {
    if (t < g.t0) return 1 - g.amt;
    return 1 - g.amt * Math.exp((-3 * (t - g.t0)) / Math.max(g.relS, 0.01));
  }
  if (g.mode === 'GATE') {
    const end = g.preS + g.holdS;
    if (t < end) return 1;
    return Math.max(0, 1 - (t - end) / Math.max(g.relS, 0.01));
  }
  return 1;
}

export function tail(g, t) {
  if (t < g.preS) return 0;
  const u = t - g.preS;
  return Math.min(1, u / g.rise) * Math.exp((-4.5 * Math.max(0, u - g.rise)) / g.D);
}

const spaced = (from, to, count) =>
  Array.from({ length: count }, (_, i) => (i === 0 ? from : i === count - 1 ? to : from + ((to - from) * i) / (count - 1)));

export function sampleTimes(g) {
  const times = spaced(g.preS, g.T, 101);
  if (g.mode === 'DUCK') times.push(...spaced(g.t0, g.t0 + 1.5 * g.relS, 25));
  if (g.mode === 'GATE') times.push(...spaced(g.preS + g.holdS - 0.002, g.preS + g.holdS + g.relS + 0.002, 25));
  return times.sort((a, b) => a - b).filter((t) => t >= g.preS && t <= g.T);
}

const path = (points) => points.map(([x, y], i) => `${i === 0 ? 'M ' : ' L '}${f1(x)} ${f1(y)}`).join('');

export function depthText(amt) {
  if (amt >= 0.999) return MINUS + '\u221E';
  return MINUS + fixed(Math.abs(20 * Math.log10(Math.max(0.001, 1 - amt))), 1);
}

export function computeGlass(state) {
  const g = glassInputs(state);
  const X = makeX(g.T);
  const times = sampleTimes(g);

  const edgePoints = times.map((t) => [X(t), Y(tail(g, t) * envelope(g, t))]);
  const edge = path(edgePoints);
  const area = edgePoints.length ? `${edge} L ${f1(X(g.T))} ${BASE} L ${f1(X(g.preS))} ${BASE} Z` : '';

  let env = null;
  if (g.mode !== 'OFF') {
    const points = [];
    for (const t of times) {
      const e = envelope(g, t);
      points.push([X(t), Y(e)]);
      if (g.mode === 'GATE' && e <= 0) break;
    }
    env = path(points);
  }

  let node = { x: '-10.0', y: '-10.0', opacity: 0 };
  if (g.mode === 'GATE') node = { x: f1(X(g.preS + g.holdS)), y: f1(Y(1)), opacity: 1 };
  if (g.mode === 'DUCK') node = { x: f1(X(g.t0)), y: f1(Y(1 - g.amt)), opacity: 1 };

  const xPre = X(g.preS);
  const labels = [{ text: `PRE ${roundHalfUp(g.preMs)} ms`, x: roundHalfUp(xPre + 4), align: 'start', colour: '#888888' }];
  if (g.mode === 'GATE') {
    labels.push({ text: 'HOLD', x: roundHalfUp((xPre + X(g.preS + g.holdS)) / 2), align: 'centre', colour: '#ED93B1' });
    labels.push({ text: 'CUT', x: roundHalfUp(X(g.preS + g.holdS + g.relS / 2)), align: 'centre', colour: '#ED93B1' });
  }
  if (g.mode === 'DUCK') {
    labels.push({ text: `DUCK ${depthText(g.amt)} dB`, x: roundHalfUp(Math.max(X(g.t0) + 6, xPre + 90)), align: 'start', colour: '#ED93B1' });
  }
  labels.push({ text: `TAIL \u00B7 RT60 ${fixed(g.D, 1)} s`, x: RIGHT, align: 'end', colour: '#6b6b6b' });

  const release = timeText('relN', state.relN, state.sync).short;
  let context = `${state.voicing} \u00B7 `;
  if (g.mode === 'OFF') context += 'TAIL FREE';
  else if (g.mode === 'DUCK') context += `DUCK ${roundHalfUp(state.amount)}% \u00B7 RELEASE ${release}`;
  else context += `HOLD ${timeText('holdN', state.holdN, state.sync).short} \u00B7 RELEASE ${release}`;

  return {
    T: g.T,
    preX: f1(xPre),
    edge,
    area,
    env,
    pointCount: edgePoints.length,
    envPointCount: env === null ? 0 : (env.match(/[ML] /g) || []).length,
    node,
    labels,
    title: `TAIL \u00B7 ${g.mode}`,
    context,
  };
}
