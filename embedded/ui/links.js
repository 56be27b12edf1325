// Links to the outside world and the pages' right-click menu. pdf.js follows links inside the
// document itself; web and e-mail links never open inside the page but go to the host.
import { S, el, invoke, T, toast, openMenu } from './core.js';
import { E } from './edit.js';
import { R, PDFJS, scroller } from './readerstate.js';
import { openFind } from './find.js';

const OUTSIDE = /^(https?|mailto):/i;

// pdf.js's link service, keeping each link's address on its element: with links switched off
// pdf.js leaves the address out of the link, and the right-click menu still offers to copy it.
export function createLinkService(options) {
  class ReaderLinks extends PDFJS.ui.PDFLinkService {
    addLinkAttributes(link, url, newWindow) {
      super.addLinkAttributes(link, url, newWindow);
      link.dataset.url = url;
      link.title = link.title.replace(/^Disabled: /, '');
    }
  }
  return new ReaderLinks(options);
}

function outsideLink(target) {
  const url = target.closest?.('.annotationLayer a[data-url]')?.dataset.url;
  return url && OUTSIDE.test(url) ? url : null;
}

const openLink = (url) => invoke('app:link', url).catch(() => {});

// A web or e-mail address from elsewhere in the page (the outline) follows the same rule as a link
// on a page: only when links are on and not while editing.
export function openOutside(url) {
  if (OUTSIDE.test(url) && S.settings.links && !E.on) openLink(url);
}

function onClick(e) {
  const url = outsideLink(e.target);
  if (!url) return;
  e.preventDefault();
  e.stopPropagation();
  if (e.type === 'click' && S.settings.links && !E.on) openLink(url);
}

function mailAddress(url) {
  const address = url.replace(/^mailto:/i, '').split('?')[0];
  try {
    return decodeURIComponent(address);
  } catch {
    return address;
  }
}

const selectedText = () => String(getSelection() || '').replace(/\s+/g, ' ').trim();

export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const area = el('textarea');
    area.value = text;
    area.style.cssText = 'position:fixed;opacity:0;pointer-events:none';
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
  toast(T('ctx.copied'));
}

function menuItems(target) {
  const url = outsideLink(target);
  if (url) {
    const mail = /^mailto:/i.test(url);
    return [
      S.settings.links && { label: T(mail ? 'ctx.mail' : 'ctx.open'), act: () => openLink(url) },
      { label: T(mail ? 'ctx.copyMail' : 'ctx.copyLink'), act: () => copyText(mail ? mailAddress(url) : url) },
    ];
  }
  const text = S.settings.select ? selectedText() : '';
  if (!text) return [];
  return [
    { label: T('ctx.copy'), key: 'Ctrl+C', act: () => copyText(text) },
    S.settings.search && { label: T('ctx.find'), act: () => openFind(text.slice(0, 120)) },
  ];
}

function onContextMenu(e) {
  if (!R.doc) return;
  const items = menuItems(e.target).filter(Boolean);
  if (!items.length) return;
  e.preventDefault();
  openMenu({ x: e.clientX, y: e.clientY }, items);
}

export function initLinks() {
  const c = scroller();
  c.addEventListener('click', onClick, true);
  c.addEventListener('auxclick', onClick, true);
  c.addEventListener('contextmenu', onContextMenu);
}
