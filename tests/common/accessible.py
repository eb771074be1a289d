"""The page as the accessibility bus shows it: the count, the controls and where they are on the
screen, its texts and its alerts. The program is started with the accessibility bridge on (see
program.Program)."""

from drive import Failure, check, wait_for
from stand_ins import INHIBITED

# What AT-SPI calls an element with the ARIA role "alert"; screen readers read these out.
ALERT_ROLES = ("alert", "notification")


def page_snapshot():
    """What the accessibility bus shows of the page: the count and the screen rectangles of the
    buttons and the picture, by accessible name."""
    import pyatspi

    snapshot = {"count": None, "controls": {}}

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            role, name = node.getRoleName(), node.name
        except Exception:
            return
        if role in ("push button", "image") and name:
            try:
                e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if e.width > 0 and e.height > 0:
                    snapshot["controls"][name] = (e.x, e.y, e.width, e.height)
            except Exception:
                pass
        elif role == "section":
            try:
                if node.childCount == 0:
                    text = node.queryText().getText(0, -1).strip()
                    if text.isdigit():
                        snapshot["count"] = int(text)
            except Exception:
                pass
        # A page whose web process has just gone leaves nodes that no longer answer.
        try:
            children = list(node)
        except Exception:
            return
        for child in children:
            walk(child, depth + 1)

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "dorvane-pc":
            walk(app, 0)
    return snapshot


def page_texts():
    """(role, text) of every text the accessibility bus shows of the page."""
    import pyatspi

    texts = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            role = node.getRoleName()
            text = node.queryText().getText(0, -1).strip()
            if text and (node.childCount == 0 or role in ALERT_ROLES):
                texts.append((role, text))
        except Exception:
            pass
        try:
            for child in node:
                walk(child, depth + 1)
        except Exception:
            pass

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "dorvane-pc":
            walk(app, 0)
    return texts


def wait_for_count(predicate, timeout, what):
    return wait_for(lambda: (lambda c: c is not None and predicate(c))(page_snapshot()["count"]),
                    timeout, what)


def wait_for_page(wanted=("Restart", "Hibernate", "Shut down now")):
    """The page's controls, once its script runs: the count has left 15. Keys pressed before
    the page has loaded have no page to go to."""
    wait_for_count(lambda count: count < 15, 20, "the page's countdown to run")
    controls = page_snapshot()["controls"]
    found = {}
    for name in wanted:
        matches = [rect for label, rect in controls.items() if label.endswith(name)]
        check(len(matches) == 1, f"control {name!r} not found once in {sorted(controls)}")
        found[name] = matches[0]
    return found


def expect_counting_again(what):
    """After a showing the page counts down from 15 again. Reading the page through the
    accessibility bus can take a second or two right after a showing, so any of the first few
    seconds will do; the page was reset to 15 when it was last hidden."""
    wait_for_count(lambda count: 11 <= count <= 14, 8, f"the countdown to start again ({what})")


def expect_refusal(what, action_text):
    """The reason as an alert, under the hint, which stays: cancelling still matters there."""
    wanted = f"{action_text}: {INHIBITED}"
    found = wait_for(lambda: [t for t in page_texts() if INHIBITED in t[1]], 5,
                     f"the reason to show in the page ({what})")
    check(any(role in ALERT_ROLES and text == wanted for role, text in found),
          f"{what}: the reason shows as {found}, not as an alert reading {wanted!r}")
    hints = [t for t in page_texts() if "press Esc to cancel" in t[1]]
    check(hints, f"{what}: the hint went with the refusal")


def control(name, timeout=5):
    """The screen rectangle of the control named `name`, once the page shows it."""
    return wait_for(lambda: next((rect for label, rect in page_snapshot()["controls"].items()
                                  if label.endswith(name)), None), timeout, f"the control {name!r}")


def find_accessibles(match):
    """What `match` makes of each node of the program's accessible tree that it makes anything
    of (not None); below such a node nothing more is looked at."""
    import pyatspi

    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            value = match(node)
            if value is not None:
                found.append(value)
                return
            for child in node:
                walk(child, depth + 1)
        except Exception:
            pass

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "dorvane-pc":
            walk(app, 0)
    return found


def alerts():
    """The text of each alert of the page, its parts joined by line breaks."""

    def texts(node, depth):
        try:
            text = node.queryText().getText(0, -1).replace("\ufffc", "").strip()
        except Exception:
            text = ""
        parts = [text] if text else []
        try:
            for child in node:
                parts += texts(child, depth + 1) if depth < 10 else []
        except Exception:
            pass
        return parts

    return find_accessibles(
        lambda node: "\n".join(texts(node, 0)) if node.getRoleName() in ALERT_ROLES else None)


def alert_text(containing, timeout=5):
    found = wait_for(lambda: [text for text in alerts() if containing in text], timeout)
    if not found:
        raise Failure(f"no alert saying {containing!r} in {page_texts()}")
    return found[0]
