// The pdf.js worker, with the JPEG decoder it looks for in place before it loads, and ligatures
// that keep their letters' order in right-to-left text.
import './jpeg-decoder.js';
import './ligatures.js';
import './lib/pdfjs/pdf.worker.min.mjs';
