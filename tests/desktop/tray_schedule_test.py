"""What is scheduled, in the tray as a panel shows it: named first with a way to cancel it, in the
icon's tooltip, chosen from "Shut down in…"; the login manager's own scheduled shutdown, from a
stand-in on a private system bus. Usage: tray_schedule_test.py PROGRAM [unittest arguments]"""

import os
import subprocess
import time

import dbus

import desktop
from stand_ins import StandIn
from desktop import (MENU_INTERFACE, SNI_INTERFACE, Desktop, GLib, SystemBus, call,
                     get_property, overlay_windows, wait_for)

LATER = "Shut down in\u2026"
SHUT_DOWN = "Shut down"


def clock_at(when):
    return time.strftime("%H:%M", time.localtime(when))


class TraySchedule(Desktop):

    def setUp(self):
        super().setUp()
        # Each test keeps its schedule in a folder of its own.
        self.saved_env = dict(os.environ)
        os.environ["XDG_STATE_HOME"] = self.scratch.name

    def tearDown(self):
        super().tearDown()
        os.environ.clear()
        os.environ.update(self.saved_env)

    def labels(self, proc):
        return [props.get("label") for _, props, _ in self.menu_items(proc)]

    def tooltip(self, proc):
        return get_property(*self.tray_of(proc), SNI_INTERFACE, "Title")

    def choose_later(self, proc, label):
        later = [children for _, props, children in self.menu_items(proc)
                 if props.get("label") == LATER]
        self.assertEqual(len(later), 1)
        ids = [item_id for item_id, props, _ in later[0] if props.get("label") == label]
        self.assertEqual(len(ids), 1, "no single %r under %r" % (label, LATER))
        name, menu = self.menu_of(proc)
        call(name, menu, MENU_INTERFACE, "Event",
             GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))

    def wait_for_first(self, proc, label):
        """Waits until `label` follows "Shut down", which always comes first."""
        self.assertTrue(wait_for(lambda: self.labels(proc)[:2] == [SHUT_DOWN, label], 10,
                                 interval=0.2), "the menu is %s" % self.labels(proc))

    def status(self):
        return subprocess.run([desktop.PROGRAM, "--status"], capture_output=True, text=True,
                              timeout=10).stdout

    def test_a_schedule_is_named_with_what_cancels_it_and_in_the_tooltip(self):
        mark = self.power.mark()
        primary = self.start_primary()
        self.hide_with_escape(primary)
        cases = [
            # what, how it is asked for, seconds ahead, what is shown
            ("15 minutes from the tray", lambda: self.choose_later(primary, "15 minutes"), 900,
             "Shutting down at %s", "Cancel the shutdown at %s"),
            ("a restart by a later launch",
             lambda: self.hand_over(["--in", "2h", "--restart"]), 7200, "Restarting at %s",
             "Cancel the restart at %s"),
        ]
        for what, ask, ahead, text, cancel in cases:
            with self.subTest(what):
                asked = time.time()
                ask()
                moments = [clock_at(asked + ahead + d) for d in (-1, 2)]
                shown = {text % m for m in moments}
                self.assertTrue(wait_for(lambda: self.labels(primary)[1] in shown, 10,
                                         interval=0.2), self.labels(primary))
                items = self.menu_items(primary)
                self.assertFalse(items[1][1].get("enabled", True), "the name can be chosen")
                labels = self.labels(primary)
                self.assertEqual(labels[0], SHUT_DOWN)
                self.assertIn(labels[2], {cancel % m for m in moments})
                self.assertEqual(labels[3:], [LATER, "Restart", "Start at login", "Quit"])
                self.assertIn(self.tooltip(primary), shown)
                self.assertIn(self.status().strip(), {"dorvane-pc: " + s for s in shown})
                self.choose(primary, labels[2])
                self.wait_for_first(primary, LATER)
                self.assertEqual(self.tooltip(primary), "Dorvane")
                self.assertEqual(self.status(), "Nothing is scheduled\n")
        self.assertEqual(overlay_windows(visible_only=True), [])
        self.assertEqual(self.power.since(mark), [])

    def test_the_login_managers_scheduled_shutdown_is_shown_and_cancelled_where_it_agrees(self):
        notices = os.path.join(self.scratch.name, "notify.log")
        server = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "-t",
                                   "notification_daemon", "-l", notices],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (server.terminate(), server.wait(10)))
        self.assertTrue(wait_for(lambda: desktop.name_owner("org.freedesktop.Notifications"), 10))
        refusal = "The login manager did not cancel its shutdown: Access denied"

        def told():
            with open(notices) as f:
                return f.read().count(refusal)

        cases = [
            # what, the method's code, whether the login manager cancels
            ("it cancels",
             "self.Set('org.freedesktop.login1.Manager', 'ScheduledShutdown', "
             "dbus.Struct(('', dbus.UInt64(0)), signature='st')); ret = True", True),
            ("it refuses",
             "raise dbus.exceptions.DBusException('Access denied', "
             "name='org.freedesktop.DBus.Error.AccessDenied')", False),
        ]
        for what, code, cancels in cases:
            with self.subTest(what):
                system = SystemBus(self.scratch.name)
                self.addCleanup(system.stop)
                os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = system.address
                at = int(time.time()) + 1800
                system.mock.AddProperty("org.freedesktop.login1.Manager", "ScheduledShutdown",
                                        dbus.Struct(("poweroff", dbus.UInt64(at * 1000000)),
                                                    signature="st"))
                system.mock.AddMethod("org.freedesktop.login1.Manager", "CancelScheduledShutdown",
                                      "", "b", code)
                shown = "Shutting down at " + clock_at(at)
                self.assertEqual(self.status(), "logind: %s\n" % shown)
                mark = self.power.mark()

                primary = self.start_primary()
                self.hide_with_escape(primary)
                self.wait_for_first(primary, shown)
                cancel = "Cancel the shutdown at " + clock_at(at)
                self.assertEqual(self.labels(primary)[2], cancel)
                self.assertEqual(self.tooltip(primary), shown)
                self.choose(primary, cancel)
                self.assertTrue(wait_for(lambda: system.calls("CancelScheduledShutdown"), 10))
                if cancels:
                    self.wait_for_first(primary, LATER)
                    self.assertEqual(self.status(), "Nothing is scheduled\n")
                else:
                    self.assertTrue(wait_for(told, 10, interval=0.2), "the refusal was not told")
                    self.assertEqual(self.output_of(primary).count(refusal), 1,
                                     self.output_of(primary))
                    self.assertEqual(self.status(), "logind: %s\n" % shown)
                # Read again a while later, the tray still says what the login manager has.
                time.sleep(6)
                self.assertEqual(self.labels(primary)[1], LATER if cancels else shown)
                self.assertEqual(self.tooltip(primary), "Dorvane" if cancels else shown)
                asked = [line for line in system.calls("CancelScheduledShutdown")
                         if " raised: " not in line]
                self.assertEqual(len(asked), 1, asked)
                self.assertEqual(told(), 0 if cancels else 1)
                self.assertEqual(self.power.since(mark), [])
                self.quit(primary)

    def test_when_the_busy_programs_are_done_is_offered_while_one_holds_the_shutdown_off(self):
        system = SystemBus(self.scratch.name)
        self.addCleanup(system.stop)
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = system.address
        login = dbus.Interface(system.manager, "org.freedesktop.login1.Manager")
        held = login.Inhibit("shutdown", "Package updates", "Upgrading", "block")
        primary = self.start_primary()
        self.hide_with_escape(primary)
        self.assertTrue(wait_for(
            lambda: "When busy programs are done" in [
                props.get("label") for _, props, _ in self.menu_items(primary)[1][2]], 15,
            interval=0.5))
        self.choose_later(primary, "When busy programs are done")
        self.wait_for_first(primary, "Shutting down when the busy programs are done")
        self.assertEqual(self.labels(primary)[2], "Cancel the scheduled shutdown")
        self.assertEqual(self.status(),
                         "dorvane-pc: Shutting down when the busy programs are done\n")
        # While the holder holds on, nothing happens.
        time.sleep(8)
        self.assertEqual(overlay_windows(visible_only=True), [])
        mark = self.power.mark()
        let_go = time.monotonic()
        os.close(held.take())
        del held
        self.assertTrue(wait_for(lambda: not login.ListInhibitors(), 5), login.ListInhibitors())
        self.assertTrue(wait_for(lambda: overlay_windows(visible_only=True), 15, interval=0.2),
                        "no overlay once nothing held the shutdown off")
        self.assertLess(time.monotonic() - let_go, 12)
        self.assertEqual(self.power.wait_first(mark, 25)[1], "poweroff")
        self.assertEqual(self.labels(primary)[1], LATER)

    def later_labels(self, proc):
        return [[props.get("label") for _, props, _ in children]
                for _, props, children in self.menu_items(proc) if props.get("label") == LATER][0]

    def test_the_conditions_under_shut_down_in_schedule_what_they_say(self):
        mark = self.power.mark()
        primary = self.start_primary()
        self.hide_with_escape(primary)
        delays = ["15 minutes", "30 minutes", "1 hour"]
        # Nothing plays: "When playback ends" would bring the countdown straight back.
        self.assertEqual(self.later_labels(primary),
                         delays + ["When idle for 30 minutes", "When the computer is quiet"])
        cases = [
            # the item, the first line --status prints, a line of its conditions
            ("When idle for 30 minutes",
             "Shutting down when the computer has been idle for 30 minutes",
             "the computer has been idle for 30 minutes: not yet"),
            ("When the computer is quiet", "Shutting down when ", None),
        ]
        for label, first, condition in cases:
            with self.subTest(label):
                self.choose_later(primary, label)
                self.assertTrue(wait_for(lambda: self.labels(primary)[1].startswith(first), 10,
                                         interval=0.2), self.labels(primary))
                out = self.status().splitlines()
                self.assertTrue(out[0].startswith("dorvane-pc: " + first), out)
                if condition:
                    self.assertIn("  " + condition, out)
                self.assertEqual(self.labels(primary)[2], "Cancel the scheduled shutdown")
                self.choose(primary, "Cancel the scheduled shutdown")
                self.wait_for_first(primary, LATER)

        # A player plays: it is offered, and chosen, the countdown comes once it has stopped.
        player = StandIn(self.scratch.name, "org.mpris.MediaPlayer2.dorvanetest",
                         "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", [])
        self.addCleanup(player.stop)
        player.mock.AddProperty("org.mpris.MediaPlayer2.Player", "PlaybackStatus", "Stopped")
        # Its start, as a player tells it: the program took it up, stopped, as it came.
        player.mock.UpdateProperties("org.mpris.MediaPlayer2.Player",
                                     {"PlaybackStatus": dbus.String("Playing", variant_level=1)})
        self.assertTrue(wait_for(lambda: "When playback ends" in self.later_labels(primary), 10,
                                 interval=0.2), self.later_labels(primary))
        self.choose_later(primary, "When playback ends")
        self.wait_for_first(primary, "Shutting down when no player is playing")
        self.assertEqual(self.status().splitlines(),
                         ["dorvane-pc: Shutting down when no player is playing",
                          "  no player is playing: not yet"])
        time.sleep(3)
        self.assertEqual(overlay_windows(visible_only=True), [])
        player.mock.UpdateProperties("org.mpris.MediaPlayer2.Player",
                                     {"PlaybackStatus": dbus.String("Stopped", variant_level=1)})
        self.assertTrue(wait_for(lambda: overlay_windows(visible_only=True), 10, interval=0.2),
                        "no overlay once the player stopped")
        self.wait_for_first(primary, LATER)
        self.assertNotIn("When playback ends", self.later_labels(primary))
        self.hide_with_escape(primary)
        self.assertEqual(self.power.since(mark), [])


if __name__ == "__main__":
    desktop.main()
