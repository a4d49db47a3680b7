#!/usr/bin/env python3
"""The map of a map's reports and erasing a playtester, in Debian's chromium (headless).

Starts the real report_library with a users file and a folder of map pictures,
stores reports of three playtesters through the gateway's page, and drives
chromium over the DevTools protocol (browser_support.py):
from the report list to a map, drawn over its picture; a real mouse click on a
dot opens its report, which offers Play here; from there the playtester's
reports are erased through the confirmation page's form, after which the list
and the map count only the others'. Screenshots are left in the artefacts folder.

    map_erase_browser_test.py --library build/native/bin/report_library \
                              --artefacts build/native/artefacts/library
"""
import base64
import json
import os
import shutil
import struct
import sys
import tempfile
import urllib.request
import zlib

import browser_support as lb
from browser_support import check

PEOPLE = [("Doe", "Jane", "jane.doe@example.com"), ("Roe", "Ann", "ann.roe@example.com"),
          ("Poe", "Max", "max.poe@example.com")]


def png(width, height):
    """A small real PNG: a light grid, so the picture is seen under the dots."""
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(
            bytes((200, 200, 200) if x % 16 == 0 or y % 16 == 0 else (235, 240, 230))
            for x in range(width))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def seed(library):
    """45 reports: every third person's in turn, on c1a0 (two of three) or c2a1."""
    reports = {}
    for i in range(45):
        last, first, email = PEOPLE[i % 3]
        game_map = "c2a1" if i % 3 == 2 and i % 2 else "c1a0"
        library.store(last, first, email, "vMap=%s&vX=%d&vY=%d&vZ=%d&vNote=stuck%%20here" % (
            game_map, -900 + 40 * i, 600 - 25 * i, i % 9 * 10))
        reports[i + 1] = (email, game_map)
    return reports


def click_at(tab, selector):
    """A real mouse click at the middle of the element, scrolled into view first."""
    box = tab.evaluate("(() => { const e = document.querySelector(%s);"
                       " e.scrollIntoView({block: 'center'});"
                       " const r = e.getBoundingClientRect();"
                       " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
    for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
        tab.call("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1],
                                              "button": "left", "clickCount": 1})


def run(args):
    os.makedirs(args.artefacts, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="library-map-browser-")
    users = os.path.join(folder, "users")
    pictures = os.path.join(folder, "maps")
    os.makedirs(pictures)
    with open(os.path.join(pictures, "c1a0.png"), "wb") as file:
        file.write(png(128, 96))
    with open(os.path.join(pictures, "c1a0.json"), "w") as file:
        file.write('{"min_x": -1024, "min_y": -768, "max_x": 1024, "max_y": 768}')
    lb.add_user(args.library, users, lb.USER, lb.PASSWORD)
    library = lb.Library(args.library, folder, users, ["--map-images", pictures])
    browser = lb.Browser(os.path.join(folder, "profile"), os.path.join(folder, "downloads"))
    try:
        reports = seed(library)
        tab = lb.first_tab(browser)
        browser.credentials = (lb.USER, lb.PASSWORD)
        check(tab.navigate(library.base + "/") == 200, "signed in, the report list answers 200")

        # From the list to the map of c1a0.
        on_c1a0 = [n for n, (_, m) in reports.items() if m == "c1a0"]
        click_at(tab, "a.map[href^='/_map?map=c1a0']")
        tab.event("Page.loadEventFired")
        check(tab.evaluate("location.pathname + location.search") == "/_map?map=c1a0",
              "the list's map link opens the map of c1a0")
        check(tab.evaluate("document.querySelector('#matching').textContent") == str(len(on_c1a0)),
              "the map counts the %d reports of c1a0" % len(on_c1a0))
        dots = tab.evaluate("document.querySelectorAll('#map circle').length")
        check(dots == len(on_c1a0), "each of them is a dot (%s)" % dots)
        picture = tab.evaluate("(() => { const e = performance.getEntriesByType('resource')"
                               ".find(e => e.name.includes('/_map.png'));"
                               " return e ? e.responseStatus : null; })()")
        check(picture == 200, "the studio's picture of the map lies under the dots (%s)" % picture)
        check(tab.evaluate("document.querySelectorAll('#map .grid').length") == 0,
              "with a picture no grid is drawn")
        tab.screenshot(os.path.join(args.artefacts, "library-map.png"))

        # A real click on a dot opens its report, which offers Play here.
        href = tab.evaluate("document.querySelector('#map a').getAttribute('href')")
        number = href.split("id=")[1].split("&")[0]
        click_at(tab, "#map a circle")
        tab.event("Page.loadEventFired")
        check(tab.evaluate("document.querySelector('h1').textContent") == "Report " + number,
              "a click on a dot opens its report (%s)" % number)
        check(tab.evaluate("document.querySelector('a.play').textContent") == "Play here",
              "the report's page offers Play here")
        tab.screenshot(os.path.join(args.artefacts, "library-map-report.png"))

        # Erase that report's playtester, through the confirmation page.
        email = reports[int(number)][0]
        theirs = [n for n, (e, _) in reports.items() if e == email]
        click_at(tab, "#erase-playtester")
        tab.event("Page.loadEventFired")
        check(tab.evaluate("document.querySelector('#count').textContent") == str(len(theirs)),
              "the confirmation says %d reports will go" % len(theirs))
        with urllib.request.urlopen(urllib.request.Request(
                library.base + "/?format=json", headers={"Authorization": "Basic " +
                base64.b64encode(("%s:%s" % (lb.USER, lb.PASSWORD)).encode()).decode()}),
                timeout=lb.WAIT) as answer:
            check(json.load(answer)["count"] == len(reports), "opening it erased nothing")
        tab.screenshot(os.path.join(args.artefacts, "library-erase-confirm.png"))
        click_at(tab, "#erase")
        tab.event("Page.loadEventFired")
        check(tab.evaluate("document.querySelector('#erased').textContent") == str(len(theirs)),
              "the form erased the %d reports" % len(theirs))
        tab.screenshot(os.path.join(args.artefacts, "library-erased.png"))
        click_at(tab, "#back")
        tab.event("Page.loadEventFired")
        left = len(reports) - len(theirs)
        check(tab.evaluate("document.querySelector('#matching').textContent") == str(left),
              "the list counts the %d reports left" % left)
        check(email not in tab.evaluate("document.body.innerHTML"),
              "and no row of the erased playtester")
        tab.navigate(library.base + "/_map?map=c1a0")
        left_on_map = len([n for n in on_c1a0 if reports[n][0] != email])
        check(tab.evaluate("document.querySelectorAll('#map circle').length") == left_on_map,
              "the map draws the %d reports left on c1a0" % left_on_map)
    finally:
        browser.close()
        library.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(lb.test_main(run, "map and erase browser test"))
