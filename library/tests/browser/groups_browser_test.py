#!/usr/bin/env python3
"""A tester lead's triage of the groups of reports, in Debian's chromium (headless).

Starts the real report_library with a users file (lead, dev) on a free loopback
port, stores reports through the gateway's page, and drives chromium over the
DevTools protocol (browser_support.py): signed in, the lead opens the groups,
opens one, assigns it, comments, marks it fixed, and sees it reopen as a
regression when a new report of it arrives. A page of another
origin that copies the form, token and all, is refused. Then the lead erases
a group from its page, through the confirmation, and it leaves the list.
Screenshots are left in the artefacts folder.

    groups_browser_test.py --library build/native/bin/report_library \
                           --artefacts build/native/artefacts/library
"""
import json
import os
import shutil
import sys
import tempfile
import urllib.request

from browser_support import (OTHER_NAME, WAIT, Browser, Library, add_user, check, first_tab,
                             test_main, wait_until)

USERS = [("lead", "correct horse"), ("dev", "battery staple")]


def group_json(library, group):
    """The group's JSON, read as a script would, signed in as the lead."""
    request = urllib.request.Request("%s/_groups/%d?format=json" % (library.base, group))
    manager = urllib.request.HTTPPasswordMgrWithDefaultRealm()
    manager.add_password(None, library.base, USERS[0][0], USERS[0][1])
    opener = urllib.request.build_opener(urllib.request.HTTPBasicAuthHandler(manager))
    with opener.open(request, timeout=WAIT) as answer:
        return json.loads(answer.read())["group"]


def submit(tab, form, fill):
    """Fills the form `form` (its id) with the script `fill` (over `f`), sends it, and
    waits for the page it leads to; the status of that page's document."""
    tab.evaluate("(() => { const f = document.getElementById('%s'); %s; f.requestSubmit(); })()"
                 % (form, fill))
    response = tab.event("Network.responseReceived", lambda p: p["type"] == "Document")
    tab.event("Page.loadEventFired")
    return response["response"]["status"]


def text_of(tab, selector):
    return tab.evaluate("(document.querySelector(%s) || {}).textContent" % json.dumps(selector))


