// The pdf.js worker, with the JPEG decoder it looks for in place before it loads, ligatures that
// keep their letters' order in right-to-left text, and its own inflate for compressed streams.
import './own-inflate.js';
import './jpeg-decoder.js';
import './ligatures.js';
import './lib/pdfjs/pdf.worker.min.mjs';
