#!/usr/bin/env python3
"""The reference library as a tester lead meets it, in Debian's chromium (headless).

Starts the real report_library with a users file on a free loopback port, stores
reports through the gateway's page, and drives chromium over the DevTools
protocol on a pipe (--remote-debugging-pipe; nothing to download): without
credentials the page answers 401; signed in, it filters by a field, follows
the CSV export link, finds the charts, opens a "Play here" link and reads the
exact title of the window it opens. The pages run under their
Content-Security-Policy with no script of their own: an inline script is
refused, the library's script file does the work. A second library without users answers a
browser that reaches it by another name with 403. Screenshots are left in the
artefacts folder.

    library_browser_test.py --library build/native/bin/report_library \
                            --artefacts build/native/artefacts/library
"""
import os
import shutil
import sqlite3
import sys
import tempfile
import urllib.parse

from browser_support import (OTHER_NAME, PASSWORD, USER, WAIT, Browser, Library, Tab,
                             add_user, check, first_tab, test_main, wait_until)


def seed(library, folder):
    """Reports of three playtesters on three maps over a week; a place for most."""
    people = [("Doe", "Jane", "jane.doe@example.com"), ("M%FCller", "Kai", "kai@studio.example"),
              ("Roe", "Ann", "ann.roe@example.com")]
    maps = ["c1a0", "c1a0", "c2a1", "c1a0", "c3a2", "c2a1"]
    notes = ["door%20stuck", "fell%20through%20floor", "texture%20missing", "AI%20idle",
             "sound%20loops", "crash%20on%20load"]
    expected = {}
    for i in range(60):
        last, first, email = people[i % 3]
        place = "&vX=%d&vY=%d.5&vZ=-%d" % (100 + i, 20 * i, i) if i % 4 else ""
        report = "vMap=%s%s&vNote=%s&vBuild=1.%d" % (maps[i % 6], place, notes[i % 6], i % 3)
        library.store(last, first, email, report)
        expected[i + 1] = (maps[i % 6], bool(place), "LAUNCHMAPXYZ:%s|%d,%d.5,-%d" % (
            maps[i % 6], 100 + i, 20 * i, i))
    # Received over the last week, so the day chart has days to show.
    db = sqlite3.connect(os.path.join(folder, "library.db"), timeout=WAIT)
    db.execute("UPDATE reports SET received_at = strftime('%Y-%m-%d %H:%M:%f', 'now',"
               " '-' || ((sequence * 7) % 8) || ' days')")
    # The indexes keep each report's day, as the library wrote it.
    for table in ("report_fields", "report_days"):
        db.execute("UPDATE %s SET day = (SELECT substr(received_at, 1, 10) FROM reports"
                   " WHERE reports.sequence = %s.sequence)" % (table, table))
    db.commit()
    db.close()
    return expected


def rows_of(tab):
    return tab.evaluate("[...document.querySelectorAll('table.reports tbody tr')]"
                        ".map(r => r.querySelector('td.num').textContent)")


