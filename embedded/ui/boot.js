// In a window made for a file (the host says so by "#file"), pdf.js's worker starts while the
// page's modules load: its code is the largest the page runs and the first thing the document waits
// for. The reader takes it over once (reader.js); the home page starts nothing.
globalThis.pdfWorkerPort = null;
if (location.hash === '#file') {
  try {
    globalThis.pdfWorkerPort = new Worker('pdf-worker.js', { type: 'module', name: 'reader' });
  } catch {
    // the reader starts its own
  }
}
