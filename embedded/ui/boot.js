// Starts the pdf.js worker while the page's modules load: its code is the largest the page runs and
// the first thing a window opened for a file waits for. The reader takes it over once (reader.js).
try {
  globalThis.pdfWorkerPort = new Worker('pdf-worker.js', { type: 'module', name: 'reader' });
} catch {
  globalThis.pdfWorkerPort = null;  // the reader starts its own
}