def reading(tab, library, expected, artefacts):
    """Two field conditions, a chart bar that narrows, a marked match, previous and
    next, and a name sent in a Chinese PC's code page."""
    base = library.base
    tab.navigate(base + "/?field=vMap&value=c1a0&field=vBuild&value=1.0&chart=vNote")
    both = [n for n, (m, _, _) in expected.items() if m == "c1a0" and (n - 1) % 3 == 0]
    check(tab.evaluate("document.querySelector('#matching').textContent") == str(len(both)),
          "two field conditions together: %d reports" % len(both))
    conditions = tab.evaluate("[...document.querySelectorAll('form.filters input[name=field]')]"
                              ".map(i => i.value)")
    check(conditions == ["vMap", "vBuild", ""],
          "the form shows both conditions and room for another (%s)" % conditions)
    check(tab.evaluate("document.querySelector('form.filters select[name=chart]').value") ==
          "vNote", "the chart field is chosen on the page")
    offered = tab.evaluate("[...document.querySelectorAll('form.filters select[name=chart] option')]"
                           ".map(o => o.value)")
    check({"vMap", "vBuild", "vNote"} <= set(offered),
          "from a list of the fields the reports hold (%s)" % offered)
    bar = tab.evaluate("(() => { const a = document.querySelector('#chart-values svg a');"
                       " return [a.getAttribute('href'), a.querySelector('title').textContent]; })()")
    count = bar[1].rsplit(": ", 1)[1]
    tab.evaluate("document.querySelector('#chart-values svg a').dispatchEvent("
                 "new MouseEvent('click', {bubbles: true}))")
    tab.event("Page.loadEventFired")
    search = tab.evaluate("location.search")
    check(search.count("field=") == 3 and "field=vNote" in search,
          "a chart bar adds its condition to the two (%s)" % search)
    check(tab.evaluate("document.querySelector('#matching').textContent") == count,
          "and the page narrows to the bar's %s reports" % count)
    tab.screenshot(os.path.join(artefacts, "library-conditions.png"))
    tab.evaluate("(() => { const s = document.querySelector('form.filters select[name=chart]');"
                 " s.value = 'vBuild'; s.form.submit(); })()")
    tab.event("Page.loadEventFired")
    caption = tab.evaluate("document.querySelector('#chart-values figcaption').textContent")
    check("chart=vBuild" in tab.evaluate("location.search") and
          caption.startswith("Reports per vBuild"),
          "choosing another field in the list charts it (%s)" % caption)

    tab.navigate(base + "/?text=stuck")
    marks = tab.evaluate("[...document.querySelectorAll('table.reports td.parts mark')]"
                         ".map(m => m.textContent)")
    stuck = [n for n in expected if (n - 1) % 6 == 0]
    check(len(marks) == len(stuck) and all(m == "stuck" for m in marks),
          "a text search marks its match in each of the %d rows (%s)" % (len(stuck), marks[:3]))
    tab.screenshot(os.path.join(artefacts, "library-text-marked.png"))

    # A report's page within the filter of one map, newest first.
    tab.navigate(base + "/?field=vMap&value=c2a1")
    listed = rows_of(tab)
    tab.evaluate("document.querySelectorAll('table.reports td.num a')[1].click()")
    tab.event("Page.loadEventFired")
    here = tab.evaluate("document.querySelector('h1').textContent")
    check(here == "Report " + listed[1], "a row opens its report (%s)" % here)
    tab.evaluate("document.querySelector('#next').click()")
    tab.event("Page.loadEventFired")
    check(tab.evaluate("document.querySelector('h1').textContent") == "Report " + listed[2],
          "next is the report below it in the list (%s)" % listed[2])
    tab.evaluate("document.querySelector('#prev').click()")
    tab.event("Page.loadEventFired")
    check(tab.evaluate("document.querySelector('h1').textContent") == "Report " + listed[1],
          "previous goes back up")
    tab.screenshot(os.path.join(artefacts, "library-report-beside.png"))

    # Li Na on a Chinese PC: the gateway sends GBK bytes and names code page 936.
    library.store("%C0%EE", "%C4%C8", "lina@studio.example", "vMap=c1a0&vNote=ok", code_page=936)
    tab.navigate(base + "/?who=" + urllib.parse.quote("李"))
    who = tab.evaluate("[...document.querySelectorAll('table.reports td.who')]"
                       ".map(c => c.textContent)")
    check(who == ["娜 李"], "a name from a Chinese PC is shown and found as typed (%s)" % who)
    tab.screenshot(os.path.join(artefacts, "library-chinese-name.png"))


