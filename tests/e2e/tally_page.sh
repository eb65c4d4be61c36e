#!/usr/bin/env bash
# askmaker --tally --format html drawn by a real browser (headless Chromium): each question's
# bars come in the order of the text tally and are as long, relative to each other, as its
# counts; an answer that holds markup shows as the characters typed, and the page runs no
# script of anyone's. The page is loaded in a frame of a test page whose own script measures
# the drawn bars, and Chromium's DOM dump carries the measurements out.
# Arguments: door binary, maker binary, source dir, testdata dir.
set -u
maker=$2
browser=$(command -v chromium || command -v chromium-browser) ||
  { echo "chromium is not installed (./run-tests installs it): skipped"; exit 77; }
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

cd "$work" || exit 1
dash=$(printf '%077d' 0 | tr 0 -)
block() {  # block NAME DATE ANSWER...
  printf '%s\r\n%s Questionaire answers on %s at 10:00\r\n%s\r\n' "$dash" "$1" "$2" "$dash"
  shift 2
  for a in "$@"; do printf '%s\r\n' "$a"; done
  printf '%s\r\n' "$dash"
}
printf 'DISPLAY 11 0 VOTE?\r\nASK  5  1\r\nDISPLAY 11 0 WHY?\r\nASK 40  2\r\n' > QUESTT.Q-A
markup='<b id="injected">bold</b><script>x</script>'
{
  block 'Ann Lee' 02/06/91 yes fun
  block 'Bob Oak' 02/06/91 no "$markup"
  block 'Cy Fir' 02/07/91 yes fun
  block 'Di Elm' 02/07/91 maybe cost
  block 'Ed Ash' 02/08/91 YES "$markup"
  block 'Flo Yew' 02/08/91 no fun
  block 'Gus Bay' 02/09/91 yes ''
} > QUESTT.ASW
"$maker" --tally T > tally.txt || bad "the text tally failed"
"$maker" --tally T --format html > page.html || bad "the html tally failed"

cat > measure.html <<'HTML'
<!DOCTYPE html><html><body>
<iframe id="page" src="page.html" width="900" height="3000"></iframe>
<pre id="out">not measured</pre>
<script>
document.getElementById('page').onload = () => {
  const d = document.getElementById('page').contentDocument;
  const lines = [];
  d.querySelectorAll('svg').forEach((svg, chart) => {
    svg.querySelectorAll('g.bar').forEach((g) => {
      const box = g.querySelector('rect').getBoundingClientRect();
      const label = g.querySelector('text').textContent;
      lines.push(['bar', chart, box.width.toFixed(3), label].join('\t'));
    });
  });
  lines.push(['scripts', d.querySelectorAll('script').length].join('\t'));
  lines.push(['injected', d.querySelectorAll('#injected').length].join('\t'));
  document.getElementById('out').textContent = lines.join('\n');
};
</script></body></html>
HTML

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$work/profile"
       --allow-file-access-from-files)
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$work/measure.html" \
  > dom.html 2> browser.err || bad "chromium failed: $(tail -3 browser.err)"
timeout 120 "$browser" "${flags[@]}" --hide-scrollbars --window-size=800,900 \
  --screenshot="$work/page.png" "file://$work/page.html" >/dev/null 2>> browser.err ||
  bad "chromium made no screenshot: $(tail -3 browser.err)"
[ "$(head -c 8 page.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  bad "the screenshot is not a PNG"

node - tally.txt dom.html <<'JS' || fail=1
const fs = require('fs');
const [text, dom] = process.argv.slice(2).map((f) => fs.readFileSync(f, 'utf8'));
let failed = false;
const bad = (m) => { console.log('FAIL: ' + m); failed = true; };

// The text tally: per question, its rows' answers and counts.
const expected = [];
for (const line of text.split('\n')) {
  const row = /^  (.{24}) .{40} +(\d+) +(\d+)%$/u.exec(line);
  if (row) expected[expected.length - 1].push({ answer: row[1].trimEnd(), count: +row[2] });
  else if (/\(\d+ answers?\)$/.test(line)) expected.push([]);
}

const out = /<pre id="out">([^]*?)<\/pre>/.exec(dom);
if (!out) { bad('no measurements in the DOM dump'); process.exit(1); }
const unescape = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
  .replace(/&#39;/g, "'").replace(/&amp;/g, '&');
const drawn = [];
const facts = {};
for (const line of unescape(out[1]).split('\n')) {
  const f = line.split('\t');
  if (f[0] === 'bar') (drawn[+f[1]] = drawn[+f[1]] || []).push({ width: +f[2], label: f[3] });
  else facts[f[0]] = +f[1];
}
if (drawn.length !== expected.length) bad(`${drawn.length} charts drawn, ${expected.length} questions`);
expected.forEach((rows, q) => {
  const bars = drawn[q] || [];
  if (bars.length !== rows.length) bad(`question ${q + 1}: ${bars.length} bars for ${rows.length} rows`);
  const largest = rows[0].count;
  rows.forEach((row, i) => {
    const bar = bars[i];
    if (!bar) return;
    const label = row.answer === '(empty)' ? '(empty)' : row.answer;
    if (!label.endsWith('\u2026') && bar.label !== label) {
      bad(`question ${q + 1}, bar ${i + 1}: "${bar.label}", the text tally has "${label}"`);
    }
    const ratio = bar.width / bars[0].width;
    if (Math.abs(ratio - row.count / largest) > 0.005) {
      bad(`question ${q + 1}, bar ${i + 1}: drawn at ${ratio.toFixed(3)} of the longest, count ${row.count} of ${largest}`);
    }
    if (!(bar.width > 0)) bad(`question ${q + 1}, bar ${i + 1} not drawn`);
  });
});
const markup = '<b id="injected">bold</b><script>x</script>';
if (!drawn.some((bars) => bars.some((b) => markup.startsWith(b.label.replace(/\u2026$/, ''))))) {
  bad('the answer holding markup is not shown as its text');
}
if (facts.scripts !== 0) bad(`the page holds ${facts.scripts} script elements`);
if (facts.injected !== 0) bad('an answer became an element of the page');
process.exit(failed ? 1 : 0);
JS

[ $fail -eq 0 ] && echo "tally page: the bars as the text tally counts them, markup shown as text"
exit $fail
