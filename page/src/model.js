// The page's fixed tables and its state record with defaults. What the plug-in
// also knows comes from plugin-table.json, which the build writes from its tables.
import PLUGIN from './plugin-table.json';

const P = PLUGIN.parameters;
const choiceDefault = (id) => P[id].choices[P[id].default];

export const VOICINGS = P.voicing.choices;
export const TAIL_MODES = P.tailMode.choices;
export const SC_SOURCES = P.scSource.choices;

// Hold and release knob positions the page starts from and takes in GATE.
export const TAIL_TIMES = PLUGIN.tailTimes;

// The plate's build time used by the tail display (s); the page's own.
const RISE = { VOCAL: 0.09, PERC: 0.02 };

// Per voicing: the tail display's pre-delay floor (ms), the plate's build time,
// and the tail defaults a switch to it applies.
export const VOICE = Object.fromEntries(
  PLUGIN.voicings.map(({ name, preDelayFloorMs, tail }) => [
    name,
    {
      preFloor: preDelayFloorMs,
      rise: RISE[name],
      tail: {
        tail: tail.mode,
        ...('amount' in tail && { amount: tail.amount }),
        ...('hold' in tail && { holdN: tail.hold }),
        relN: tail.release,
        sync: tail.sync,
      },
    },
  ]),
);

// How each note value is drawn on the tail display.
const GLYPHS = {
  '1/32': '1\u204432',
  '1/16': '1\u204416',
  '1/8': '\u215B',
  '1/8.': '\u215B\u00B7',
  '1/4': '\u00BC',
  '1/4.': '\u00BC\u00B7',
  '1/2': '\u00BD',
};

// Tempo-synced note values: report label, display glyph, length in quarter-note beats.
export const NOTES = PLUGIN.notes.map(({ label, beats }) => ({ label, glyph: GLYPHS[label], beats }));

// The host tempo the page shows is kept within these limits, as the plug-in's note lengths are.
export const TEMPO_RANGE = PLUGIN.tempoBpm;

// The plug-in's parameters by id: min, max and default, or choices and default index.
export const PARAMETERS = P;

// The parameter behind each state field that stands for one.
export const FIELD_PARAMETERS = {
  voicing: 'voicing',
  pre: 'predelay',
  decay: 'decay',
  tone: 'tone',
  width: 'width',
  mix: 'mix',
  tail: 'tailMode',
  amount: 'tailAmount',
  sync: 'tailSync',
  holdN: 'tailHold',
  relN: 'tailRelease',
  sc: 'scSource',
  skin: 'skin',
};

// The plug-in's bind row of each of those fields: the name the field is reported
// and pushed under, and for hold and release the time range of the knob.
const bindRow = (field) => PLUGIN.binds.find((row) => row.parameter === FIELD_PARAMETERS[field]);

// State field -> bind name.
export const BINDS = Object.fromEntries(Object.keys(FIELD_PARAMETERS).map((field) => [field, bindRow(field).bind]));

// Hold and release knob positions 0 … 1 map logarithmically onto these millisecond ranges.
export const TIME_RANGES = Object.fromEntries(
  ['holdN', 'relN'].map((field) => {
    const { lowMs, highMs } = bindRow(field).timeRange;
    return [field, { lo: lowMs, hi: highMs }];
  }),
);

export const DEFAULT_STATE = Object.freeze({
  skin: 'dark',
  voicing: choiceDefault('voicing'),
  pre: P.predelay.default,
  decay: P.decay.default,
  tone: P.tone.default,
  width: P.width.default,
  mix: P.mix.default,
  tail: choiceDefault('tailMode'),
  amount: P.tailAmount.default,
  holdN: TAIL_TIMES.holdDefault,
  relN: TAIL_TIMES.releaseDefault,
  sync: P.tailSync.default !== 0,
  sc: choiceDefault('scSource'),
  bpm: 120,
  tooltips: false,
  tipKey: null,
  tipX: 0,
  tipY: 0,
  tipBelow: false,
});

export const TIPS = {
  glass: { title: 'THE GLASS', body: 'Draws what the plate is doing: the dry hit, the pre-delay gap, then the tail decaying at the DECAY time. The bright trace is the tail-control envelope.' },
  [BINDS.voicing]: { title: 'VOICING', body: 'Two genuinely different plates. VOCAL is the lush sheet \u2014 slow smooth build, dark, longer pre-delay floor. PERC is the splash \u2014 immediate, grainy, bright. Switching resets the TAIL defaults.' },
  [BINDS.pre]: { title: 'PRE-DELAY', body: 'Gap before the tail starts. Keeps consonants and transients in front. The voicing sets a floor it will not go below.' },
  [BINDS.decay]: { title: 'DECAY', body: 'How long the sheet rings \u2014 its RT60, 0.2 to 8 s. Longer means more tail under the tail-control.' },
  [BINDS.tone]: { title: 'TONE', body: 'Trims the high-frequency damping curve around the voicing. Negative is darker, positive brighter. 0 is the voicing as designed.' },
  [BINDS.width]: { title: 'WIDTH', body: 'The two-pickup stereo image. 100 is the full plate; 0 is mono.' },
  [BINDS.mix]: { title: 'MIX', body: 'Wet against dry. 100 on a send bus.' },
  [BINDS.tail]: { title: 'TAIL', body: 'What the tail does. OFF runs free. DUCK steps aside while the source plays and swells back in the gaps. GATE holds flat, then cuts hard.' },
  [BINDS.amount]: { title: 'AMOUNT', body: 'How far the tail drops while the source is present \u2014 a depth relative to the dry signal\u2019s own level, so it behaves the same at any input level.' },
  [BINDS.holdN]: { title: 'HOLD', body: 'How long the tail stays open before the cut.' },
  [BINDS.relN]: { title: 'RELEASE', body: 'In DUCK: how fast the tail recovers. In GATE: how fast it cuts.' },
  [BINDS.sync]: { title: 'SYNC', body: 'HOLD and RELEASE in note values at host tempo. On PERC this keeps each hit\u2019s splash recovering in the groove.' },
  [BINDS.sc]: { title: 'SIDECHAIN', body: 'INT drives the tail-control from the dry input. EXT takes an external sidechain \u2014 duck the snare plate from the kick.' },
  bpm: { title: 'BPM', body: 'Host tempo, read live. SYNC note values resolve against it.' },
  'help.tooltips': { title: 'TOOLTIPS', body: 'You are using it. Hover any control for a one-line explanation; press again to switch the overlay off.' },
  'help.manual': { title: 'MANUAL', body: 'Opens the full KELDMARE manual for this plugin.' },
  [BINDS.skin]: { title: 'SKIN', body: 'Switches the chassis between the graphite and satin-metal finishes. Nothing else changes.' },
  'brand.click': { title: 'KELDMARE', body: 'Plates, springs and rooms, built in KELDMARE\u2019s workshop. Visit us for manuals and news.' },
};

// The same address the plug-in opens for the brand mark and the manual fallback.
export const MAKER_URL = PLUGIN.makerUrl;
