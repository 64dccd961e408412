// The closing report of bench/run-bench: every figure measured beside the reference package as one
// ratio (ours ÷ the reference's, lower is better), printed as one table and written under the
// report directory as a table (ratios.tsv) and a bar chart (ratios.svg, drawn by gnuplot).
//
//   node report.mjs FIGURES.jsonl EARLIER.json REPORT_DIR
//
// FIGURES.jsonl holds one object a line: {"figure", "ours", "ref", "unit"}, and for a time
// "cpu_ratio", the same ratio of processor times (on a shared machine, what the work cost when the
// wall clock is stretched by waiting for a processor). EARLIER.json maps a
// figure's name to its ratio as measured before the last round of work on it: where a figure has
// one, the table shows it beside the new ratio, so that a figure we lead on can be seen not to
// have slipped.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [figuresFile, earlierFile, reportDir] = process.argv.slice(2);
if (!figuresFile || !earlierFile || !reportDir) {
  console.error('usage: node report.mjs FIGURES.jsonl EARLIER.json REPORT_DIR');
  process.exit(2);
}
const rows = fs.readFileSync(figuresFile, 'utf8').split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
const earlier = fs.existsSync(earlierFile) ? JSON.parse(fs.readFileSync(earlierFile, 'utf8')) : {};

const figures = rows
  .filter((r) => Number.isFinite(r.ours) && Number.isFinite(r.ref) && r.ref > 0)
  .map((r) => ({ ...r, ratio: r.ours / r.ref, earlier: earlier[r.figure] }));
const skipped = rows.length - figures.length;

const amount = (v, unit) => `${v >= 100 ? v.toFixed(0) : v.toFixed(1)} ${unit}`;
const width = Math.max(6, ...figures.map((f) => f.figure.length));
const header = `${'figure'.padEnd(width)}  ${'ours'.padStart(12)}  ${'reference'.padStart(12)}  ${'ratio'.padStart(7)}  ${'cpu'.padStart(7)}  ${'earlier'.padStart(7)}`;
console.log('\nevery figure as a ratio: ours ÷ the reference\'s (lower is better; cpu: of processor times; earlier: before the last round of work)');
console.log(header);
console.log('-'.repeat(header.length));
for (const f of figures) {
  const before = f.earlier === undefined ? '' : f.earlier.toFixed(3);
  const mark = f.earlier === undefined ? '' : f.ratio <= f.earlier ? '' : '  (above its earlier ratio)';
  console.log(`${f.figure.padEnd(width)}  ${amount(f.ours, f.unit).padStart(12)}  ${amount(f.ref, f.unit).padStart(12)}  ` +
              `${f.ratio.toFixed(3).padStart(7)}  ${(f.cpu_ratio === undefined ? '' : f.cpu_ratio.toFixed(3)).padStart(7)}  ${before.padStart(7)}${mark}`);
}
if (skipped) console.log(`(${skipped} figure(s) not measured on one side, left out)`);

fs.mkdirSync(reportDir, { recursive: true });
const tsv = ['figure\tours\treference\tunit\tratio\tprocessor time ratio\tearlier ratio',
  ...figures.map((f) => [f.figure, f.ours, f.ref, f.unit, f.ratio.toFixed(4), f.cpu_ratio === undefined ? '' : f.cpu_ratio.toFixed(4),
                         f.earlier === undefined ? '' : f.earlier].join('\t'))];
fs.writeFileSync(path.join(reportDir, 'ratios.tsv'), tsv.join('\n') + '\n');

// gnuplot reads the bars from a data file of its own: the label quoted, the earlier ratio as "-"
// (missing) where there is none.
const quote = (s) => `"${s.replace(/["\\]/g, '')}"`;
fs.writeFileSync(path.join(reportDir, 'ratios.dat'),
  figures.map((f) => `${quote(f.figure)} ${f.ratio} ${f.earlier === undefined ? '-' : f.earlier}`).join('\n') + '\n');
const svg = path.join(reportDir, 'ratios.svg');
const script = `
set terminal svg size 1100,${Math.max(400, 130 + 22 * figures.length)} dynamic font "sans,11"
set output ${quote(svg)}
set datafile missing "-"
set title "ours / the reference (lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set xtics rotate by -50 scale 0 font ",9"
set ylabel "ratio"
set yrange [0:*]
set grid ytics
set key top left
set arrow from graph 0, first 1 to graph 1, first 1 nohead dashtype 2 lc rgb "#aa0000"
plot ${quote(path.join(reportDir, 'ratios.dat'))} using 3:xtic(1) title "earlier" lc rgb "#bbbbbb", \\
     '' using 2 title "now" lc rgb "#3070b0"
`;
fs.writeFileSync(path.join(reportDir, 'ratios.gp'), script);
const plot = spawnSync('gnuplot', [path.join(reportDir, 'ratios.gp')], { encoding: 'utf8' });
if (plot.error || plot.status !== 0) {
  console.log(`report: ${path.join(reportDir, 'ratios.tsv')} (no chart: gnuplot ${plot.error ? 'is not installed' : 'failed: ' + plot.stderr.trim()})`);
} else {
  console.log(`report: ${svg} and ${path.join(reportDir, 'ratios.tsv')}`);
}
