import { describe, expect, it } from 'vitest';
import { DEFAULT_STATE, VOICE } from '../src/model.js';
import { computeGlass, depthText, envelope, glassInputs, makeX, sampleTimes, tail, Y } from '../src/glass.js';

const VOCAL = DEFAULT_STATE;
const PERC = { ...DEFAULT_STATE, voicing: 'PERC', ...VOICE.PERC.tail };
const points = (path) => path.split(/ ?[ML] /).filter(Boolean).map((p) => p.split(' ').map(Number));

describe('axes', () => {
  it('maps time 0 to x 14 and T to x 846, clamping outside', () => {
    const X = makeX(2);
    expect([X(0), X(1), X(2), X(-1), X(5)]).toEqual([14, 430, 846, 14, 846]);
  });

  it('maps level 1 to y 22 and level 0 to the baseline y 160', () => {
    expect([Y(1), Y(0), Y(0.5), Y(2), Y(-1)]).toEqual([22, 160, 91, 22, 160]);
  });
});

describe('curves', () => {
  it('the plate builds over the rise time after the pre-delay, then decays 4.5 nepers per decay time', () => {
    const g = glassInputs(VOCAL);
    expect(tail(g, g.preS - 1e-6)).toBe(0);
    expect(tail(g, g.preS + 0.045)).toBeCloseTo(0.5, 12);
    expect(tail(g, g.preS + 0.09)).toBeCloseTo(1, 12);
    expect(tail(g, g.preS + 0.09 + g.D)).toBeCloseTo(Math.exp(-4.5), 12);
  });

  it('DUCK sits at 1 − amount until t₀, then recovers with three time constants per release', () => {
    const g = glassInputs(VOCAL);
    expect(envelope(g, 0.1)).toBe(0.5);
    expect(envelope(g, g.t0)).toBe(0.5);
    expect(envelope(g, g.t0 + g.relS)).toBeCloseTo(1 - 0.5 * Math.exp(-3), 12);
  });

  it('GATE holds at 1, then falls straight to 0 over the release', () => {
    const g = glassInputs({ ...PERC, bpm: 120 });
    expect(envelope(g, g.preS + g.holdS - 1e-9)).toBe(1);
    expect(envelope(g, g.preS + g.holdS + g.relS / 2)).toBeCloseTo(0.5, 12);
    expect(envelope(g, g.preS + g.holdS + g.relS * 2)).toBe(0);
  });
});

