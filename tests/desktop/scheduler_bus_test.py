"""The scheduler's interface for other programs, driven by real clients (gdbus and python3-gi)
on the session bus, with the real program in its own desktop: Schedule with each key and a bad
plan, Cancel, holds given up by closing their descriptor and by their holder's end, Status and
its PropertiesChanged, and a caller of another user. Usage: scheduler_bus_test.py PROGRAM
[unittest arguments]"""

import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import desktop
from desktop import (Desktop, Gio, GLib, bus, get_property, name_owner, press_escape,
                     visible_overlay, wait_for)

NAME = "com.halvik.dorvane-pc"
PATH = "/com/halvik/dorvane_pc"
INTERFACE = "com.halvik.dorvane_pc.Scheduler1"

# A program that takes a hold, says so, and waits; its descriptor goes to a child that keeps a
# copy when it is asked to.
HOLDER = textwrap.dedent("""
    import os, subprocess, sys, time
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply, fds = bus.call_with_unix_fd_list_sync(
        "com.halvik.dorvane-pc", "/com/halvik/dorvane_pc", "com.halvik.dorvane_pc.Scheduler1",
        "Hold", GLib.Variant("(ss)", (sys.argv[1], "working")), GLib.VariantType("(h)"),
        Gio.DBusCallFlags.NO_AUTO_START, 5000, None, None)
    fd = fds.get(reply.unpack()[0])
    if len(sys.argv) > 2:
        subprocess.Popen(["sleep", "600"], pass_fds=[fd])
    print("held", flush=True)
    time.sleep(600)
""")


def schedule(plan, timeout_ms=5000):
    return bus().call_sync(NAME, PATH, INTERFACE, "Schedule", GLib.Variant("(a{sv})", (plan,)),
                           None, Gio.DBusCallFlags.NO_AUTO_START, timeout_ms, None)


def hold(who, why="working"):
    """Takes a hold on this test's own connection; returns the descriptor."""
    reply, fds = bus().call_with_unix_fd_list_sync(
        NAME, PATH, INTERFACE, "Hold", GLib.Variant("(ss)", (who, why)),
        GLib.VariantType("(h)"), Gio.DBusCallFlags.NO_AUTO_START, 5000, None, None)
    return fds.get(reply.unpack()[0])


def status():
    return get_property(NAME, PATH, INTERFACE, "Status")


def gdbus(*args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", PATH,
                           *args], capture_output=True, text=True, timeout=10)


class Changes:
    """PropertiesChanged of the scheduler's object, as a client subscribed to them sees them."""

    def __init__(self):
        self.seen = []
        self.id = bus().signal_subscribe(NAME, "org.freedesktop.DBus.Properties",
                                         "PropertiesChanged", PATH, INTERFACE,
                                         Gio.DBusSignalFlags.NONE, self._got)

    def _got(self, connection, sender, path, interface, signal_name, parameters):
        self.seen.append(parameters.unpack()[1].get("Status"))

    def wait(self, test, timeout=5):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            GLib.MainContext.default().iteration(False)
            if any(s is not None and test(s) for s in self.seen):
                return True
            time.sleep(0.02)
        return False

    def close(self):
        bus().signal_unsubscribe(self.id)


