#!/usr/bin/env bash
# dorvo.exe under Wine, which has no WebView2 runtime: the start asks for it in the chosen language
# (Persian by default, English when the settings say so), "No" ends it with status 0 and nothing
# written, and a second start while the question is open hands over instead of asking again.
# Screenshots of the questions go to test-output/wine/.
#   tests/wine/program.sh BUILD_DIR    (after `make windows`; `make e2e-windows` does both)
set -euo pipefail
cd "$(dirname "$0")/../.."
export LC_ALL=C.UTF-8
. scripts/wine-env.sh "$1"
exe="$build/dorvo.exe"
probe="$build/dorvo_question_probe.exe"
shots=test-output/wine
mkdir -p "$shots"
work=$(mktemp -d)
trap 'wine_cleanup; rm -rf "$work"' EXIT
failed=0

fail() {
  echo "e2e-windows: FAIL: $*"
  failed=1
}

# The Windows text of a key in a language, as the program carries it.
text() {
  sed -n "/^const $1 = {/,/^};/p" embedded/ui/i18n.js | sed -n "s/^ *'$2': '\(.*\)',\$/\1/p"
}

# The probe's answer: the number of message boxes, then the first one's title and text.
probe() {
  wine "$probe" "$@" | tr -d '\r'
}

# Waits up to two minutes for a message box; false when none came.
waitForQuestion() {
  for _ in $(seq 240); do
    local shown
    shown=$(probe | head -1)
    [ "${shown:-0}" -gt 0 ] && return 0
    sleep 0.5
  done
  return 1
}

# How many X windows carry the title: what the display, not Windows, shows.
xWindowsTitled() {
  local n=0 id
  for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    [ "$(xprop -id "$id" _NET_WM_NAME 2>/dev/null)" = "_NET_WM_NAME(UTF8_STRING) = \"$1\"" ] && n=$((n + 1))
  done
  echo "$n"
}

# Waits up to a minute for the process to end; status is its exit status, or "running".
waitForEnd() {
  status=running
  for _ in $(seq 120); do
    if ! kill -0 "$1" 2>/dev/null; then
      status=0
      wait "$1" || status=$?
      return
    fi
    sleep 0.5
  done
}

# The data folder's files with their sizes and times; "" while it does not exist. (The start makes
# the empty folder of the engine's data before it checks for the engine.)
listing() {
  [ -d "$1" ] || return 0
  (cd "$1" && find . -type f -exec ls -l --time-style=+%s.%N {} + | sort)
}

# One start in a fresh data folder, the language given by settings.json ("" for none); asserts the
# question, a second start meanwhile, the answer No and what was left behind.
check() {
  local lang=$1 home="$work/home-${1:-default}"
  local data="$home/Dorvo Data" want=${1:-fa}
  mkdir -p "$home"
  if [ -n "$lang" ]; then
    mkdir -p "$data"
    printf '{"language": "%s"}\n' "$lang" >"$data/settings.json"
  fi
  local before
  before=$(listing "$data")

  DORVO_HOME="Z:$home" wine "$exe" &
  local first=$!
  if ! waitForQuestion; then
    fail "$want: no question within two minutes"
    kill "$first" 2>/dev/null
    return
  fi
  import -window root "$shots/question-$want.png"
  local got title body
  got=$(probe)
  title=$(sed -n 2p <<<"$got")
  body=$(sed -n 3p <<<"$got")
  [ "$title" = "$(text "$want" app.name)" ] || fail "$want: the question's title is \"$title\""
  [ "$body" = "$(text "$want" boot.noWebView2)" ] || fail "$want: the question's text is \"$body\""
  local shown
  shown=$(xWindowsTitled "$title")
  [ "$shown" = 1 ] || fail "$want: the display shows $shown windows titled \"$title\""

  # A second start hands its file to the first, which is busy asking, and ends.
  DORVO_HOME="Z:$home" wine "$exe" "C:/a b/نامه.pdf" &
  local second=$!
  waitForEnd "$second"
  [ "$status" = 0 ] || fail "$want: the second start ended with $status"
  [ "$(probe | head -1)" = 1 ] || fail "$want: a second question opened"

  probe no >/dev/null
  waitForEnd "$first"
  [ "$status" = 0 ] || fail "$want: after No the start ended with $status"
  local after
  after=$(listing "$data")
  [ "$after" = "$before" ] || fail "$want: files written: $(diff <(echo "$before") <(echo "$after") | grep '^>')"
  # Whatever a failure left running would be seen by the next check.
  kill "$first" "$second" 2>/dev/null || true
  wait "$first" "$second" 2>/dev/null || true
}

check ""
check en
if [ "$failed" = 0 ]; then
  echo "e2e-windows: the missing-runtime question in Persian and English, its No, and the hand-off meanwhile: passed"
fi
exit "$failed"
