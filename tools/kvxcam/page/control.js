// The control page: polls /api/status once a second, sends each change to the JSON API, and
// turns a rectangle dragged on the preview into a digital zoom.
'use strict';

const $ = (id) => document.getElementById(id);
const WHOLE = [0, 0, 320, 240];  // the zoom frame: 320 x 240 whatever the picture's size
const MIN_ZOOM = [40, 30];       // 8x at most
const PREVIEW_RETRY_MS = 3000;
let status = null;
let connection = 'ok';  // 'ok'; 'restarted': kvxcam no longer knows this page; 'gone': no answer
let choosingPicture = false;  // "a picture" chosen on the page, its path not sent yet

function showMessage(text) {
  $('message').textContent = text || '';
}

function showPreviewNote(text) {
  const note = $('preview-note');
  note.textContent = text || '';
  note.hidden = !text;
}

// What the page says and lets the user do while kvxcam cannot be reached: the controls are
// off, the preview stops, and a note says what happened and what to do.
function showConnection(kind) {
  if (kind === connection) return;
  connection = kind;
  const note = $('connection');
  const lost = kind !== 'ok';
  for (const part of document.querySelectorAll('#controls fieldset')) part.disabled = lost;
  $('zoom-reset').disabled = lost;
  $('snapshot').hidden = lost;
  note.hidden = !lost;
  if (!lost) {
    restartPreview();
    render(status);
    return;
  }
  note.textContent = kind === 'restarted'
      ? 'kvxcam has restarted, so this page is no longer let in. To use it again, open the address ' +
        'kvxcam gave when it started (the one that ends in ?token=…; as a user service it is kept in ' +
        'the file the journal names).'
      : 'kvxcam does not answer: it may have stopped. Start it again and open the address it gives; ' +
        'this page keeps trying meanwhile.';
  render(status, true);  // the controls show what the camera last did; the badge says what happened
  $('preview').removeAttribute('src');
  showPreviewNote('No preview: kvxcam cannot be reached from this page.');
}

// Sends a request; a failure shows its message at the top, and the controls go back to what the
// camera does. `quiet`: the status poll, which leaves the message of the last action in place.
async function api(path, body, quiet) {
  const options = body === undefined ? {} : {
    method: 'POST', headers: {'Content-Type': 'application/json', 'X-Kvxcam-Request': '1'}, body: JSON.stringify(body),
  };
  let response;
  try {
    response = await fetch(path, options);
  } catch (error) {
    response = null;
  }
  if (!response || response.status === 401) {
    showConnection(response ? 'restarted' : 'gone');
    render(status, true);  // a change tried meanwhile did not happen
    return null;
  }
  showConnection('ok');
  let answer = {};
  try {
    answer = await response.json();
  } catch (error) {
    // an answer that is not JSON says no more than its status
  }
  if (!response.ok) {
    showMessage(answer.error || ('kvxcam answered ' + response.status));
    if (status) render(status, true);
    return null;
  }
  if (!quiet) showMessage('');
  if (answer.state !== undefined) render(answer);
  return answer;
}

function seconds(ms) {
  return (ms / 1000).toFixed(1) + ' s';
}

// Sets a control from the status unless the user is busy with it (`force`: even then).
function setControl(id, property, value, force) {
  const element = $(id);
  if (force || document.activeElement !== element || element.type === 'checkbox') element[property] = value;
}

