/*
 * Holds the whole look of the library's pages as one CSS text, compiled into the program and sent
 * unchanged by the stylesheet route. The custom properties in :root carry the shared colours, so a
 * change there reaches the text, lines, links, chart bars and play buttons that use them. Rules
 * then go from bare elements to filters, charts, maps, tables and triage forms. The selectors are
 * tied to the class names, ids and column order of the rendered markup, so a renamed class or a
 * moved column needs its rule changed here as well.
 */
#include "render/Stylesheet.h"

namespace reportlib {

// Order matters where selectors weigh the same, since the later rule wins: row hover must follow
// the even-row band, span.state-fixed must follow span.state, and a figure with both classes gets
// the map's 900px, not the chart's 680px. table.reports has a fixed layout, so its header cells
// set the widths: the first is 8em at 12px, 96px, and the fourth has no width here and takes what
// is left. The sticky header needs its opaque background and z-index, or rows would show through
// while scrolling. The raw string's css delimiter lets quotes stand unescaped; the text must not
// contain the closing sequence.
const char kLibraryStylesheet[] = R"css(:root {
  --ink: #1d2430; --muted: #5b6574; --line: #dde2e8; --band: #f5f7fa;
  --accent: #2f6fb2; --bar: #4a8bd0; --play: #1f7a3f;
}
* { box-sizing: border-box; }
body {
  margin: 0; color: var(--ink); background: #fff;
  font: 14px/1.45 system-ui, -apple-system, "Segoe UI", "DejaVu Sans", "Liberation Sans",
    Arial, sans-serif;
}
a { color: var(--accent); text-decoration: none; }
a:hover { text-decoration: underline; }
code { font: 12px/1.4 ui-monospace, "DejaVu Sans Mono", Consolas, monospace; }
header {
  position: sticky; top: 0; z-index: 1; background: #fff;
  padding: 10px 20px 8px; border-bottom: 1px solid var(--line);
}
h1 { font-size: 18px; margin: 0 0 8px; font-weight: 600; }
h2 { font-size: 15px; margin: 18px 0 6px; }
main { padding: 10px 20px 30px; }
form.filters { display: flex; flex-wrap: wrap; gap: 6px 12px; align-items: end; }
form.filters label { display: flex; flex-direction: column; font-size: 12px; color: var(--muted); }
form.filters input, form.filters select {
  font: inherit; color: var(--ink); padding: 3px 6px; min-width: 7em;
  border: 1px solid #c4ccd6; border-radius: 4px; background: #fff;
}
form.filters input[type=date] { min-width: 0; }
form.filters button {
  font: inherit; padding: 4px 14px; border: 0; border-radius: 4px;
  background: var(--accent); color: #fff; cursor: pointer;
}
.summary { margin: 4px 0 10px; color: var(--muted); }
.summary #matching { color: var(--ink); font-weight: 600; }
.summary a { margin-left: 6px; }
.overview { display: flex; flex-wrap: wrap; gap: 12px 28px; margin-bottom: 8px; }
figure.chart { margin: 0; flex: 1 1 420px; max-width: 680px; }
figure.chart figcaption { font-size: 12px; color: var(--muted); margin-bottom: 2px; }
figure.chart svg { width: 100%; height: auto; display: block; font-size: 11px; fill: var(--ink); }
figure.chart .bar { fill: var(--bar); }
figure.chart a:hover .bar { fill: var(--accent); }
figure.chart .axis { stroke: var(--line); }
figure.chart .note, figure.chart .empty { fill: var(--muted); }
figure.map { max-width: 900px; }
figure.map .grid line { stroke: var(--line); }
figure.map .grid text { fill: var(--muted); }
figure.map .frame { stroke: var(--muted); }
figure.map a:hover circle, figure.map a:hover rect { stroke: var(--ink); stroke-width: 2; }
p.maps a { margin-left: 6px; }
form.erase button.danger { background: #b3261e; color: #fff; border: 0; padding: 6px 12px;
  border-radius: 4px; cursor: pointer; }
