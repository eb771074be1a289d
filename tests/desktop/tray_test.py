"""The tray icon and its menu, driven over the session bus the way a panel drives them, with the
real program in its own desktop. Usage: tray_test.py ICON_PNG PROGRAM [unittest arguments]"""

import os
import stat
import sys
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

import desktop  # noqa: E402
from desktop import (SNI_INTERFACE, Desktop, get_property, name_owner,  # noqa: E402
                     name_owner_pid, overlay_windows, status_notifier_items, wait_for)

ICON_FILE = sys.argv.pop(1) if len(sys.argv) > 1 else None


def rgba_pixels(path):
    """The image's pixels as RGBA tuples, row by row; colour of fully transparent pixels zeroed."""
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    if not pixbuf.get_has_alpha():
        pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
    data, stride = pixbuf.get_pixels(), pixbuf.get_rowstride()
    pixels = []
    for y in range(pixbuf.get_height()):
        for x in range(pixbuf.get_width()):
            r, g, b, a = data[y * stride + x * 4: y * stride + x * 4 + 4]
            pixels.append((r, g, b, a) if a else (0, 0, 0, 0))
    return pixbuf.get_width(), pixbuf.get_height(), pixels


class TrayMenu(Desktop):

    def test_menu_with_nothing_scheduled_is_shut_down_later_restart_and_quit(self):
        primary = self.start_primary()
        items = self.menu_items(primary)
        self.assertEqual([props.get("label") for _, props, _ in items],
                         ["Shut down", "Shut down in\u2026", "Restart", "Quit"])
        later = [props.get("label") for _, props, _ in items[1][2]]
        # Nothing holds the power-off back here, so waiting for it is not offered.
        self.assertEqual(later, ["15 minutes", "30 minutes", "1 hour"])
        self.assertEqual(items[1][1].get("children-display"), "submenu")
        ids = [item_id for item_id, _, _ in items] + [item_id for item_id, _, _ in items[1][2]]
        self.assertEqual(len(set(ids)), 7)
        for item_id, props, children in items[:1] + items[2:]:
            with self.subTest(props.get("label")):
                self.assertIn(props.get("type", "standard"), ("standard",), "not a plain item")
                self.assertTrue(props.get("enabled", True))
                self.assertTrue(props.get("visible", True))
                for absent in ("children-display", "toggle-type", "icon-name", "icon-data",
                               "shortcut"):
                    self.assertNotIn(absent, props)
                self.assertEqual(children, [])
        name, path = self.tray_of(primary)
        self.assertEqual(get_property(name, path, SNI_INTERFACE, "Title"), "Dorvane")

    def test_menu_speaks_the_users_language(self):
        # LANGUAGE counts only outside the "C" locale.
        for language, labels in (("de", ["Herunterfahren", "Herunterfahren in\u2026",
                                         "Neu starten", "Beenden"]),
                                 ("ar", ["إيقاف التشغيل", "إيقاف التشغيل بعد\u2026",
                                         "إعادة التشغيل", "إنهاء"]),
                                 ("xx", ["Shut down", "Shut down in\u2026", "Restart", "Quit"])):
            with self.subTest(language):
                env = dict(os.environ, LC_ALL="C.UTF-8", LANGUAGE=language)
                # The window's title is translated too: the tray tells when it is up.
                primary = self.launch(env=env)
                self.assertTrue(wait_for(lambda: name_owner_pid() == primary.pid
                                         and self.tray_of(primary), 30, interval=0.2),
                                "the primary did not come up:\n" + self.output_of(primary))
                items = self.menu_items(primary)
                self.assertEqual([props.get("label") for _, props, _ in items], labels)
                self.choose(primary, labels[3])
                self.assertEqual(primary.wait(10), 0)

    def test_icon_is_the_programs_own_in_a_private_folder(self):
        primary = self.start_primary()
        name, path = self.tray_of(primary)
        self.assertEqual(get_property(name, path, SNI_INTERFACE, "Status"), "Active")
        folder = get_property(name, path, SNI_INTERFACE, "IconThemePath")
        icon = get_property(name, path, SNI_INTERFACE, "IconName")
        # A panel looks the name up in the theme path the icon gives.
        png = icon if os.path.isabs(icon) else os.path.join(folder, icon + ".png")
        self.assertTrue(os.path.isfile(png), "no %s" % png)
        info = os.stat(folder)
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o700)
        self.assertEqual(info.st_uid, os.getuid())

        width, height, published = rgba_pixels(png)
        self.assertEqual((width, height), (32, 32))
        _, _, expected = rgba_pixels(ICON_FILE)
        differing = [(i % 32, i // 32, got, want)
                     for i, (got, want) in enumerate(zip(published, expected)) if got != want]
        self.assertEqual(differing[:3], [], "%d of 1024 pixels differ (x, y, published, icon)"
                         % len(differing))

        self.assertEqual(self.quit(primary), 0)
        self.assertFalse(os.path.exists(folder), "the icon's folder outlived the program")


class TrayChoices(Desktop):

    def test_shut_down_while_hidden_shows_the_power_off_countdown(self):
        primary = self.start_primary()
        self.hide_with_escape(primary)
        mark = self.power.mark()
        clicked = self.choose(primary, "Shut down")
        self.assert_shown_again(primary)
        self.assert_power_action(mark, clicked, "poweroff")
        self.assert_one_primary(primary)

    def test_restart_while_hidden_shows_a_restart_countdown(self):
        primary = self.start_primary()
        self.hide_with_escape(primary)
        mark = self.power.mark()
        clicked = self.choose(primary, "Restart")
        self.assert_shown_again(primary)
        self.assert_power_action(mark, clicked, "reboot")
        self.assert_one_primary(primary)

    def test_restart_during_a_power_off_countdown_switches_it_to_restart(self):
        primary = self.start_primary()
        # Well into the first countdown, which would end in "poweroff" 10 s from here.
        time.sleep(5)
        mark = self.power.mark()
        clicked = self.choose(primary, "Restart")
        self.assert_power_action(mark, clicked, "reboot")
        self.assertEqual(overlay_windows(visible_only=True), [primary.window])

    def test_quit_ends_with_status_0_and_starts_nothing(self):
        def shown(primary):
            pass

        def hidden(primary):
            self.hide_with_escape(primary)

        def restarting(primary):
            self.hide_with_escape(primary)
            self.choose(primary, "Restart")
            self.assert_shown_again(primary)

        for state in (shown, hidden, restarting):
            with self.subTest(state.__name__):
                primary = self.start_primary()
                mark = self.power.mark()
                state(primary)
                folder = get_property(*self.tray_of(primary), SNI_INTERFACE, "IconThemePath")
                self.assertEqual(self.quit(primary), 0, self.output_of(primary))
                self.assertIsNone(name_owner())
                self.assertEqual([pid for _, pid, _ in status_notifier_items()], [])
                self.assertEqual(overlay_windows(), [])
                self.assertFalse(os.path.exists(folder), "the icon's folder outlived the program")
                self.assertEqual(self.power.since(mark), [])


if __name__ == "__main__":
    if not ICON_FILE or not os.path.isfile(ICON_FILE):
        sys.exit("usage: tray_test.py ICON_PNG PROGRAM [unittest arguments]")
    desktop.main()