// Shows the status; `force`: every control shows the camera's setting, even one in use (after a
// change the camera refused).
function render(s, force) {
  const lost = {restarted: 'restarted', gone: 'no answer'}[connection];
  const badge = $('state-badge');
  badge.textContent = lost || (s ? s.state : '…');
  badge.className = 'badge ' + (lost ? 'disconnected' : s ? s.state : '');
  $('st-state').textContent = lost || !s ? '–' : s.state;
  if (!s) return;
  status = s;
  $('st-source').textContent = s.source ? s.source.kind + ': ' + s.source.label : 'the logo';
  $('st-size').textContent = s.width ? s.width + ' × ' + s.height : '–';
  $('st-rate').textContent = s.sourceRate.toFixed(1) + ' fps source, ' + s.deliveredFps.toFixed(1) + ' fps delivered';
  $('st-clients').textContent = String(s.clients);
  $('st-error').textContent = s.lastError || 'none';
  $('st-error').className = s.lastError ? 'bad' : '';

  const effect = $('effect');
  if (effect.options.length !== s.effects.length) {
    effect.replaceChildren(...s.effects.map((e) => new Option(e.name + ' — ' + e.description, e.name)));
  }
  setControl('effect', 'value', s.settings.effect, force);
  for (const name of ['brightness', 'contrast']) {
    setControl(name, 'value', s.settings[name], force);
    $(name + '-value').textContent = $(name).value;
  }
  for (const name of ['enhance', 'face', 'loop']) setControl(name, 'checked', s.settings[name], force);
  renderBackground(s.settings.background, force);

  const seek = $('seek');
  const timed = s.durationMs !== null;
  seek.disabled = !timed;
  if (timed) {
    seek.max = s.durationMs;
    setControl('seek', 'value', s.positionMs);
    $('position').textContent = seconds(s.positionMs) + ' / ' + seconds(s.durationMs);
  } else {
    $('position').textContent = '–';
  }
}

// The background's rows follow the choice: the strength for a blur, the path for a picture.
function renderBackground(b, force) {
  if (force) choosingPicture = false;
  if (!choosingPicture) setControl('background', 'value', b.mode, force);
  setControl('strength', 'value', b.strength, force);
  $('strength-value').textContent = $('strength').value;
  if (b.path) setControl('background-path', 'value', b.path, force);
  $('background-blur').hidden = $('background').value !== 'blur';
  $('background-picture').hidden = $('background').value !== 'picture';
}

async function setBackground(background) {
  if (await api('/api/settings', {background})) choosingPicture = false;
}

function wireBackground() {
  const strength = () => parseInt($('strength').value, 10);
  $('background').onchange = () => {
    const mode = $('background').value;
    choosingPicture = mode === 'picture';
    $('background-blur').hidden = mode !== 'blur';
    $('background-picture').hidden = mode !== 'picture';
    if (mode === 'none') setBackground({mode});
    if (mode === 'blur') setBackground({mode, strength: strength()});
    if (mode === 'picture' && $('background-path').value) setBackground({mode, path: $('background-path').value});
  };
  $('strength').oninput = () => { $('strength-value').textContent = $('strength').value; };
  $('strength').onchange = () => setBackground({mode: 'blur', strength: strength()});
  $('use-background').onclick = () => setBackground({mode: 'picture', path: $('background-path').value});
}

async function loadDevices() {
  const devices = await api('/api/devices');
  if (!devices) return;
  const select = $('device');
  select.replaceChildren(...devices.map((d) => new Option(d.index + ': ' + d.name, d.index)));
  if (devices.length === 0) select.append(new Option('no capture device found', ''));
  const describe = () => {
    const d = devices[select.selectedIndex];
    $('device-sizes').textContent = !d ? '' : d.sizes.map(
        (m) => m.width + '×' + m.height + (m.rates.length ? ' at ' + m.rates.join(', ') + ' fps' : '')).join('; ');
  };
  select.onchange = describe;
  describe();
}

function wire() {
  $('use-device').onclick = () => {
    const index = parseInt($('device').value, 10);
    if (!Number.isNaN(index)) api('/api/source', {kind: 'device', index});
  };
  $('refresh-devices').onclick = loadDevices;
  $('use-media').onclick = () => api('/api/source', {kind: 'media', path: $('path').value});
  $('use-picture').onclick = () => api('/api/source', {kind: 'picture', path: $('path').value});
  $('use-logo').onclick = () => api('/api/source', {kind: 'none'});
  for (const button of document.querySelectorAll('button.playback')) {
    button.onclick = () => api('/api/playback', {action: button.dataset.action});
  }
  $('seek').onchange = () => api('/api/playback', {action: 'seek', positionMs: parseInt($('seek').value, 10)});
  $('effect').onchange = () => api('/api/settings', {effect: $('effect').value});
  for (const name of ['brightness', 'contrast']) {
    $(name).oninput = () => { $(name + '-value').textContent = $(name).value; };
    $(name).onchange = () => api('/api/settings', {[name]: parseInt($(name).value, 10)});
  }
  for (const name of ['enhance', 'face', 'loop']) {
    $(name).onchange = () => api('/api/settings', {[name]: $(name).checked});
  }
  $('zoom-reset').onclick = () => api('/api/settings', {zoom: null});
  wireBackground();
  wireZoomDrag();
  wirePreview();
}

