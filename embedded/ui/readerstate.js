// The reader's shared record: the open document, its pdf.js objects and where the reader stands.
// Every reader module reads it; reader.js fills it when a document opens and empties it on close.
import { S, $ } from './core.js';

export const R = {
  doc: null,          // the host's record from "doc:open"
  task: null,         // pdf.js's loading task
  pdf: null,          // the pdf.js document, wrapped by the text repair
  viewer: null,       // pdf.js's viewer, its event bus, link service and find controller
  bus: null,
  links: null,
  find: null,
  listeners: null,    // an AbortController that ends every listener of the current viewer
  page: 1,
  pages: 0,
  marks: new Set(),   // bookmarked page numbers
  locked: false,      // encrypted: readable, never editable
  hasForms: false,
  barAway: false,
  quietAt: -Infinity,   // time of the last zoom or jump: the scrolling they cause never slides the bar
};

// pdf.js (lib), its viewer components (ui) and its worker, once reader.js has loaded them.
export const PDFJS = { lib: null, ui: null, worker: null };

// Filled in by editing: called with (page number, page view) after a page is drawn, and with the
// viewer after it is built.
export const hooks = { pageRendered: null, viewerBuilt: null };

export const isSingle = () => S.settings.layout === 'single';

export const formsOn = () => !!(S.settings.edit && S.settings.forms);

export const scroller = () => $('viewerContainer');
