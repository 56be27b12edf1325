// The page's icons: Material Design paths on the 24×24 grid. lib/mdi-icons.js is written from the
// @mdi/js package by scripts/ui-libs.sh with exactly the mdi names used below.
import * as mdi from './lib/mdi-icons.js';

const paths = {
  doc: mdi.mdiFileDocumentOutline,
  close: mdi.mdiClose,
  mark: mdi.mdiBookmarkOutline,
  markOn: mdi.mdiBookmark,
  back: mdi.mdiArrowLeft,
  dots: mdi.mdiDotsVertical,
  search: mdi.mdiMagnify,
  plus: mdi.mdiPlus,
  minus: mdi.mdiMinus,
  up: mdi.mdiChevronUp,
  down: mdi.mdiChevronDown,
  left: mdi.mdiChevronLeft,
  right: mdi.mdiChevronRight,
  edit: mdi.mdiPencil,
  undo: mdi.mdiUndo,
  redo: mdi.mdiRedo,
  check: mdi.mdiCheck,
  highlight: mdi.mdiFormatColorHighlight,
  text: mdi.mdiFormatText,
  form: mdi.mdiCheckboxMarkedOutline,
  eraser: mdi.mdiEraser,
  panel: mdi.mdiDockLeft,
  outline: mdi.mdiTableOfContents,
  thumbs: mdi.mdiViewGridOutline,
};

export function icon(name, size = 24) {
  return `<svg class="i" width="${size}" height="${size}" viewBox="0 0 24 24" aria-hidden="true">` +
    `<path fill="currentColor" d="${paths[name]}"/></svg>`;
}