def run(args):
    os.makedirs(args.artefacts, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="library-browser-")
    users = os.path.join(folder, "users")
    add_user(args.library, users, USER, PASSWORD)
    library = Library(args.library, folder, users)
    other_folder = os.path.join(folder, "open")
    os.makedirs(other_folder)
    local_only = Library(args.library, other_folder)
    browser = Browser(os.path.join(folder, "profile"), os.path.join(folder, "downloads"))
    try:
        expected = seed(library, folder)
        tab = first_tab(browser)

        # No credentials: 401, nothing of a report.
        navigate = tab.navigate
        status = navigate(library.base + "/")
        check(status == 401, "without credentials the page answers 401 (got %s)" % status)
        check("Doe" not in tab.evaluate("document.body.innerText"), "and shows no report")
        tab.screenshot(os.path.join(args.artefacts, "library-401.png"))

        # Signed in.
        browser.credentials = (USER, PASSWORD)
        status = navigate(library.base + "/")
        check(status == 200, "signed in, the page answers 200 (got %s)" % status)
        check(tab.evaluate("document.querySelector('#matching').textContent") == "60",
              "the page counts 60 reports")

        # Filter by a field through the form at the top.
        tab.evaluate("""(() => {
            const form = document.querySelector('form.filters');
            form.field.value = 'vMap'; form.value.value = 'c1a0';
            form.requestSubmit(); })()""")

        tab.event("Page.loadEventFired")
        c1a0 = [n for n, (m, _, _) in expected.items() if m == "c1a0"]
        search = tab.evaluate("location.search")
        check("field=vMap" in search and "value=c1a0" in search,
              "the filter lives in the URL (%s)" % search)
        check(tab.evaluate("document.querySelector('#matching').textContent") == str(len(c1a0)),
              "the page says %d reports match" % len(c1a0))
        shown = tab.evaluate("[...document.querySelectorAll('table.reports tbody tr')]"
                             ".map(r => r.querySelector('td.parts').textContent)")
        check(len(shown) == len(c1a0) and all("vMap c1a0" in row for row in shown),
              "every row shown is on map c1a0")

        # The charts, drawn by the server, and nothing loaded from elsewhere.
        day_bars = tab.evaluate("document.querySelectorAll('#chart-days svg rect.bar').length")
        value_bars = tab.evaluate("document.querySelectorAll('#chart-values svg rect.bar').length")
        check(day_bars == 8, "the per-day chart has a bar for each of 8 days (%s)" % day_bars)
        check(value_bars == 1, "the per-map chart of the filtered set has one bar (c1a0)")
        check(tab.evaluate("document.querySelector('#chart-values figcaption').textContent") ==
              "Reports per vMap", "the per-value chart counts maps by default")
        foreign = tab.evaluate("performance.getEntriesByType('resource').map(e => e.name)"
                               ".filter(u => !u.startsWith(location.origin))")
        check(foreign == [], "nothing comes from elsewhere (%s)" % foreign)
        check(tab.evaluate("getComputedStyle(document.body).fontFamily").startswith("system-ui"),
              "the library's own stylesheet sets the type")
        # No script of the page's own, and the policy refuses one added to it.
        check(tab.evaluate("document.querySelectorAll('script:not([src]), [onclick]').length")
              == 0, "the page holds no inline script")
        check(tab.evaluate("[...document.scripts].map(s => s.getAttribute('src'))") ==
              ["/_library.js"], "the page runs the library's script file")
        check(tab.evaluate("""(() => {
            const script = document.createElement('script');
            script.textContent = 'window.inlineRan = true';
            document.head.appendChild(script);
            return window.inlineRan === true; })()""") is False,
              "its Content-Security-Policy refuses an inline script")
        tab.screenshot(os.path.join(args.artefacts, "library-filtered.png"))

        # Follow the CSV export link: a download of the filtered set.
        os.makedirs(browser.downloads, exist_ok=True)
        browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "eventsEnabled": True,
                                                     "downloadPath": browser.downloads})
        tab.evaluate("document.querySelector('#export-csv').click()")

        def downloaded(event):
            return (event["method"] == "Browser.downloadProgress" and
                    event["params"]["state"] == "completed")
        browser.wait_event(downloaded, "the CSV download")
        files = os.listdir(browser.downloads)
        check(files == ["reports.csv"], "the export link downloads reports.csv (%s)" % files)
        with open(os.path.join(browser.downloads, files[0]), "rb") as f:
            csv_bytes = f.read()
        check(csv_bytes.startswith(b"\xef\xbb\xbf"), "the CSV starts with a UTF-8 byte-order mark")
        csv_text = csv_bytes.decode("utf-8-sig")
        lines = csv_text.split("\r\n")
        check(lines[0] == "sequence,guid,received,last_name,first_name,email,"
              "vBuild,vMap,vNote,vX,vY,vZ",
              "the CSV header names the set's fields (%s)" % lines[0])
        check(len(lines) == len(c1a0) + 2 and lines[-1] == "",
              "the CSV holds the %d filtered reports" % len(c1a0))
        check("Müller" in csv_text, "the gateway's ANSI name arrives as UTF-8")

        # Play here: a pop-up window titled with the launch request.
        first_row = tab.evaluate("document.querySelector('table.reports tbody tr')"
                                 ".querySelector('td.num').textContent")
        newest_place = max(n for n in c1a0 if expected[n][1])
        title = expected[newest_place][2]
        tab.evaluate("document.querySelector('a[href=\"/_play?id=%d\"]').click()" % newest_place)

        def popup(event):
            if event["method"] == "Target.targetCreated":
                info = event["params"]["targetInfo"]
                if info["type"] == "page" and info.get("openerId") == tab.target_id:
                    return info
            return None
        info = browser.wait_event(popup, "a window opened by the report page")
        # The title events of a new window lag in headless chromium: ask until it is there.
        info = wait_until(
            lambda: browser.call("Target.getTargetInfo", {"targetId": info["targetId"]})
            ["targetInfo"], lambda i: i["title"] == title, "a window titled " + title)
        check(info["title"] == title, "Play here opens a window titled exactly %s" % title)
        check(info.get("openerId") == tab.target_id, "opened by the report page")
        window = Tab(browser, info["targetId"])
        check(window.evaluate("document.title") == title, "its document's title is the request")
        # window.open with window features makes a pop-up: no toolbar, no menu bar.
        check(tab.evaluate("window.toolbar.visible") is True, "the report page has a toolbar")
        check(window.evaluate("window.toolbar.visible") is False and
              window.evaluate("window.menubar.visible") is False,
              "the launch page is a pop-up window, not a tab: no toolbar, no menu bar")
        window.screenshot(os.path.join(args.artefacts, "library-play-here.png"))
        print("     newest report on the page: %s, its place: report %d" % (first_row,
                                                                            newest_place))

        reading(tab, library, expected, args.artefacts)

        # A library without users answers a browser that reaches it by another name with 403.
        browser.credentials = None
        status = navigate("http://%s:%d/" % (OTHER_NAME, local_only.port))
        check(status == 403, "from elsewhere the page answers 403 (got %s)" % status)
        check("add-user" in tab.evaluate("document.body.innerText"), "and says how to add users")
        tab.screenshot(os.path.join(args.artefacts, "library-403.png"))
        status = navigate(local_only.base + "/")
        check(status == 200, "on this machine the same library answers 200")
    finally:
        browser.close()
        library.stop()
        local_only.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(test_main(run, "library browser test"))
