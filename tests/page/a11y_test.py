#!/usr/bin/python3
"""The overlay as an assistive-technology client sees it, over AT-SPI on the session bus.

Starts the real program, finds the window, the page's heading, picture, buttons and link by
their accessible names, presses "Hibernate" through the action interface and checks that the
program asked the service manager (a recording fake) to hibernate and hid its window. Given a
language, the program runs in it (the caller sets LANGUAGE and a locale other than "C") and the
names are that language's.

    a11y_test.py PROGRAM [en|de|ar]        (inside tests/with-desktop.sh)
"""

import os
import signal
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from drive import wait_for  # noqa: E402

# What a screen-reader user must be able to find, by role and accessible name, in each language
# tested. A button's name is computed from its content, so Hibernate's name starts with its icon
# glyph (the toggle's icon is a drawing, left out), and the picture's button is named by its
# image.
NAMES = {
    "en": ["Shutdown", "Your PC is shutting down", "Shut down now", "Close all windows",
           "Free up disk space", "Restart", "Hibernate", "Cancel", "the Halvik team"],
    "de": ["Herunterfahren", "Ihr PC wird heruntergefahren", "Jetzt herunterfahren",
           "Alle Fenster schließen", "Speicherplatz freigeben", "Neu starten", "Ruhezustand",
           "Abbrechen", "Halvik-Team"],
    "ar": ["إيقاف التشغيل", "يجري إيقاف تشغيل حاسوبك", "إيقاف التشغيل الآن",
           "إغلاق كل النوافذ", "تحرير مساحة القرص", "إعادة التشغيل", "إسبات", "إلغاء",
           "فريق Halvik"],
}


def expected_controls(language):
    window, title, picture, close, free, restart, hibernate, cancel, credit = NAMES[language]
    return [
        (pyatspi.ROLE_FRAME, window),
        (pyatspi.ROLE_HEADING, title),
        (pyatspi.ROLE_PUSH_BUTTON, picture),
        (pyatspi.ROLE_PUSH_BUTTON, close),
        (pyatspi.ROLE_PUSH_BUTTON, free),
        (pyatspi.ROLE_PUSH_BUTTON, restart),
        (pyatspi.ROLE_PUSH_BUTTON, "\u2744 " + hibernate),
        (pyatspi.ROLE_PUSH_BUTTON, cancel),
        (pyatspi.ROLE_LINK, credit),
    ]


EXPECTED = expected_controls(sys.argv[2] if len(sys.argv) > 2 else "en")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def find_application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away while we looked
            continue
    return None


def collect(node, found, depth=0):
    """Every (role, name) below `node`, mapped to its accessible."""
    if node is None or depth > 60:
        return
    try:
        found.setdefault((node.getRole(), node.name), node)
        for child in node:
            collect(child, found, depth + 1)
    except Exception:  # parts of the tree may be rebuilt while the page settles
        pass


def text_of(node):
    """The text an accessible holds; empty for one without."""
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:  # no text here, or a node that went away while we looked
        return ""


def texts(pid):
    """Every text that the program's accessibles hold."""
    found = []

    def walk(node, depth):
        if node is None or depth > 60:
            return
        found.append(text_of(node))
        try:
            for child in node:
                walk(child, depth + 1)
        except Exception:  # parts of the tree may be rebuilt while the page settles
            pass

    walk(find_application(pid), 0)
    return found


def find_controls(pid):
    app = find_application(pid)
    if app is None:
        return None
    found = {}
    collect(app, found)
    if all(key in found for key in EXPECTED):
        return found
    return None


def recorded(name):
    path = os.path.join(os.environ["DORVANE_RECORD_DIR"], name + ".log")
    try:
        with open(path, encoding="utf-8") as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


def frame_showing(pid):
    app = find_application(pid)
    if app is None:
        return None
    for child in app:
        if child is not None and child.getRole() == pyatspi.ROLE_FRAME:
            return child.getState().contains(pyatspi.STATE_SHOWING)
    return False


def main():
    if len(sys.argv) not in (2, 3) or "DORVANE_RECORD_DIR" not in os.environ:
        fail("usage: with-desktop.sh a11y_test.py PROGRAM [LANGUAGE]")

    env = dict(os.environ)
    # The desktop box switches the accessibility bridge off for other tests; this one needs it.
    env.pop("NO_AT_BRIDGE", None)
    env["GTK_A11Y"] = "atspi"
    program = subprocess.Popen([sys.argv[1]], env=env)
    try:
        controls = wait_for(lambda: find_controls(program.pid), timeout=20, interval=0.2)
        if not controls:
            found = {}
            collect(find_application(program.pid), found)
            names = sorted(f"{pyatspi.Role(role).value_nick}: {name!r}" for role, name in found)
            fail("not every control was found; the tree holds:\n  " + "\n  ".join(names))
        print("found: " + ", ".join(name for _, name in EXPECTED))

        if not wait_for(lambda: frame_showing(program.pid), timeout=10, interval=0.2):
            fail("the overlay window is not showing")

        hibernate = controls[EXPECTED[6]]
        action = hibernate.queryAction()
        if action.nActions < 1:
            fail("the Hibernate button offers no action")
        action.doAction(0)

        if not wait_for(lambda: "hibernate" in recorded("systemctl"), timeout=10, interval=0.2):
            fail("systemctl was not asked to hibernate; it got %r" % recorded("systemctl"))
        if not wait_for(lambda: frame_showing(program.pid) is False, timeout=10, interval=0.2):
            fail("the overlay window stayed on screen after Hibernate")
        print("systemctl got: %r" % recorded("systemctl"))
        if program.poll() is not None:
            fail("the program ended with status %d" % program.returncode)
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            program.wait(timeout=10)


if __name__ == "__main__":
    main()