// A rectangle dragged on the preview, kept at the picture's proportions, zooms into what the
// preview shows now (a zoom within the zoom), in the 320 x 240 frame of the API.
function wireZoomDrag() {
  const stage = $('stage');
  const band = $('band');
  let start = null;
  let box = null;

  const point = (event) => {
    const r = $('preview').getBoundingClientRect();
    return {x: Math.min(Math.max(event.clientX - r.left, 0), r.width), y: Math.min(Math.max(event.clientY - r.top, 0), r.height), r};
  };
  const rectangle = (a, b) => {
    // The width decides; the height follows the picture's proportions.
    let w = Math.abs(b.x - a.x);
    let h = w * a.r.height / a.r.width;
    const left = b.x < a.x ? a.x - w : a.x;
    const top = b.y < a.y ? a.y - h : a.y;
    return {left: Math.max(0, left), top: Math.max(0, top), w: Math.min(w, a.r.width), h: Math.min(h, a.r.height), r: a.r};
  };

  stage.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    stage.setPointerCapture(event.pointerId);
    start = point(event);
    box = null;
    event.preventDefault();
  });
  stage.addEventListener('pointermove', (event) => {
    if (!start) return;
    box = rectangle(start, point(event));
    Object.assign(band.style, {left: box.left + 'px', top: box.top + 'px', width: box.w + 'px', height: box.h + 'px'});
    band.hidden = false;
  });
  const finish = () => {
    band.hidden = true;
    const done = box;
    start = null;
    box = null;
    if (!done || done.w < 8 || done.h < 6) return;  // a click, not a drag
    const z = (status && status.settings.zoom) || WHOLE;
    const fx = (v) => v / done.r.width;
    const fy = (v) => v / done.r.height;
    const zw = z[2] - z[0];
    const zh = z[3] - z[1];
    let w = Math.max(MIN_ZOOM[0], Math.round(fx(done.w) * zw));
    let h = Math.max(MIN_ZOOM[1], Math.round(fy(done.h) * zh));
    let left = Math.round(z[0] + fx(done.left) * zw);
    let top = Math.round(z[1] + fy(done.top) * zh);
    w = Math.min(w, WHOLE[2]);
    h = Math.min(h, WHOLE[3]);
    left = Math.min(Math.max(left, 0), WHOLE[2] - w);
    top = Math.min(Math.max(top, 0), WHOLE[3] - h);
    api('/api/settings', {zoom: [left, top, left + w, top + h]});
  };
  stage.addEventListener('pointerup', finish);
  stage.addEventListener('pointercancel', () => { start = null; box = null; band.hidden = true; });
}

// The preview is an MJPEG stream (opened here, once the handlers are set). When it does not come, the page asks why: every preview place
// taken (said in words, and tried again later), or kvxcam gone or restarted.
function wirePreview() {
  const preview = $('preview');
  preview.onload = () => showPreviewNote('');
  preview.onerror = () => {
    if (connection === 'ok' && preview.getAttribute('src')) checkPreview();
  };
  restartPreview();  // asked for only now, so that its answer cannot come before the handlers
}

function restartPreview() {
  if (connection === 'ok') $('preview').src = '/preview.mjpg?again=' + Date.now();
}

async function checkPreview() {
  const asking = new AbortController();
  let response = null;
  try {
    response = await fetch('/preview.mjpg', {signal: asking.signal});
  } catch (error) {
    showConnection('gone');
  }
  if (response && response.status === 401) showConnection('restarted');
  if (response && response.status === 503) {
    let answer = {};
    try {
      answer = await response.json();
    } catch (error) {
      // said below without the server's words
    }
    showPreviewNote('No preview: ' + (answer.error || 'kvxcam shows it to a few pages at a time') +
                    '. This page tries again every few seconds.');
  }
  asking.abort();  // a stream that did come is not needed here
  setTimeout(restartPreview, PREVIEW_RETRY_MS);
}

async function poll() {
  await api('/api/status', undefined, true);
  setTimeout(poll, 1000);
}

wire();
loadDevices();
poll();