class SchedulerBus(Desktop):

    def setUp(self):
        super().setUp()
        self.saved_env = dict(os.environ)
        os.environ["XDG_STATE_HOME"] = self.scratch.name
        # In the tray without the overlay, with the interface served.
        self.primary = self.launch(["--background"])
        self.assertTrue(wait_for(lambda: self.primary.poll() is not None or name_owner(NAME), 30,
                                 interval=0.1), "the scheduler's name was not taken:\n"
                        + self.output_of(self.primary))
        self.assertIsNone(self.primary.poll(), self.output_of(self.primary))

    def tearDown(self):
        super().tearDown()
        os.environ.clear()
        os.environ.update(self.saved_env)

    def test_schedule_reads_each_key(self):
        now = int(time.time())
        cases = (
            ({"in": GLib.Variant("t", 3600)}, "in", "shutdown", now + 3600),
            ({"action": GLib.Variant("s", "restart"), "in": GLib.Variant("t", 600),
              "seconds": GLib.Variant("u", 30)}, "in", "restart", now + 600),
            # An absolute moment is kept as the delay to it.
            ({"at": GLib.Variant("x", now + 7200)}, "in", "shutdown", now + 7200),
            ({"when-done": GLib.Variant("b", True)}, "when-done", "shutdown", None),
            ({"action": GLib.Variant("s", "poweroff")}, "when-done", "shutdown", None),
        )
        for plan, kind, action, moment in cases:
            with self.subTest(plan=sorted(plan)):
                schedule(plan)
                got = status()
                self.assertEqual(got["scheduled"], kind)
                self.assertEqual(got["action"], "restart" if action == "restart" else "poweroff")
                if moment is None:
                    self.assertNotIn("moment", got)
                else:
                    self.assertLessEqual(abs(got["moment"] - moment), 3, got)
                self.assertTrue(got["text"], got)
                # Kept like any schedule: a later --status names it.
                out = subprocess.run([desktop.PROGRAM, "--status"], capture_output=True,
                                     text=True, timeout=10).stdout
                self.assertIn("dorvane-pc: " + got["text"], out)
        # The countdown's length is the plan's.
        with open(os.path.join(self.scratch.name, "dorvane-pc", "schedule")) as kept:
            self.assertNotIn("seconds=", kept.read())  # the last plan gave none

    def test_a_bad_plan_is_refused_naming_its_key(self):
        schedule({"in": GLib.Variant("t", 3600)})
        before = status()
        for plan, key in (
                ({"colour": GLib.Variant("s", "red")}, "colour"),
                ({"in": GLib.Variant("u", 60)}, "in"),
                ({"action": GLib.Variant("s", "hibernate")}, "action"),
                ({"at": GLib.Variant("x", 1000)}, "at"),
                ({"in": GLib.Variant("t", 60), "when-done": GLib.Variant("b", True)}, "when-done"),
                ({"seconds": GLib.Variant("u", 1)}, "seconds"),
                ({"after-pids": GLib.Variant("au", [0])}, "after-pids"),
                # A PID that runs no process: one that has just ended.
                ({"after-pids": GLib.Variant("au", [self.gone_pid()])}, "after-pids"),
                ({"after-names": GLib.Variant("as", ["a/b"])}, "after-names"),
                ({"when-idle": GLib.Variant("t", 0)}, "when-idle")):
            with self.subTest(key=key):
                with self.assertRaises(GLib.Error) as raised:
                    schedule(plan)
                self.assertIn("org.freedesktop.DBus.Error.InvalidArgs", raised.exception.message)
                self.assertIn('"%s"' % key, raised.exception.message)
                self.assertEqual(status(), before, "a refused plan changed the schedule")
        # The same through gdbus, as a shell script calls it.
        result = gdbus("--method", INTERFACE + ".Schedule", "{'in': <uint32 5>}")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('"in"', result.stderr)

    @staticmethod
    def gone_pid():
        job = subprocess.Popen(["true"])
        job.wait()
        return job.pid

    def test_after_a_pid_the_countdown_comes_when_it_ends(self):
        job = subprocess.Popen(["sleep", "600"])
        try:
            schedule({"after-pids": GLib.Variant("au", [job.pid])})
            got = status()
            clause = "sleep (process %d) has ended" % job.pid
            self.assertEqual(got["scheduled"], "conditions")
            self.assertEqual(got["conditions"], [(clause, False)])
            self.assertIn(clause, got["text"])
            self.assertNotIn("moment", got)
            # Kept like any schedule: a later --status lists the condition.
            out = subprocess.run([desktop.PROGRAM, "--status"], capture_output=True, text=True,
                                 timeout=10).stdout
            self.assertIn(clause, out)
            time.sleep(0.5)
            self.assertIsNone(visible_overlay(), "the countdown came while the process ran")
        finally:
            job.kill()
            job.wait()
        self.assertTrue(wait_for(visible_overlay, 10), "no countdown after the process ended")
        self.assertEqual(status()["scheduled"], "none")

    def test_after_names_with_a_latest_moment_from_gdbus(self):
        # A program of a name of its own: `sleep` under another name, as rsync would be.
        program = os.path.join(self.scratch.name, "dorvane-copy")
        os.symlink("/bin/sleep", program)
        job = subprocess.Popen([program, "600"])
        try:
            result = gdbus("--method", INTERFACE + ".Schedule",
                           "{'after-names': <['dorvane-copy']>, 'in': <uint64 3600>}")
            self.assertEqual(result.returncode, 0, result.stderr)
            got = status()
            self.assertEqual(got["scheduled"], "in")
            self.assertLessEqual(abs(got["moment"] - (time.time() + 3600)), 3, got)
            self.assertEqual(got["conditions"], [("dorvane-copy has ended", False)])
            time.sleep(0.5)
            self.assertIsNone(visible_overlay(), "the countdown came while the program ran")
        finally:
            job.kill()
            job.wait()
        self.assertTrue(wait_for(visible_overlay, 10), "no countdown after the program ended")

    def test_status_lists_each_condition_and_whether_it_holds(self):
        job = subprocess.Popen(["sleep", "600"])
        try:
            schedule({"after-pids": GLib.Variant("au", [job.pid]),
                      "after-playback": GLib.Variant("b", True),
                      "when-quiet": GLib.Variant("t", 600)})
            # No player runs in this desktop: playback holds at the first reading; the process
            # runs and ten minutes of quiet are still to come.
            self.assertTrue(wait_for(
                lambda: ("no player is playing", True) in status()["conditions"], 10), status())
            got = status()
            self.assertIn(("sleep (process %d) has ended" % job.pid, False), got["conditions"])
            self.assertFalse(all(holds for _, holds in got["conditions"]), got)
            self.assertEqual(got["scheduled"], "conditions")
        finally:
            job.kill()
            job.wait()
        subprocess.run([desktop.PROGRAM, "--cancel"], timeout=10)
        self.assertTrue(wait_for(lambda: status()["scheduled"] == "none", 5), status())

    def test_cancel_and_status_changes_from_gdbus(self):
        changes = Changes()
        try:
            result = gdbus("--method", INTERFACE + ".Schedule", "{'in': <uint64 1800>}")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(changes.wait(lambda s: s["scheduled"] == "in"), changes.seen)
            result = gdbus("--method", INTERFACE + ".Cancel")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(changes.wait(lambda s: s["scheduled"] == "none"), changes.seen)
        finally:
            changes.close()
        self.assertEqual(status()["scheduled"], "none")
        result = gdbus("--method", "org.freedesktop.DBus.Properties.Get", INTERFACE, "Status")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("'scheduled': <'none'>", result.stdout)

    def test_two_holds_the_countdown_comes_when_both_are_closed(self):
        changes = Changes()
        try:
            first, second = hold("backup"), hold("render", "frames")
            self.assertTrue(changes.wait(lambda s: len(s["holds"]) == 2), changes.seen)
        finally:
            changes.close()
        got = status()
        self.assertEqual(got["scheduled"], "holds")
        self.assertEqual(sorted(got["holds"]), [("backup", "working"), ("render", "frames")])
        self.assertEqual(sorted(got["conditions"]),
                         [("backup is done", False), ("render is done", False)])
        self.assertIn("backup is done", got["text"])
        os.close(first)
        self.assertTrue(wait_for(lambda: status()["holds"] == [("render", "frames")], 5),
                        status())
        time.sleep(0.5)
        self.assertIsNone(visible_overlay(), "the countdown came while a hold remained")
        os.close(second)
        self.assertTrue(wait_for(visible_overlay, 10), "no countdown after the last hold")
        self.assertEqual(status()["scheduled"], "none")

    def test_status_json_from_the_running_dorvane_and_from_the_kept_file(self):
        keys = {"running", "scheduled", "action", "moment", "text", "conditions", "holds",
                "logind"}

        def asked(*args):
            done = subprocess.run([desktop.PROGRAM, "--status", *args], capture_output=True,
                                  text=True, timeout=10)
            self.assertEqual(done.returncode, 0, done.stderr)
            return done.stdout

        schedule({"in": GLib.Variant("t", 3600)})
        fd = hold("backup", "copying files")
        try:
            got = json.loads(asked("--json"))
            self.assertEqual(set(got), keys)
            self.assertEqual((got["running"], got["scheduled"], got["action"]),
                             (True, "in", "poweroff"))
            self.assertAlmostEqual(got["moment"], time.time() + 3600, delta=30)
            self.assertEqual(got["holds"], [{"who": "backup", "why": "copying files"}])
            self.assertIn({"clause": "backup is done", "holds": False}, got["conditions"])
            self.assertIn("held by backup: copying files", asked())
        finally:
            # The hold goes with the program: the kept file knows none.
            self.primary.terminate()
            self.primary.wait(10)
            os.close(fd)
        got = json.loads(asked("--json"))
        self.assertEqual(set(got), keys)
        self.assertEqual((got["running"], got["scheduled"], got["holds"]), (False, "in", []))
        self.assertAlmostEqual(got["moment"], time.time() + 3600, delta=30)

    def test_cancel_ends_the_holds(self):
        fd = hold("backup")
        subprocess.run([desktop.PROGRAM, "--cancel"], timeout=10)
        self.assertTrue(wait_for(lambda: status()["holds"] == [], 5), status())
        # The holder sees its descriptor's other end close.
        self.assertEqual(os.read(fd, 1), b"")
        os.close(fd)
        time.sleep(1)
        self.assertIsNone(visible_overlay(), "a cancelled hold brought the countdown")

    def test_a_hold_ends_with_its_holder(self):
        for keeps_copy in (False, True):
            with self.subTest(copy_kept_by_a_child=keeps_copy):
                args = [sys.executable, "-c", HOLDER, "backup"] + (["keep"] if keeps_copy else [])
                holder = subprocess.Popen(args, stdout=subprocess.PIPE, text=True,
                                          start_new_session=True)
                try:
                    self.assertEqual(holder.stdout.readline().strip(), "held")
                    self.assertEqual(status()["holds"], [("backup", "working")])
                    # Killed, its own copy closes; with a child's copy left open, only its leaving
                    # the bus tells.
                    holder.kill()
                    holder.wait()
                    self.assertTrue(wait_for(visible_overlay, 10),
                                    "no countdown after the holder ended")
                    self.assertEqual(status()["holds"], [])
                finally:
                    # The child that kept a copy, if any, goes with its group.
                    try:
                        os.killpg(holder.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    holder.wait()
                    holder.stdout.close()
                subprocess.run([desktop.PROGRAM, "--cancel"], timeout=10)
                self.press_cancel()

    def press_cancel(self):
        # The overlay goes with Esc, as the user would.
        for _ in range(20):
            press_escape()
            if wait_for(lambda: visible_overlay() is None, 1):
                return
        self.fail("the overlay did not go")

    def test_a_caller_of_another_user_is_refused(self):
        # The session bus lets only its own user connect; where it lets another one in, that
        # one's calls are refused. Either way nothing changes.
        result = subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "gdbus", "call",
             "--session", "--dest", NAME, "--object-path", PATH, "--method",
             INTERFACE + ".Schedule", "{'in': <uint64 60>}"],
            capture_output=True, text=True, timeout=10)
        self.assertNotEqual(result.returncode, 0)
        if "AccessDenied" not in result.stderr:
            self.assertRegex(result.stderr, "(?i)connect|authenticat|Exhausted")
        self.assertEqual(status()["scheduled"], "none")


if __name__ == "__main__":
    desktop.main()
