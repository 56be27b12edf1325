// An edited copy written as an update that follows the opened file's own bytes: only the objects
// that changed are written, with a cross-reference section of the file's own kind that points back
// to the file's last one. Saving edits to a large scan then moves kilobytes instead of the file.

const latin1 = (bytes) => new TextDecoder('latin1').decode(bytes);
const ascii = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

// Where the file's last cross-reference section begins, whether it is a stream, and how many
// object numbers it declares; none when the file's end does not say so plainly (a damaged file
// gets a whole copy instead).
export function lastSection(bytes) {
  const tailFrom = Math.max(0, bytes.length - 4096);
  const tail = latin1(bytes.subarray(tailFrom));
  const mark = tail.lastIndexOf('startxref');
  const at = Number(/^startxref\s+(\d+)\s/.exec(tail.slice(mark))?.[1]);
  if (mark < 0 || !(at > 0 && at < bytes.length)) return null;
  const head = latin1(bytes.subarray(at, at + 4096));
  if (/^xref\s/.test(head)) {
    const trailer = tail.lastIndexOf('trailer', mark);
    const size = Number(/\/Size\s+(\d+)/.exec(trailer < 0 ? '' : tail.slice(trailer, mark))?.[1]);
    return size > 0 ? { at, stream: false, size } : null;
  }
  const dict = /^\d+\s+\d+\s+obj\s*<<([\s\S]*?)\bstream\b/.exec(head)?.[1] ?? '';
  const size = Number(/\/Size\s+(\d+)/.exec(dict)?.[1]);
  return /\/Type\s*\/XRef\b/.test(dict) && size > 0 ? { at, stream: true, size } : null;
}

// Remembers every object of a freshly loaded document; the answer lists, once edited, the objects
// that are new or differ from what the file holds. New objects are numbered after every number
// the file declares, so none can take the place of an object pdf-lib did not read.
export function watchChanges(lib, context, section) {
  context.largestObjectNumber = Math.max(context.largestObjectNumber, section.size - 1);
  const text = (object) => (object instanceof lib.PDFStream ? object.dict.toString() : object.toString());
  const before = new Map();
  for (const [ref, object] of context.enumerateIndirectObjects()) {
    before.set(ref, { object, contents: object.contents, text: text(object) });
  }
  return () => context.enumerateIndirectObjects()
    .filter(([ref, object]) => {
      const was = before.get(ref);
      return !was || was.object !== object || was.contents !== object.contents || was.text !== text(object);
    })
    .sort(([a], [b]) => a.objectNumber - b.objectNumber);
}

// The bytes that follow the opened file's length bytes: the changed objects, the cross-reference
// section and the trailer, with the file's root, information and identifier.
export function updateBytes(lib, context, changed, section, length, endsWithNewline) {
  const pieces = [];
  let offset = length;
  const add = (piece) => {
    pieces.push(piece);
    offset += piece.length;
  };
  const write = (ref, object) => {
    add(ascii(`${ref.objectNumber} ${ref.generationNumber} obj\n`));
    const body = new Uint8Array(object.sizeInBytes());
    object.copyBytesInto(body, 0);
    add(body);
    add(ascii('\nendobj\n'));
  };
  if (!endsWithNewline) add(ascii('\n'));
  const entries = changed.map(([ref, object]) => {
    const entry = [ref, offset];
    write(ref, object);
    return entry;
  });
  const { Root, Info, ID } = context.trailerInfo;
  const trailer = context.obj({ Size: context.largestObjectNumber + 1, Root, Info, ID, Prev: section.at });
  const xrefAt = offset;
  if (section.stream) {
    const ref = context.nextRef();
    trailer.set(lib.PDFName.of('Size'), lib.PDFNumber.of(ref.objectNumber + 1));
    const xref = lib.PDFCrossRefStream.create(trailer, false);
    for (const [r, at] of entries) xref.addUncompressedEntry(r, at);
    xref.addUncompressedEntry(ref, xrefAt);
    write(ref, xref);
  } else {
    const xref = lib.PDFCrossRefSection.createEmpty();
    for (const [r, at] of entries) xref.addEntry(r, at);
    for (const part of [xref, lib.PDFTrailerDict.of(trailer)]) {
      const bytes = new Uint8Array(part.sizeInBytes());
      part.copyBytesInto(bytes, 0);
      add(bytes);
      add(ascii('\n'));
    }
  }
  add(ascii(`startxref\n${xrefAt}\n%%EOF\n`));
  const out = new Uint8Array(offset - length);
  let at = 0;
  for (const piece of pieces) {
    out.set(piece, at);
    at += piece.length;
  }
  return out;
}
