// Loaded into a copy of the built editor page when the manual is built: numbers
// every control of the panel and names them in a key below it, for the
// manual's labelled picture of the panel (a headless Chromium screenshot).
(function () {
  // What each control is, by the name the page gives it (data-bind).
  const KEY = {
    'brand.click': ['KELDMARE', "the maker's mark; hover for the web address"],
    glass: ['THE GLASS', 'what one dry hit becomes with the current settings'],
    'help.tooltips': ['!', 'tooltips on and off'],
    'help.manual': ['?', 'opens this manual'],
    'plate.voicing': ['VOICING', 'the VOCAL or the PERC plate'],
    'plate.predelay': ['PRE-DELAY', 'the gap before the plate'],
    'plate.decay': ['DECAY', 'reverberation time'],
    'plate.tone': ['TONE', 'darker or brighter damping'],
    'plate.width': ['WIDTH', 'stereo width of the reverb'],
    'tail.mode': ['TAIL', 'OFF, DUCK or GATE'],
    'tail.amount': ['AMOUNT', 'depth of the duck (HOLD in GATE)'],
    'tail.hold': ['HOLD', 'how long GATE stays open'],
    'tail.release': ['RELEASE', 'DUCK recovery or GATE fade'],
    'tail.sync': ['SYNC', 'HOLD and RELEASE in note values'],
    'sc.source': ['SIDECHAIN', 'what the tail control listens to'],
    bpm: ['BPM', "the host's tempo"],
    skin: ['SKIN', 'DARK or LIGHT finish'],
    'plate.mix': ['MIX', 'dry/wet balance'],
  };
  const PINK = '#d4537e';

  function badge(n, x, y) {
    const b = document.createElement('div');
    b.textContent = String(n);
    Object.assign(b.style, {
      position: 'absolute', left: x - 11 + 'px', top: y - 11 + 'px', width: '22px', height: '22px',
      borderRadius: '11px', background: PINK, color: '#fff', font: '600 13px/22px sans-serif',
      textAlign: 'center', boxShadow: '0 0 0 2px #fff', zIndex: 10,
    });
    document.body.appendChild(b);
  }

  function label() {
    const stage = document.querySelector('.pl-stage');
    const controls = stage ? stage.querySelectorAll('[data-bind]') : [];
    if (controls.length < 10) {
      requestAnimationFrame(label);
      return;
    }
    document.querySelectorAll('[data-demo-only]').forEach((e) => (e.style.display = 'none'));
    document.documentElement.style.background = '#fff';
    document.body.style.background = '#fff';
    document.body.style.position = 'relative';
    stage.style.margin = '24px';

    const key = document.createElement('ol');
    Object.assign(key.style, {
      margin: '20px 24px 0', padding: 0, listStyle: 'none', columns: 3, columnGap: '24px',
      font: '13px/1.6 sans-serif', color: '#222',
    });
    let n = 0;
    controls.forEach((el) => {
      const entry = KEY[el.getAttribute('data-bind')];
      if (!entry) return;
      n += 1;
      // On the control's top-left corner; beside the small buttons at the edge, which it would hide.
      const r = el.getBoundingClientRect();
      const small = r.width < 40;
      badge(n, (small ? r.right + 16 : r.left - 8) + window.scrollX, (small ? r.top + r.height / 2 : r.top) + window.scrollY);
      const li = document.createElement('li');
      li.innerHTML = '<b style="color:' + PINK + '">' + n + '</b>&nbsp; <b>' + entry[0] + '</b>: ' + entry[1];
      key.appendChild(li);
    });
    document.body.appendChild(key);
    document.title = 'labelled ' + n;
  }
  window.addEventListener('load', () => requestAnimationFrame(label));
})();