nav.pages { margin: 8px 0; color: var(--muted); }
table { border-collapse: collapse; width: 100%; }
table.reports { table-layout: fixed; }
table.reports th, table.reports td {
  text-align: left; padding: 3px 8px; border-bottom: 1px solid var(--line);
  white-space: nowrap; overflow: hidden; text-overflow: ellipsis;
}
table.reports th { font-size: 12px; color: var(--muted); font-weight: 600; background: var(--band); }
table.reports tbody tr:nth-child(even) { background: var(--band); }
table.reports tbody tr:hover { background: #e8f0fa; }
table.reports th:nth-child(1) { width: 8em; }
table.reports td.num { text-overflow: clip; }
mark { background: #ffe58a; color: inherit; padding: 0 1px; }
form.filters .condition { display: inline-block; }
span.beside { margin-left: 16px; }
table.reports th:nth-child(2) { width: 13em; }
table.reports th:nth-child(3) { width: 11em; }
table.reports th:nth-child(5) { width: 6.5em; }
td.num, td.when { font-variant-numeric: tabular-nums; color: var(--muted); }
td.parts .part { margin-right: 10px; }
td.parts .part b { font-weight: 600; color: var(--muted); }
a.play {
  display: inline-block; padding: 0 8px; border-radius: 10px; font-size: 12px;
  color: #fff; background: var(--play);
}
a.play:hover { text-decoration: none; filter: brightness(1.15); }
dl.about { display: grid; grid-template-columns: 10em 1fr; gap: 2px 12px; margin: 0 0 12px; }
dl.about dt { color: var(--muted); }
dl.about dd { margin: 0; }
table.fields { max-width: 900px; }
table.fields th, table.fields td {
  text-align: left; vertical-align: top; padding: 3px 8px; border-bottom: 1px solid var(--line);
  white-space: pre-wrap; overflow-wrap: anywhere;
}
table.fields tbody th { width: 14em; font-weight: 600; }
p.raw code { overflow-wrap: anywhere; }
body.launch { padding: 16px 20px; }
table.groups th:nth-child(1) { width: 5em; }
table.groups th:nth-child(2) { width: 9em; }
table.groups th:nth-child(4) { width: 6em; }
table.groups th:nth-child(5), table.groups th:nth-child(6) { width: 11em; }
form.group-filters .condition { display: inline-flex; gap: 6px 12px; align-items: end; }
span.state {
  display: inline-block; padding: 0 7px; border-radius: 9px; font-size: 12px;
  background: var(--band); border: 1px solid var(--line);
}
span.state-confirmed { background: #fff4d6; border-color: #e8c66a; }
span.state-fixed { background: #e2f4e7; border-color: #8fcf9f; }
span.state-wontfix { color: var(--muted); }
.regression-badge {
  display: inline-block; padding: 0 7px; border-radius: 9px; font-size: 12px;
  color: #fff; background: #b3261e; font-weight: 600;
}
p.regression {
  padding: 8px 12px; border-left: 5px solid #b3261e; background: #fdecea; color: #5c1410;
}
section.triage { display: flex; flex-wrap: wrap; gap: 10px 24px; align-items: end; margin: 8px 0; }
section.triage form { display: flex; gap: 6px; align-items: end; }
section.triage label { display: flex; flex-direction: column; font-size: 12px; color: var(--muted); }
section.triage select, section.triage textarea {
  font: inherit; color: var(--ink); padding: 3px 6px; border: 1px solid #c4ccd6; border-radius: 4px;
}
section.triage textarea { width: 28em; }
section.triage button {
  font: inherit; padding: 4px 14px; border: 0; border-radius: 4px;
  background: var(--accent); color: #fff; cursor: pointer;
}
ol.history { padding-left: 1.4em; }
ol.history li { margin: 3px 0; }
ol.history .when { color: var(--muted); font-variant-numeric: tabular-nums; margin-right: 6px; }
ol.history blockquote { margin: 2px 0 6px 12px; white-space: pre-wrap; }
.note { color: var(--muted); }
)css";

}  // namespace reportlib