describe('worked cases', () => {
  it.each([
    {
      name: 'VOCAL defaults',
      state: VOCAL,
      T: 2.444, preX: '22.2', node: { x: '75.3', y: '91.0', opacity: 1 }, points: 126, envPoints: 126,
      labels: [['PRE 24 ms', 26, 'start'], ['DUCK \u22126.0 dB', 112, 'start'], ['TAIL \u00B7 RT60 2.2 s', 846, 'end']],
      title: 'TAIL \u00B7 DUCK', context: 'VOCAL \u00B7 DUCK 50% \u00B7 RELEASE 400 ms',
    },
    {
      name: 'PERC defaults at 120 BPM',
      state: { ...PERC, bpm: 120 },
      T: 2.444, preX: '22.2', node: { x: '192.4', y: '22.0', opacity: 1 }, points: 126, envPoints: 56,
      labels: [['PRE 24 ms', 26, 'start'], ['HOLD', 107, 'centre'], ['CUT', 235, 'centre'], ['TAIL \u00B7 RT60 2.2 s', 846, 'end']],
      title: 'TAIL \u00B7 GATE', context: 'PERC \u00B7 HOLD \u00BC \u00B7 RELEASE \u215B',
    },
    {
      name: 'DUCK with a 3 s release and a 0.5 s decay',
      state: { ...VOCAL, relN: 1, decay: 0.5 },
      T: 0.574, points: 104, envPoints: 104,
      context: 'VOCAL \u00B7 DUCK 50% \u00B7 RELEASE 3.00 s',
    },
    {
      name: 'PERC in OFF with no pre-delay and a 0.2 s decay',
      state: { ...PERC, tail: 'OFF', pre: 0, decay: 0.2 },
      T: 0.22, preX: '14.0', node: { x: '-10.0', y: '-10.0', opacity: 0 }, points: 101, envPoints: 0,
      labels: [['PRE 0 ms', 18, 'start'], ['TAIL \u00B7 RT60 0.2 s', 846, 'end']],
      title: 'TAIL \u00B7 OFF', context: 'PERC \u00B7 TAIL FREE',
    },
    {
      name: 'VOCAL in OFF',
      state: { ...VOCAL, tail: 'OFF' },
      T: 2.444, envPoints: 0, points: 101, context: 'VOCAL \u00B7 TAIL FREE',
      labels: [['PRE 24 ms', 26, 'start'], ['TAIL \u00B7 RT60 2.2 s', 846, 'end']],
    },
    {
      name: 'GATE synced at 20 BPM with hold and release on a half note',
      state: { ...PERC, bpm: 20, holdN: 1, relN: 1 },
      T: 0.024 + 12.25, context: 'PERC \u00B7 HOLD \u00BD \u00B7 RELEASE \u00BD',
    },
    {
      name: 'GATE unsynced',
      state: { ...PERC, sync: false, holdN: 0.667, relN: 0.333 },
      context: 'PERC \u00B7 HOLD 343 ms \u00B7 RELEASE 106 ms',
    },
  ])('$name', (c) => {
    const g = computeGlass(c.state);
    if (c.T !== undefined) expect(g.T).toBeCloseTo(c.T, 9);
    if (c.preX) expect(g.preX).toBe(c.preX);
    if (c.node) expect(g.node).toEqual(c.node);
    if (c.points !== undefined) expect(g.pointCount).toBe(c.points);
    if (c.envPoints !== undefined) expect(g.envPointCount).toBe(c.envPoints);
    if (c.labels) expect(g.labels.map((l) => [l.text, l.x, l.align])).toEqual(c.labels);
    if (c.title) expect(g.title).toBe(c.title);
    expect(g.context).toBe(c.context);
  });

  it('the VOCAL display keeps its 20 ms floor while the knob reads 5', () => {
    const g = computeGlass({ ...VOCAL, pre: 5 });
    expect(g.labels[0].text).toBe('PRE 20 ms');
    expect(g.T).toBeCloseTo(0.02 + 2.42, 12);
    expect(computeGlass({ ...PERC, pre: 5 }).labels[0].text).toBe('PRE 5 ms');
  });

  it.each([
    [100, '\u2212\u221E', '160.0'],
    [99.9, '\u2212\u221E', '159.9'],
    [0, '\u22120.0', '22.0'],
    [50, '\u22126.0', '91.0'],
    [90, '\u221220.0', '146.2'],
  ])('amount %d gives the depth %s and puts the node at y %s', (amount, depth, y) => {
    expect(depthText(amount / 100)).toBe(depth);
    const g = computeGlass({ ...VOCAL, amount });
    expect(g.node.y).toBe(y);
    expect(g.labels[1].text).toBe(`DUCK ${depth} dB`);
  });
});

describe('paths', () => {
  it('writes every coordinate with one decimal and closes the area along the baseline', () => {
    const g = computeGlass(VOCAL);
    expect(g.edge).toMatch(/^M \d+\.\d \d+\.\d( L \d+\.\d \d+\.\d)+$/);
    expect(g.area.startsWith(g.edge)).toBe(true);
    expect(g.area.slice(g.edge.length)).toBe(' L 846.0 160 L 22.2 160 Z');
  });

  it('the edge is the tail scaled by the envelope and starts on the baseline at the pre-delay', () => {
    const g = computeGlass(VOCAL);
    const edge = points(g.edge);
    const env = points(g.env);
    expect(edge[0]).toEqual([22.2, 160]);
    expect(edge.at(-1)[0]).toBe(846);
    for (let i = 0; i < edge.length; i++) expect(edge[i][1]).toBeGreaterThanOrEqual(env[i][1] - 0.05);
  });

  it('the GATE envelope stops at the first point on the baseline', () => {
    const env = points(computeGlass({ ...PERC, bpm: 120 }).env);
    expect(env.at(-1)[1]).toBe(160);
    expect(env.slice(0, -1).every(([, y]) => y < 160)).toBe(true);
  });

  it('keeps only the sample times between the pre-delay and the end of the axis, in order', () => {
    const g = glassInputs({ ...VOCAL, relN: 1, decay: 0.5 });
    const times = sampleTimes(g);
    expect(times[0]).toBe(g.preS);
    expect(times.at(-1)).toBe(g.T);
    expect(times.every((t, i) => i === 0 || t >= times[i - 1])).toBe(true);
  });

  it('a hold longer than the axis still yields a drawable GATE display', () => {
    const g = computeGlass({ ...PERC, sync: false, holdN: 1, relN: 1, decay: 0.2 });
    expect(g.T).toBeCloseTo(0.024 + 2 + 3 + 0.25, 12);
    expect(g.pointCount).toBe(126);
    expect(g.area.endsWith('Z')).toBe(true);
  });
});
