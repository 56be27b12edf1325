// A page-wide channel of events, so that a module can tell the shell something without importing
// it (the shell imports the screens, never the other way round).
const bus = new EventTarget();

export function tell(name, detail = null) {
  bus.dispatchEvent(new CustomEvent(name, { detail }));
}

export function listen(name, fn) {
  bus.addEventListener(name, (e) => fn(e.detail));
}
