// A window waiting for its file or showing the home page compiles pdf.js's link finder ahead, which
// only helps while ours is the very expression pdf.js uses: the engine shares the compiled code by
// source and flags.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { LINK_FINDER, warmLinkFinder } from '../../embedded/ui/linkfinder.js';

test("the link finder compiled ahead is pdf.js's own", () => {
  const viewer = readFileSync(new URL('../../embedded/ui/lib/pdfjs/pdf_viewer.mjs', import.meta.url), 'utf8');
  assert.ok(viewer.includes(`= /${LINK_FINDER.source}/${LINK_FINDER.flags};`), 'pdf.js finds links with another expression now');
  warmLinkFinder();
  assert.deepEqual('see www.example.org, or mail a@example.org'.match(LINK_FINDER), ['www.example.org', 'a@example.org']);
});