def run(args):
    os.makedirs(args.artefacts, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="groups-browser-")
    users = os.path.join(folder, "users")
    for name, password in USERS:
        add_user(args.library, users, name, password)
    library = Library(args.library, folder, users)
    browser = Browser(os.path.join(folder, "profile"), os.path.join(folder, "downloads"))
    try:
        # Three crashes at one spot of c1a0, two stuck doors on c2a1, one far crash.
        for i in range(3):
            library.store("Doe", "Jane", "jane.doe@example.com",
                          "vType=crash&vMap=c1a0&vX=%d&vY=40&vZ=0&vNote=crash%%20on%%20load" % (100 + i))
        for i in range(2):
            library.store("Roe", "Ann", "ann.roe@example.com",
                          "vType=stuck&vMap=c2a1&vX=5&vY=%d&vZ=8&vNote=door%%20stuck" % (10 * i))
        library.store("Roe", "Ann", "ann.roe@example.com",
                      "vType=crash&vMap=c1a0&vX=3000&vY=40&vZ=0&vNote=crash%20in%20water")

        tab = first_tab(browser)
        browser.credentials = USERS[0]

        # The reports fold into their groups.
        check(tab.navigate(library.base + "/") == 200, "signed in, the report page answers")
        tab.evaluate("document.getElementById('fold').click()")
        tab.event("Page.loadEventFired")
        check(tab.evaluate("location.pathname") == "/_groups", "the reports fold into groups")
        check(text_of(tab, "#matching") == "3", "three groups of six reports")
        rows = tab.evaluate("[...document.querySelectorAll('table.groups tbody tr')]"
                            ".map(r => [r.dataset.group, r.querySelector('td.count').textContent])")
        check([count for _, count in rows] == ["1", "2", "3"],
              "newest activity first, with their counts (%s)" % rows)
        check(tab.evaluate("document.querySelectorAll('script:not([src]), [onclick], [style]')"
                           ".length") == 0, "the groups page holds no inline script or style")
        tab.screenshot(os.path.join(args.artefacts, "groups-list.png"))

        # Open the crash group of three.
        crash = int(rows[2][0])
        tab.evaluate("document.querySelector('tr[data-group=\"%d\"] td.num a').click()" % crash)
        tab.event("Page.loadEventFired")
        check(tab.evaluate("location.pathname") == "/_groups/%d" % crash, "the group's own page")
        check(text_of(tab, "#count") == "3" and "new" in text_of(tab, "#state"),
              "three reports, new")

        status = submit(tab, "assign-form", "f.value.value = 'dev'")
        check(status == 200 and text_of(tab, "#assignee") == "dev",
              "assigned to dev (page %s, assignee %s)" % (status, text_of(tab, "#assignee")))
        status = submit(tab, "comment-form",
                        "f.value.value = 'Seen on the load of c1a0 after the last save'")
        history = text_of(tab, "#history")
        check(status == 200 and "lead commented:" in history and "after the last save" in history,
              "the comment is in the history with who wrote it")
        status = submit(tab, "state-form", "f.value.value = 'fixed'")
        check(status == 200 and "fixed" in text_of(tab, "#state"), "marked fixed")
        check(history_lines(tab) == ["lead assigned it to dev", "lead commented:",
                                     "lead set the state to fixed"],
              "the history says who did what, in order (%s)" % history_lines(tab))
        tab.screenshot(os.path.join(args.artefacts, "groups-fixed.png"))

        # A new report of the same crash: the group opens again, as a regression.
        library.store("Doe", "Jane", "jane.doe@example.com",
                      "vType=crash&vMap=c1a0&vX=110&vY=45&vZ=0&vNote=crash%20again")
        wait_until(lambda: group_json(library, crash), lambda g: g["regression"] > 0,
                   "the group reopened")
        tab.navigate(library.base + "/_groups/%d" % crash)
        banner = text_of(tab, "#regression")
        check(banner is not None and banner.startswith("Regression.") and
              "arrived after this group was marked fixed" in banner,
              "the page says plainly that it is a regression (%s)" % banner)
        check("new" in text_of(tab, "#state") and "regression" in text_of(tab, "#state"),
              "its state is new again, marked as a regression")
        check(text_of(tab, "#count") == "4", "and it counts four reports")
        tab.screenshot(os.path.join(args.artefacts, "groups-regression.png"))
        tab.navigate(library.base + "/_groups")
        check(tab.evaluate("document.querySelector('table.groups tbody tr').dataset.group") ==
              str(crash) and tab.evaluate(
                  "!!document.querySelector('table.groups tbody tr .regression-badge')"),
              "the list shows it first, marked as a regression")

        # Another origin (this library under another name, its page without its
        # policy, as a stranger's page would be) sends the same form, token and
        # all, to the library: refused.
        other = "http://%s:%d" % (OTHER_NAME, library.port)
        tab.call("Page.setBypassCSP", {"enabled": True})
        tab.navigate(other + "/_groups/%d" % crash)
        status = submit(tab, "state-form",
                        "f.action = '%s/_groups/%d'; f.value.value = 'wontfix'"
                        % (library.base, crash))
        check(status == 403, "a form posted from another origin gets 403 (%s)" % status)
        check(group_json(library, crash)["state"] == "new", "and changes nothing")
        tab.call("Page.setBypassCSP", {"enabled": False})

        # Erase the stuck doors' group from its page, through the confirmation.
        stuck = int(rows[1][0])
        check(tab.navigate(library.base + "/_groups/%d" % stuck) == 200, "the stuck doors' group")
        tab.evaluate("document.getElementById('erase-group').click()")
        tab.event("Page.loadEventFired")
        check(tab.evaluate("location.search") == "?group=%d" % stuck and
              text_of(tab, "#count") == "2", "the confirmation says its 2 reports will go")
        tab.screenshot(os.path.join(args.artefacts, "groups-erase-confirm.png"))
        tab.evaluate("document.getElementById('erase').click()")
        tab.event("Page.loadEventFired")
        check(text_of(tab, "#erased") == "2", "the form erased the group's 2 reports")
        tab.navigate(library.base + "/_groups")
        listed = tab.evaluate("[...document.querySelectorAll('table.groups tbody tr')]"
                              ".map(r => r.dataset.group)")
        check(listed == [str(crash), rows[0][0]],
              "the group has left the list, the others stay (%s)" % listed)
        tab.navigate(library.base + "/")
        check(text_of(tab, "#matching") == "5", "the report list counts the 5 reports left")
    finally:
        browser.close()
        library.stop()
        shutil.rmtree(folder, ignore_errors=True)


def history_lines(tab):
    return tab.evaluate("[...document.querySelectorAll('#history li')].map(li =>"
                        " li.textContent.replace(/^\\S+ \\S+ /, '').split('\\n')[0]"
                        ".replace(/:.*$/s, ':'))")


if __name__ == "__main__":
    sys.exit(test_main(run, "groups browser test"))
