""""Restart into…" in the tray as a panel shows it: offered only for what the login manager (a
python3-dbusmock stand-in on a private system bus) says this computer can do; each item sets its
start with the login manager and counts down to a restart; Esc, another showing and Quit take it
back, the restart keeps it. Usage: tray_restart_into_test.py PROGRAM [unittest arguments]"""

import os
import subprocess
import time

import dbus

import desktop
from desktop import (MENU_INTERFACE, Desktop, GLib, SystemBus, call, overlay_windows, wait_for)

INTO = "Restart into\u2026"
MANAGER = "org.freedesktop.login1.Manager"
# The countdown's length for these tests, from the settings file.
SECONDS = 5


class RestartInto(Desktop):

    def setUp(self):
        super().setUp()
        self.saved_env = dict(os.environ)
        settings = os.path.join(self.scratch.name, "config", "dorvane-pc")
        os.makedirs(settings)
        with open(os.path.join(settings, "settings.ini"), "w") as f:
            f.write("[Dorvane]\ncountdown-seconds = %d\n" % SECONDS)
        os.environ["XDG_CONFIG_HOME"] = os.path.dirname(settings)
        os.environ["XDG_STATE_HOME"] = self.scratch.name

    def tearDown(self):
        super().tearDown()
        os.environ.clear()
        os.environ.update(self.saved_env)

    def system(self, firmware="yes", menu="yes", entry="yes", entries=(), refuse=None,
               refuse_clearing=False):
        """logind with the three abilities and the boot loader's entries; `refuse` names a Set
        method that answers with an error, `refuse_clearing` makes each refuse to clear what it
        set."""
        system = SystemBus(self.scratch.name)
        self.addCleanup(system.stop)
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = system.address
        for method, word in (("CanRebootToFirmwareSetup", firmware),
                             ("CanRebootToBootLoaderMenu", menu),
                             ("CanRebootToBootLoaderEntry", entry)):
            system.mock.AddMethod(MANAGER, method, "", "s", 'ret = "%s"' % word)
        system.mock.AddProperty(MANAGER, "BootLoaderEntries", dbus.Array(entries, signature="s"))
        for method, signature in (("SetRebootToFirmwareSetup", "b"),
                                  ("SetRebootToBootLoaderMenu", "t"),
                                  ("SetRebootToBootLoaderEntry", "s")):
            denied = ("raise dbus.exceptions.DBusException('Access denied', "
                      "name='org.freedesktop.DBus.Error.AccessDenied')")
            code = (denied if method == refuse else
                    "if not args[0]:\n    " + denied if refuse_clearing else "")
            system.mock.AddMethod(MANAGER, method, signature, "", code)
        return system

    def submenu(self, proc):
        """(id, label) of the items under "Restart into…"; None without it."""
        found = [children for _, props, children in self.menu_items(proc)
                 if props.get("label") == INTO]
        if not found:
            return None
        return [(item_id, props.get("label")) for item_id, props, _ in found[0]]

    def start(self):
        primary = self.start_primary()
        self.hide_with_escape(primary)
        return primary

    def choose_into(self, proc, label):
        ids = [item_id for item_id, item_label in self.submenu(proc) if item_label == label]
        self.assertEqual(len(ids), 1, "no single %r under %r" % (label, INTO))
        name, menu = self.menu_of(proc)
        call(name, menu, MENU_INTERFACE, "Event",
             GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))

    def sets(self, system):
        return [line.split(None, 1)[1].strip() for line in system.calls("SetRebootTo")
                if " raised: " not in line]

    def wait_sets(self, system, expected, timeout=10):
        self.assertTrue(wait_for(lambda: self.sets(system) == expected, timeout, interval=0.1),
                        "the login manager was asked %s" % self.sets(system))

    def wait_shown(self):
        self.assertTrue(wait_for(lambda: overlay_windows(visible_only=True), 10, interval=0.1),
                        "no countdown")

    def test_offered_only_for_what_the_computer_can_do(self):
        cases = [
            # abilities, entries, what is offered (None: no submenu)
            (("yes", "challenge", "na"), ["debian.conf"], ["Firmware setup", "Boot menu"]),
            (("na", "no", "yes"), ["debian-6.1.conf", "auto-windows", "auto-reboot-to-firmware-setup"],
             ["debian-6.1", "Windows Boot Manager"]),
            (("no", "na", "na"), ["debian.conf"], None),
        ]
        for abilities, entries, offered in cases:
            with self.subTest(abilities=abilities):
                system = self.system(*abilities, entries=entries)
                primary = self.start()
                # Read once the last question is answered, and put up at once.
                self.assertTrue(wait_for(lambda: system.calls("CanRebootToBootLoaderEntry"), 10))
                self.assertTrue(wait_for(lambda: (self.submenu(primary) is not None)
                                         == (offered is not None), 5, interval=0.2))
                labels = self.submenu(primary)
                self.assertEqual(labels and [label for _, label in labels], offered)
                self.assertEqual(self.sets(system), [])
                self.quit(primary)
                system.stop()
        # Without a login manager that answers, the menu is as it always was.
        primary = self.start()
        time.sleep(1)
        self.assertEqual([props.get("label") for _, props, _ in self.menu_items(primary)],
                         ["Shut down", "Shut down in\u2026", "Restart", "Start at login", "Quit"])

    def test_each_item_sets_its_start_and_esc_takes_it_back(self):
        system = self.system(entries=["debian.conf"])
        mark = self.power.mark()
        primary = self.start()
        self.assertTrue(wait_for(lambda: self.submenu(primary), 10, interval=0.2))
        cases = [
            ("Firmware setup", "SetRebootToFirmwareSetup True", "SetRebootToFirmwareSetup False"),
            ("Boot menu", "SetRebootToBootLoaderMenu 60000000",
             "SetRebootToBootLoaderMenu 18446744073709551615"),
            ("debian", 'SetRebootToBootLoaderEntry "debian.conf"', 'SetRebootToBootLoaderEntry ""'),
        ]
        expected = []
        for label, set_call, unset_call in cases:
            with self.subTest(label):
                self.choose_into(primary, label)
                expected.append(set_call)
                self.wait_sets(system, expected)
                self.wait_shown()
                self.hide_with_escape(primary)
                expected.append(unset_call)
                self.wait_sets(system, expected)
        self.assertEqual(self.power.since(mark), [])

    def test_the_restart_keeps_it_and_other_ends_take_it_back(self):
        system = self.system(entries=["debian.conf"])
        primary = self.start()
        self.assertTrue(wait_for(lambda: self.submenu(primary), 10, interval=0.2))

        # Another showing in its place: a later launch counts down to a power-off instead.
        self.choose_into(primary, "Firmware setup")
        self.wait_shown()
        self.assertEqual(self.hand_over()[0], 0)
        self.wait_sets(system, ["SetRebootToFirmwareSetup True", "SetRebootToFirmwareSetup False"])
        self.hide_with_escape(primary)

        # Counted down to the end: the restart is asked for, and what was set stays.
        mark = self.power.mark()
        self.choose_into(primary, "Boot menu")
        first = self.power.wait_first(mark, SECONDS + 10)
        self.assertIsNotNone(first, "no restart at the end of the countdown")
        self.assertEqual(first[1], "reboot")
        time.sleep(1)
        self.assertEqual(self.sets(system)[2:], ["SetRebootToBootLoaderMenu 60000000"])
        self.assertEqual(self.power.since(mark), ["reboot"])
        self.quit(primary)
        self.assertEqual(self.sets(system)[2:], ["SetRebootToBootLoaderMenu 60000000"])

        # Quit while counting down takes it back before the program ends.
        primary = self.start()
        self.assertTrue(wait_for(lambda: self.submenu(primary), 10, interval=0.2))
        self.choose_into(primary, "debian")
        self.wait_shown()
        self.quit(primary)
        self.assertEqual(self.sets(system)[3:], ['SetRebootToBootLoaderEntry "debian.conf"',
                                                 'SetRebootToBootLoaderEntry ""'])
        self.assertEqual(self.power.since(mark), ["reboot"])

    def test_a_refused_setting_counts_nothing_down_and_says_why(self):
        notices = os.path.join(self.scratch.name, "notify.log")
        server = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "-t",
                                   "notification_daemon", "-l", notices],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (server.terminate(), server.wait(10)))
        self.assertTrue(wait_for(lambda: desktop.name_owner("org.freedesktop.Notifications"), 10))
        system = self.system(refuse="SetRebootToFirmwareSetup")
        mark = self.power.mark()
        primary = self.start()
        self.assertTrue(wait_for(lambda: self.submenu(primary), 10, interval=0.2))
        self.choose_into(primary, "Firmware setup")
        self.wait_sets(system, ["SetRebootToFirmwareSetup True"])

        def told():
            with open(notices) as f:
                return "Could not prepare that restart: Access denied" in f.read()
        self.assertTrue(wait_for(told, 10, interval=0.2), "the refusal was not told")
        time.sleep(1)
        self.assertEqual(overlay_windows(visible_only=True), [])
        self.assertEqual(self.sets(system), ["SetRebootToFirmwareSetup True"])
        self.assertEqual(self.power.since(mark), [])

    def test_a_refused_taking_back_at_quit_is_said(self):
        # The program ends at once, with nothing left to show a notification: its error output
        # says that the next start may not be the usual one.
        system = self.system(refuse_clearing=True)
        primary = self.start()
        self.assertTrue(wait_for(lambda: self.submenu(primary), 10, interval=0.2))
        self.choose_into(primary, "Firmware setup")
        self.wait_sets(system, ["SetRebootToFirmwareSetup True"])
        self.wait_shown()
        self.assertEqual(self.quit(primary), 0)
        self.assertEqual(self.sets(system), ["SetRebootToFirmwareSetup True",
                                             "SetRebootToFirmwareSetup False"])
        self.assertIn("The computer may not start as usual next time: Access denied",
                      self.output_of(primary))


if __name__ == "__main__":
    desktop.main()
