#!/usr/bin/env bash
# Copies the page's third-party files from node_modules into embedded/ui (lib/ and fonts/), where
# the build compiles them into the program. Copies only what changed, so an unchanged tree keeps
# its timestamps and nothing is rebuilt.
set -euo pipefail
cd "$(dirname "$0")/.."
nm=node_modules
ui=embedded/ui

put() {  # put SOURCE DEST
  install -C -D -m 644 "$1" "$2"
}
put_dir() {  # put_dir SOURCE_DIR DEST_DIR [find filters…]
  local src=$1 dst=$2
  shift 2
  while IFS= read -r -d '' f; do
    put "$f" "$dst/${f#"$src"/}"
  done < <(find "$src" -type f "$@" -print0)
}

pdfjs=$nm/pdfjs-dist
put "$pdfjs/build/pdf.min.mjs" "$ui/lib/pdfjs/pdf.min.mjs"
put "$pdfjs/build/pdf.worker.min.mjs" "$ui/lib/pdfjs/pdf.worker.min.mjs"
put "$pdfjs/web/pdf_viewer.mjs" "$ui/lib/pdfjs/pdf_viewer.mjs"
put "$pdfjs/web/pdf_viewer.css" "$ui/lib/pdfjs/pdf_viewer.css"
put "$pdfjs/LICENSE" "$ui/lib/pdfjs/LICENSE"
put_dir "$pdfjs/cmaps" "$ui/lib/pdfjs/cmaps"
put_dir "$pdfjs/standard_fonts" "$ui/lib/pdfjs/standard_fonts"
put_dir "$pdfjs/iccs" "$ui/lib/pdfjs/iccs"
put_dir "$pdfjs/web/images" "$ui/lib/pdfjs/images"
# The image decoders and colour management; the script-evaluation engine stays out (no eval).
put_dir "$pdfjs/wasm" "$ui/lib/pdfjs/wasm" ! -iname '*quickjs*'

put "$nm/pdf-lib/dist/pdf-lib.min.js" "$ui/lib/pdf-lib.min.js"
put "$nm/pdf-lib/LICENSE.md" "$ui/lib/pdf-lib-LICENSE.md"

vazir=$nm/@fontsource-variable/vazirmatn
for subset in arabic latin-ext latin; do
  put "$vazir/files/vazirmatn-$subset-wght-normal.woff2" "$ui/fonts/vazirmatn-$subset-wght-normal.woff2"
done
put "$vazir/LICENSE" "$ui/fonts/OFL-Vazirmatn.txt"

# The host's own compiled-in components (licenses/README.md).
put licenses/nlohmann-json.txt "$ui/lib/nlohmann-json-LICENSE"

# Icons: only the @mdi/js paths that icons.js names, as a small module, and the package's licence.
mdi_tmp=$(mktemp)
trap 'rm -f "$mdi_tmp"' EXIT
grep -o 'mdi[A-Z][A-Za-z0-9]*' "$ui/icons.js" | sort -u | xargs node --input-type=module -e '
  const mdi = await import("@mdi/js");
  const lines = ["// Written by scripts/ui-libs.sh from @mdi/js; do not edit."];
  for (const name of process.argv.slice(1)) {
    if (!mdi[name]) throw new Error(`@mdi/js has no icon ${name}`);
    lines.push(`export const ${name} = ${JSON.stringify(mdi[name])};`);
  }
  console.log(lines.join("\n"));' > "$mdi_tmp"
put "$mdi_tmp" "$ui/lib/mdi-icons.js"
put "$nm/@mdi/js/LICENSE" "$ui/lib/mdi-LICENSE"

# Artwork: our SVG sources drawn into WebP pictures, again only when a source is newer.
art() {  # art NAME SIZE
  local src=art/$1.svg dst=$ui/img/$1.webp
  if [ ! -f "$dst" ] || [ -n "$(find art -name '*.svg' -newer "$dst")" ]; then
    mkdir -p "$ui/img"
    rsvg-convert -w "$2" -h "$2" "$src" | convert png:- -define webp:lossless=true "$dst.tmp"
    mv "$dst.tmp" "$dst"
  fi
}
art logo_mark 768
art about_logo 256

# The program icon as PNGs at the sizes of kIconSizes (src/openwith_desktop.h): the app's picture,
# and at 24 px and below a simpler drawing that stays legible.
icon() {  # icon SIZE NAME
  local dst=$ui/img/icon/$1.png
  if [ ! -f "$dst" ] || [ -n "$(find art -name '*.svg' -newer "$dst")" ]; then
    mkdir -p "$ui/img/icon"
    rsvg-convert -w "$1" -h "$1" -o "$dst.tmp" "art/$2.svg"
    mv "$dst.tmp" "$dst"
  fi
}
for size in 256 128 64 48 40 32; do icon "$size" about_logo; done
for size in 24 20 16; do icon "$size" icon_small; done
