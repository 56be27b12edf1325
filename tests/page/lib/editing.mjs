// What the editing and saving tests share: entering editing with a tool, and points on a page.

export async function startEditing(page, tool) {
  await page.click('#barEnd .ib[aria-label="Edit"]');
  await page.waitForSelector('#ebar:not([hidden]) .e-tool');
  if (tool) await page.click(`.e-tool[data-tool="${tool}"]`);
  await page.waitForSelector('.page[data-page-number="1"] .k-edits');
}

// The screen point of (fx, fy), fractions of page n's box.
export async function at(page, fx, fy, n = 1) {
  const box = await page.locator(`.page[data-page-number="${n}"]`).boundingBox();
  return [box.x + box.width * fx, box.y + box.height * fy];
}
