"""The tray icon and its menu, driven over the session bus the way a panel drives them, with the
real program in its own desktop. Usage: tray_test.py ICON_PNG PROGRAM [unittest arguments]"""

import os
import shutil
import stat
import sys
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkPixbuf, Gtk  # noqa: E402

import desktop  # noqa: E402
from desktop import (MENU_INTERFACE, SNI_INTERFACE, Desktop, GLib, call,  # noqa: E402
                     get_property, name_owner, name_owner_pid, overlay_windows,
                     status_notifier_items, wait_for)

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
                         ["Shut down", "Shut down in\u2026", "Restart", "Start at login",
                          "Quit"])
        later = [props.get("label") for _, props, _ in items[1][2]]
        # Nothing holds the power-off back here, so waiting for it is not offered.
        self.assertEqual(later, ["15 minutes", "30 minutes", "1 hour", "When idle for 30 minutes",
                                 "When the computer is quiet"])
        self.assertEqual(items[1][1].get("children-display"), "submenu")
        ids = [item_id for item_id, _, _ in items] + [item_id for item_id, _, _ in items[1][2]]
        self.assertEqual(len(set(ids)), 10)
        for item_id, props, children in items[:1] + items[2:3] + items[4:]:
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
                                         "Neu starten", "Beim Anmelden starten", "Beenden"]),
                                 ("ar", ["إيقاف التشغيل", "إيقاف التشغيل بعد\u2026",
                                         "إعادة التشغيل", "البدء عند تسجيل الدخول", "إنهاء"]),
                                 ("xx", ["Shut down", "Shut down in\u2026", "Restart", "Start at login",
                                         "Quit"])):
            with self.subTest(language):
                env = dict(os.environ, LC_ALL="C.UTF-8", LANGUAGE=language)
                # The window's title is translated too: the tray tells when it is up.
                primary = self.launch(env=env)
                self.assertTrue(wait_for(lambda: name_owner_pid() == primary.pid
                                         and self.tray_of(primary), 30, interval=0.2),
                                "the primary did not come up:\n" + self.output_of(primary))
                items = self.menu_items(primary)
                self.assertEqual([props.get("label") for _, props, _ in items], labels)
                self.choose(primary, labels[-1])
                self.assertEqual(primary.wait(10), 0)

    def test_icon_is_symbolic_from_the_programs_theme_and_another_while_scheduled(self):
        # The schedule is kept in a folder of this test's own.
        saved = os.environ.get("XDG_STATE_HOME")
        self.addCleanup(lambda: os.environ.pop("XDG_STATE_HOME") if saved is None
                        else os.environ.update(XDG_STATE_HOME=saved))
        os.environ["XDG_STATE_HOME"] = self.scratch.name
        primary = self.start_primary()
        self.hide_with_escape(primary)
        name, path = self.tray_of(primary)
        self.assertEqual(get_property(name, path, SNI_INTERFACE, "Status"), "Active")
        # The build folder has the install's layout: the program's icon theme beside its bin/.
        themes = os.path.normpath(os.path.join(os.path.dirname(desktop.PROGRAM), "..", "share",
                                               "icons"))
        self.assertEqual(get_property(name, path, SNI_INTERFACE, "IconThemePath"), themes)

        def icon():
            return get_property(name, path, SNI_INTERFACE, "IconName")

        self.assertEqual(icon(), "dorvane-pc-symbolic")
        for shown in ("dorvane-pc-symbolic", "dorvane-pc-scheduled-symbolic"):
            with self.subTest(shown):
                self.assertPaintedInThePanelsColour(themes, shown)

        self.choose_in_submenu(primary, "Shut down in\u2026", "15 minutes")
        self.assertTrue(wait_for(lambda: icon() == "dorvane-pc-scheduled-symbolic", 10,
                                 interval=0.2), icon())
        cancel = [props.get("label") for _, props, _ in self.menu_items(primary)][2]
        self.assertTrue(cancel.startswith("Cancel the shutdown at "), cancel)
        self.choose(primary, cancel)
        self.assertTrue(wait_for(lambda: icon() == "dorvane-pc-symbolic", 10, interval=0.2),
                        icon())
        self.assertEqual(self.quit(primary), 0)
        self.assertTrue(os.path.isdir(themes), "the installed icons went with the program")

    def assertPaintedInThePanelsColour(self, themes, icon_name):
        """Looks the name up as a panel does, with the icon's theme path first, and has it
        painted in a colour of the panel's: every pixel drawn takes that colour."""
        theme = Gtk.IconTheme.new()
        theme.prepend_search_path(themes)
        info = theme.lookup_icon(icon_name, 32, 0)
        self.assertIsNotNone(info, "no %s in %s" % (icon_name, themes))
        self.assertTrue(info.get_filename().startswith(themes + "/"), info.get_filename())
        self.assertTrue(info.is_symbolic())
        panel = Gdk.RGBA()
        panel.parse("#10e040")
        pixbuf, symbolic = info.load_symbolic(panel, None, None, None)
        self.assertTrue(symbolic)
        path = os.path.join(self.scratch.name, icon_name + ".png")
        pixbuf.savev(path, "png", [], [])
        _, _, pixels = rgba_pixels(path)
        drawn = [p for p in pixels if p[3] == 255]
        self.assertGreater(len(drawn), len(pixels) // 8, "hardly anything is drawn")
        self.assertEqual({p[:3] for p in drawn}, {(0x10, 0xe0, 0x40)})

    def choose_in_submenu(self, proc, label, choice):
        items = [children for _, props, children in self.menu_items(proc)
                 if props.get("label") == label]
        self.assertEqual(len(items), 1)
        ids = [item_id for item_id, props, _ in items[0] if props.get("label") == choice]
        self.assertEqual(len(ids), 1, "no single %r under %r" % (choice, label))
        name, menu = self.menu_of(proc)
        call(name, menu, MENU_INTERFACE, "Event",
             GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))

    def test_without_its_icon_theme_the_icon_is_the_programs_pixels_in_a_private_folder(self):
        # The program and its module alone, with no share/icons beside them.
        alone = os.path.join(self.scratch.name, "alone", "bin")
        os.makedirs(alone)
        program = os.path.join(alone, "dorvane-pc")
        shutil.copy2(desktop.PROGRAM, program)
        shutil.copy2(os.path.join(os.path.dirname(desktop.PROGRAM), "libdorvane-ui.so"), alone)
        primary = self.launch(program_argv=[program])
        self.assertTrue(wait_for(lambda: name_owner_pid() == primary.pid
                                 and self.tray_of(primary), 30, interval=0.2),
                        "the primary did not come up:\n" + self.output_of(primary))
        name, path = self.tray_of(primary)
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
                self.assertEqual(self.quit(primary), 0, self.output_of(primary))
                self.assertIsNone(name_owner())
                self.assertEqual([pid for _, pid, _ in status_notifier_items()], [])
                self.assertEqual(overlay_windows(), [])
                runtime = os.environ["XDG_RUNTIME_DIR"]
                self.assertEqual([f for f in os.listdir(runtime) if f.startswith("dorvane-pc")],
                                 [], "the program left files in the runtime folder")
                self.assertEqual(self.power.since(mark), [])


if __name__ == "__main__":
    if not ICON_FILE or not os.path.isfile(ICON_FILE):
        sys.exit("usage: tray_test.py ICON_PNG PROGRAM [unittest arguments]")
    desktop.main()
