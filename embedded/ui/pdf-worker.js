// The pdf.js worker, with the JPEG decoder it looks for in place before it loads.
import './jpeg-decoder.js';
import './lib/pdfjs/pdf.worker.min.mjs';
