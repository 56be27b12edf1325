// A stand-in for the engine's web-message object and the host behind it, put in place before the
// bridge script runs (page.addInitScript(standInHost, answers)). It answers requests from
// `answers` (channel -> { value } or { error }; app:set merges into the settings of app:state),
// records every request in window.sent, and window.hostEvent(name, value) sends the page an event.
// An answer may instead be { cases: { first argument -> answer } }, chosen by the request's first
// argument; an answer with `hold: true` waits until window.releaseHeld() sends every held answer,
// so a test can decide the order in which answers arrive.
export function standInHost(answers) {
  const webview = new EventTarget();
  const deliver = (message) => setTimeout(() =>
    webview.dispatchEvent(new MessageEvent('message', { data: 'T:' + JSON.stringify(message) })));
  const state = answers['app:state']?.value;
  let held = [];
  window.sent = [];
  window.hostEvent = (ev, v = null) => deliver({ ev, v });
  window.releaseHeld = () => {
    for (const message of held) deliver(message);
    held = [];
  };
  webview.postMessage = (text) => {
    const msg = JSON.parse(text);
    window.sent.push(msg);
    if (!msg.i) return;
    if (msg.c === 'app:set' && state) {
      Object.assign(state.settings, msg.a[0]);
      deliver({ r: msg.i, v: state.settings });
      return;
    }
    let answer = answers[msg.c] || {};
    if (answer.cases) answer = answer.cases[msg.a?.[0]] || {};
    const reply = 'error' in answer ? { r: msg.i, e: answer.error } : { r: msg.i, v: answer.value ?? null };
    if (answer.hold) held.push(reply);
    else deliver(reply);
  };
  window.chrome = { webview };
}
