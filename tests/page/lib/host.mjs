// A stand-in for the engine's web-message object and the host behind it, put in place before the
// bridge script runs (page.addInitScript(standInHost, answers)). It answers requests from
// `answers` (channel -> { value } or { error }; app:set merges into the settings of app:state),
// records every request in window.sent, and window.hostEvent(name, value) sends the page an event.
export function standInHost(answers) {
  const webview = new EventTarget();
  const deliver = (message) => setTimeout(() =>
    webview.dispatchEvent(new MessageEvent('message', { data: 'T:' + JSON.stringify(message) })));
  const state = answers['app:state']?.value;
  window.sent = [];
  window.hostEvent = (ev, v = null) => deliver({ ev, v });
  webview.postMessage = (text) => {
    const msg = JSON.parse(text);
    window.sent.push(msg);
    if (!msg.i) return;
    if (msg.c === 'app:set' && state) {
      Object.assign(state.settings, msg.a[0]);
      deliver({ r: msg.i, v: state.settings });
      return;
    }
    const answer = answers[msg.c] || {};
    deliver('error' in answer ? { r: msg.i, e: answer.error } : { r: msg.i, v: answer.value ?? null });
  };
  window.chrome = { webview };
}
