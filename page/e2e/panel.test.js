// The built page in headless Chromium: real mouse gestures, the reports they make,
// pushed values, tooltips and both skins.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, reports, artefactPath, PAGE_HTML } from './browser.js';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const knob = (page, bind) => page.locator(`#pl-root [data-bind="${bind}"] .knob svg`);
const knobCentre = (page, bind) => page.locator(`#pl-root [data-bind="${bind}"] .knob-value`).textContent();
const knobUnit = (page, bind) => page.locator(`#pl-root [data-bind="${bind}"] .knob-unit`).textContent();
const option = (page, bind, text) => page.locator(`#pl-root [data-bind="${bind}"] .opt`, { hasText: new RegExp(`^${text}$`) });
const segmentFills = (page, bind) => page.locator(`#pl-root [data-bind="${bind}"] rect.seg`).evaluateAll((rects) => rects.map((r) => r.getAttribute('fill')));

async function centreOf(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function drag(page, locator, moves) {
  const { x, y } = await centreOf(locator);
  await page.mouse.move(x, y);
  await page.mouse.down();
  const seen = [];
  for (const dy of moves) {
    await page.mouse.move(x, y + dy);
    seen.push(...(await reports(page)));
  }
  await page.mouse.up();
  return seen;
}

describe('the built document', () => {
  it('loads from one file, fetches nothing else and installs window.KD after drawing', async () => {
    const { page, requests, errors } = await openPage(browser);
    assert.deepEqual(requests, [new URL(`file://${PAGE_HTML}`).href]);
    assert.deepEqual(errors, []);
    const kd = await page.evaluate(() => ['setParam', 'setBpm', 'onParam'].map((f) => typeof window.KD[f]));
    assert.deepEqual(kd, ['function', 'function', 'function']);
    const root = await page.locator('#pl-root').boundingBox();
    assert.deepEqual([root.width, root.height], [1024, 512]);
    assert.equal(await page.locator('link, script[src], img').count(), 0);
    await page.close();
  });

  it('keeps a hook that was there before the page loaded and reports through it', async () => {
    const page = await browser.context.newPage();
    await page.addInitScript(() => {
      window.__early = [];
      window.KD = { onParam: (bind, value) => window.__early.push([bind, value]) };
    });
    await page.goto(new URL(`file://${PAGE_HTML}`).href);
    await page.waitForFunction(() => typeof window.KD.setParam === 'function');
    await page.locator('[data-bind="help.manual"]').click();
    assert.deepEqual(await page.evaluate(() => window.__early), [['help.manual', 1]]);
    await page.close();
  });

  it('opens no browser menu on a right-click, on a control or between them, and reports nothing', async () => {
    const { page } = await openPage(browser);
    await page.evaluate(() => {
      window.__menus = [];
      window.addEventListener('contextmenu', (event) => window.__menus.push(event.defaultPrevented));
    });
    await knob(page, 'plate.decay').click({ button: 'right' });
    await page.mouse.click(4, 4, { button: 'right' });
    assert.deepEqual(await page.evaluate(() => window.__menus), [true, true]);
    assert.deepEqual(await reports(page), []);
    await page.close();
  });

  it('carries Hanken Grotesk in its four subsets and draws the panel with it', async () => {
    const { page } = await openPage(browser);
    const fonts = await page.evaluate(() => [...document.fonts].filter((f) => f.family.includes('Hanken')).map((f) => f.status));
    assert.equal(fonts.length, 4);
    assert.ok(await page.evaluate(() => document.fonts.check('600 12px "Hanken Grotesk"', 'VORNA')));
    assert.ok(fonts.includes('loaded'));
    await page.close();
  });

  it('works with the native hook and style scripts as the plug-in injects them', async () => {
    const { page } = await openPage(browser);
    const hook = "if(window.KD){window.KD.onParam=function(b,v){window.__JUCE__.backend.emitEvent('kdparam',{bind:b,value:v});};}window.open=function(){return null;};if(window.__JUCE__&&window.__JUCE__.backend)window.__JUCE__.backend.emitEvent('kdparam',{bind:'__warmup__',value:0});";
    const style = "if(!document.getElementById('kd-embedfix')){var st=document.createElement('style');st.id='kd-embedfix';st.textContent='html,body{margin:0!important;padding:0!important;overflow:hidden!important;}::-webkit-scrollbar{width:0!important;height:0!important;display:none!important;}:focus{outline:none!important;}#pl-root{position:fixed!important;left:0!important;top:0!important;width:100%!important;height:100%!important;margin:0!important;transform:none!important;border-radius:0!important;box-shadow:none!important;clip-path:none!important;}';(document.head||document.documentElement).appendChild(st);}var dr=document.querySelector('[data-demo-only]');if(dr)dr.remove();";
    assert.equal(await page.locator('[data-demo-only]').count(), 1);
    await page.setViewportSize({ width: 1024, height: 512 });
    await page.evaluate(() => {
      window.__events = [];
      window.__JUCE__ = { backend: { emitEvent: (id, payload) => window.__events.push([id, payload]) } };
    });
    for (let tick = 0; tick < 3; tick++) {
      await page.evaluate(hook);
      await page.evaluate(style);
    }
    assert.equal(await page.locator('[data-demo-only]').count(), 0);
    assert.equal(await page.locator('#kd-embedfix').count(), 1);
    const root = await page.locator('#pl-root').boundingBox();
    assert.deepEqual(root, { x: 0, y: 0, width: 1024, height: 512 });
    await option(page, 'sc.source', 'EXT').click();
    const events = await page.evaluate(() => window.__events.filter(([, p]) => p.bind !== '__warmup__'));
    assert.deepEqual(events, [['kdparam', { bind: 'sc.source', value: 'EXT' }]]);
    await page.screenshot({ path: artefactPath('embedded-dark.png') });
    await page.close();
  });
});

describe('knobs', () => {
  it('a drag measures from the press point: up raises, ends hold until the pointer comes back past them', async () => {
    const { page } = await openPage(browser);
    const seen = await drag(page, knob(page, 'plate.predelay'), [-80, -180, -160, -130]);
    assert.deepEqual(seen, [['plate.predelay', 124], ['plate.predelay', 200], ['plate.predelay', 200], ['plate.predelay', 186.5]]);
    assert.equal(await knobCentre(page, 'plate.predelay'), '187');
    assert.deepEqual(await reports(page), []);
    await page.close();
  });

  it('TONE moves 1.25 per pixel, snaps to 0 near the centre and shows its side', async () => {
    const { page } = await openPage(browser);
    assert.deepEqual(await drag(page, knob(page, 'plate.tone'), [-1]), [['plate.tone', 1.25]]);
    assert.equal(await knobCentre(page, 'plate.tone'), '+1');
    assert.equal(await knobUnit(page, 'plate.tone'), 'BRIGHT');
    assert.deepEqual(await drag(page, knob(page, 'plate.tone'), [2, 1]), [['plate.tone', -1.25], ['plate.tone', 0]]);
    assert.equal(await knobUnit(page, 'plate.tone'), 'VOICING');
    const fills = await segmentFills(page, 'plate.tone');
    assert.equal(fills[16], '#ED93B1');
    assert.ok(fills.every((f, k) => k === 16 || f === '#4F4F4F'));
    await page.close();
  });

  it('a double-click resets to the default and reports it once', async () => {
    const { page } = await openPage(browser);
    await drag(page, knob(page, 'plate.decay'), [-40]);
    await page.waitForTimeout(400); // keep the next two presses apart from the drag's
    await knob(page, 'plate.decay').dblclick();
    assert.deepEqual(await reports(page), [['plate.decay', 2.2]]);
    assert.equal(await knobCentre(page, 'plate.decay'), '2.2');
    assert.equal(await page.locator('.glass-area .g-label', { hasText: 'RT60' }).textContent(), 'TAIL · RT60 2.2 s');
    await page.close();
  });

  it('HOLD and RELEASE report whole milliseconds, or note labels while synced', async () => {
    const { page } = await openPage(browser);
    await option(page, 'tail.mode', 'GATE').click();
    await reports(page);
    await knob(page, 'tail.release').dblclick();
    assert.deepEqual(await reports(page), [['tail.release', 106]]);
    await page.locator('.sync-slot').click();
    await reports(page);
    await knob(page, 'tail.release').dblclick();
    await knob(page, 'tail.hold').dblclick();
    assert.deepEqual(await reports(page), [['tail.release', '1/8'], ['tail.hold', '1/4']]);
    assert.equal(await knobCentre(page, 'tail.hold'), '1/4');
    assert.equal(await knobUnit(page, 'tail.hold'), 'NOTE');
    await option(page, 'tail.mode', 'DUCK').click();
    await reports(page);
    await knob(page, 'tail.release').dblclick();
    assert.deepEqual(await reports(page), [['tail.release', '1/4']]);
    await page.locator('.sync-slot').click();
    await reports(page);
    await knob(page, 'tail.release').dblclick();
    assert.deepEqual(await reports(page), [['tail.release', 400]]);
    assert.deepEqual(await drag(page, knob(page, 'tail.release'), [-64]), [['tail.release', 2970]]);
    assert.equal(await knobCentre(page, 'tail.release'), '2.97');
    await page.close();
  });

  it('the MIX knob in the footer drags like the others', async () => {
    const { page } = await openPage(browser);
    assert.deepEqual(await drag(page, knob(page, 'plate.mix'), [40]), [['plate.mix', 75]]);
    assert.equal(await knobCentre(page, 'plate.mix'), '75');
    await page.close();
  });
});

describe('selectors and buttons', () => {
  it('switching the voicing reports the voicing, then its tail defaults; the current one reports nothing', async () => {
    const { page } = await openPage(browser);
    await option(page, 'plate.voicing', 'VOCAL').click();
    assert.deepEqual(await reports(page), []);
    await option(page, 'plate.voicing', 'PERC').click();
    assert.deepEqual(await reports(page), [['plate.voicing', 'PERC'], ['tail.mode', 'GATE'], ['tail.sync', true]]);
    assert.equal(await knobCentre(page, 'tail.hold'), '1/4');
    assert.equal(await knobCentre(page, 'tail.release'), '1/8');
    assert.equal(await page.locator('.tail-note').textContent(), 'HOLD → HARD CUT');
    await option(page, 'plate.voicing', 'VOCAL').click();
    assert.deepEqual(await reports(page), [['plate.voicing', 'VOCAL'], ['tail.mode', 'DUCK'], ['tail.sync', false], ['tail.amount', 50]]);
    await page.close();
  });

  it('TAIL and SIDECHAIN options report their text also when already selected', async () => {
    const { page } = await openPage(browser);
    await option(page, 'tail.mode', 'GATE').click();
    await option(page, 'tail.mode', 'GATE').click();
    await option(page, 'sc.source', 'INT').click();
    await option(page, 'sc.source', 'EXT').click();
    assert.deepEqual(await reports(page), [['tail.mode', 'GATE'], ['tail.mode', 'GATE'], ['sc.source', 'INT'], ['sc.source', 'EXT']]);
    await option(page, 'tail.mode', 'DUCK').click();
    assert.equal(await page.locator('.tail-note').textContent(), 'DETECTOR · EXT SC');
    await option(page, 'tail.mode', 'OFF').click();
    assert.equal(await page.locator('.tail-note').textContent(), 'RUNS FREE');
    assert.equal(await page.locator('.glass-title').textContent(), 'TAIL · OFF');
    await page.close();
  });

  it('switches, SKIN, help buttons and the brand mark report their values', async () => {
    const { page } = await openPage(browser);
    const skin = page.locator('[data-bind="skin"]');
    assert.equal(await skin.textContent(), 'DARK');
    await skin.click();
    assert.equal(await skin.textContent(), 'LIGHT');
    assert.equal(await page.locator('#pl-root').getAttribute('data-skin'), 'light');
    await page.locator('.sync-slot').click();
    await page.locator('[data-bind="help.tooltips"]').click();
    await page.locator('[data-bind="help.manual"]').click();
    await page.locator('[data-bind="brand.click"]').click();
    await skin.click();
    assert.deepEqual(await reports(page), [
      ['skin', 'Light'], ['tail.sync', true], ['help.tooltips', true], ['help.manual', 1], ['brand.click', 1], ['skin', 'Dark'],
    ]);
    await page.close();
  });

  it('a hook that throws does not undo the change', async () => {
    const { page } = await openPage(browser);
    await page.evaluate(() => {
      window.KD.onParam = () => {
        throw new Error('hook failed');
      };
    });
    await page.locator('[data-bind="skin"]').click();
    assert.equal(await page.locator('#pl-root').getAttribute('data-skin'), 'light');
    await page.close();
  });
});

describe('pushed values', () => {
  it('update the panel and are never reported back', async () => {
    const { page } = await openPage(browser);
    await page.evaluate(() => {
      const KD = window.KD;
      KD.setParam('plate.voicing', 1);
      KD.setParam('tail.mode', 2);
      KD.setParam('tail.sync', false);
      KD.setParam('tail.amount', 12.5);
      KD.setParam('tail.hold', 1200);
      KD.setParam('tail.release', 3000);
      KD.setParam('plate.predelay', 250);
      KD.setParam('plate.decay', 4.0);
      KD.setParam('plate.tone', 0.3);
      KD.setParam('plate.width', 50);
      KD.setParam('plate.mix', 37.5);
      KD.setParam('sc.source', 1);
      KD.setParam('skin', 'Light');
      KD.setParam('help.tooltips', false);
      KD.setParam('nonsense', 1);
      KD.setBpm(97.6);
    });
    assert.deepEqual(await reports(page), []);
    assert.equal(await knobCentre(page, 'plate.predelay'), '200');
    assert.equal(await knobCentre(page, 'plate.decay'), '4.0');
    assert.equal(await knobCentre(page, 'plate.tone'), '0');
    assert.equal(await knobUnit(page, 'plate.tone'), 'VOICING');
    const tone = await segmentFills(page, 'plate.tone');
    assert.equal(tone[16], '#727272');
    assert.ok(tone.every((f, k) => k === 16 || f === '#4F4F4F'));
    assert.equal(await knobCentre(page, 'tail.hold'), '1.20');
    assert.equal(await knobCentre(page, 'tail.release'), '3.00');
    assert.equal(await knobUnit(page, 'tail.release'), 's');
    assert.equal(await knobCentre(page, 'plate.mix'), '38');
    assert.equal(await page.locator('.bpm-box').textContent(), '98');
    assert.equal(await option(page, 'sc.source', 'EXT').getAttribute('class'), 'opt on');
    assert.equal(await page.locator('#pl-root').getAttribute('data-skin'), 'light');
    assert.equal(await page.locator('.glass-context').textContent(), 'PERC · HOLD 1.20 s · RELEASE 3.00 s');
    assert.equal(await page.locator('[data-bind="tail.amount"]').count(), 0);
    await page.close();
  });

  it('a drag after a push starts from the pushed value', async () => {
    const { page } = await openPage(browser);
    await page.evaluate(() => window.KD.setParam('plate.width', 20));
    assert.deepEqual(await drag(page, knob(page, 'plate.width'), [-16]), [['plate.width', 30]]);
    await page.close();
  });
});

describe('tooltips', () => {
  const tip = (page) => page.locator('.pl-tip');
  const rel = async (page, locator) => {
    const [b, r] = await Promise.all([page.locator('#pl-root').boundingBox(), locator.boundingBox()]);
    return { left: r.x - b.x, top: r.y - b.y, right: r.x + r.width - b.x, bottom: r.y + r.height - b.y, centre: r.x + r.width / 2 - b.x };
  };

  it('stay hidden while switched off', async () => {
    const { page } = await openPage(browser);
    await page.hover('#pl-root [data-bind="glass"]');
    await page.hover('#pl-root [data-bind="plate.decay"]');
    assert.equal(await tip(page).count(), 0);
    await page.close();
  });

  it('show the toggle’s own tip below it, centred 109 px from the panel edge, as soon as the pointer moves', async () => {
    const { page } = await openPage(browser);
    const toggle = page.locator('[data-bind="help.tooltips"]');
    await toggle.click();
    assert.equal(await tip(page).count(), 0);
    const { x, y } = await centreOf(toggle);
    await page.mouse.move(x + 1, y + 1);
    assert.equal(await tip(page).locator('.pl-tip-title').textContent(), 'TOOLTIPS');
    const t = await rel(page, tip(page));
    const c = await rel(page, toggle);
    assert.equal(Math.round(t.centre), 915);
    assert.equal(Math.round(t.top), Math.round(c.bottom + 8));
    await page.close();
  });

  it('hang below controls near the top and stand above the control row and footer', async () => {
    const { page } = await openPage(browser);
    await page.locator('[data-bind="help.tooltips"]').click();
    for (const [bind, below, title] of [
      ['glass', true, 'THE GLASS'],
      ['brand.click', true, 'KELDMARE'],
      ['help.manual', true, 'MANUAL'],
      ['plate.voicing', false, 'VOICING'],
      ['plate.decay', false, 'DECAY'],
      ['tail.sync', false, 'SYNC'],
      ['bpm', false, 'BPM'],
      ['plate.mix', false, 'MIX'],
      ['skin', false, 'SKIN'],
    ]) {
      const control = page.locator(`#pl-root [data-bind="${bind}"]`).first();
      await control.hover();
      assert.equal(await tip(page).locator('.pl-tip-title').textContent(), title, bind);
      const [t, c] = [await rel(page, tip(page)), await rel(page, control)];
      if (below) assert.equal(Math.round(t.top), Math.round(c.bottom + 8), bind);
      else assert.equal(Math.round(t.bottom), Math.round(c.top - 8), bind);
      const expectedCentre = Math.min(Math.max(c.centre, 109), 1024 - 109);
      assert.ok(Math.abs(t.centre - expectedCentre) <= 1, `${bind}: tip centre ${t.centre}, control centre ${c.centre}`);
    }
    await page.screenshot({ path: artefactPath('tooltip-skin.png') });
    await page.close();
  });

  it('vanish at once when switched off and when the pointer leaves the panel', async () => {
    const { page } = await openPage(browser);
    const toggle = page.locator('[data-bind="help.tooltips"]');
    await toggle.click();
    await page.hover('#pl-root [data-bind="plate.width"]');
    assert.equal(await tip(page).count(), 1);
    await page.mouse.move(5, 5);
    assert.equal(await tip(page).count(), 0);
    await page.hover('#pl-root [data-bind="glass"]');
    assert.equal(await tip(page).count(), 1);
    await page.evaluate(() => window.KD.setParam('help.tooltips', false));
    assert.equal(await tip(page).count(), 0);
    await page.close();
  });
});

describe('skins', () => {
  it('change only the panel colours: glass, knobs and help buttons look the same in both', async () => {
    const { page } = await openPage(browser);
    await page.screenshot({ path: artefactPath('panel-dark.png') });
    const inner = async (selector, inset) => {
      const box = await page.locator(selector).first().boundingBox();
      return page.screenshot({ clip: { x: box.x + inset, y: box.y + inset, width: box.width - 2 * inset, height: box.height - 2 * inset } });
    };
    const parts = [['.glass', 10], ['[data-bind="plate.decay"] .knob', 16], ['[data-bind="help.manual"]', 5], ['[data-bind="help.tooltips"]', 5]];
    const dark = [];
    for (const [selector, inset] of parts) dark.push(await inner(selector, inset));
    const background = () => page.locator('#pl-root').evaluate((el) => getComputedStyle(el).backgroundColor);
    assert.equal(await background(), 'rgb(45, 45, 45)');
    await page.locator('[data-bind="skin"]').click();
    assert.equal(await background(), 'rgb(220, 220, 220)');
    await page.screenshot({ path: artefactPath('panel-light.png') });
    for (const [i, [selector, inset]] of parts.entries()) {
      assert.ok(dark[i].equals(await inner(selector, inset)), `${selector} differs between skins`);
    }
    await page.close();
  });

  it('the PERC panel at a synced GATE draws its hold and cut labels', async () => {
    const { page } = await openPage(browser);
    await option(page, 'plate.voicing', 'PERC').click();
    const labels = await page.locator('.g-label').allTextContents();
    assert.deepEqual(labels, ['PRE 24 ms', 'HOLD', 'CUT', 'TAIL · RT60 2.2 s']);
    assert.equal(await page.locator('.glass-context').textContent(), 'PERC · HOLD ¼ · RELEASE ⅛');
    await page.locator('[data-bind="skin"]').click();
    await page.screenshot({ path: artefactPath('panel-light-perc.png') });
    await page.close();
  });
});
