// pdf.js inflates a page's content with the engine's DecompressionStream where one exists. In
// WebKit that is zlib, whose state and window come from the C allocator's arena of the worker's
// thread; freed only when the stream is collected, they leave those arenas fragmented, and a
// window that had read its texts ahead kept some 15 MiB more for good. pdf.js's own inflate
// keeps everything in the script's heap and measured no slower, for content and for pictures.
delete globalThis.DecompressionStream;
