"""`make demo` beside a Dorvane already running on the desktop: the demo's script with the real
program, next to a resident one with its own recording `systemctl` on the test's session bus.
Usage: demo_test.py PROGRAM DEMO-SCRIPT [unittest arguments]"""

import os
import signal
import subprocess
import sys

import desktop
from desktop import (COUNTDOWN, METHOD, BusMonitor, Desktop, SystemBus, name_owner,
                     overlay_windows, wait_for)

DEMO = None


class DemoBesideResident(Desktop):

    def setUp(self):
        super().setUp()
        # The resident keeps its schedule here, as it would in ~/.local/state.
        self.saved_env = dict(os.environ)
        os.environ["XDG_STATE_HOME"] = self.scratch.name
        self.schedule = os.path.join(self.scratch.name, "dorvane-pc", "schedule")
        self.resident = self.start_primary()
        self.hide_with_escape(self.resident)
        self.owner = name_owner()
        self.mark = self.power.mark()
        self.sent = BusMonitor("type='method_call',member='%s'" % METHOD)
        self.addCleanup(self.sent.close)
        self.demos = []

    def tearDown(self):
        # Each demo whole, before the resident goes, so that its script tidies up after it.
        for demo in self.demos:
            self.end_demo(demo)
        super().tearDown()
        os.environ.clear()
        os.environ.update(self.saved_env)

    def start_demo(self, *args, env=None):
        """The demo as `make demo` starts it, in a process group of its own so that it can be
        ended like Ctrl+C ends it."""
        err = open(os.path.join(self.scratch.name, "demo-%d.err" % len(self.processes)), "w+")
        proc = subprocess.Popen(["bash", DEMO, desktop.PROGRAM, *args], env=env,
                                cwd=self.scratch.name, stdout=subprocess.DEVNULL, stderr=err,
                                start_new_session=True)
        proc.log = err
        self.processes.append(proc)
        self.demos.append(proc)
        return proc

    def end_demo(self, proc):
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGINT)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()

    def kept_schedule(self):
        try:
            with open(self.schedule) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def assert_resident_untouched(self, schedule=None):
        self.assertEqual(self.sent.calls, [], "the demo handed over to the resident Dorvane")
        self.assertEqual(self.power.since(self.mark), [], "the resident Dorvane ran systemctl")
        self.assertNotIn(self.resident.window, overlay_windows(visible_only=True))
        self.assertEqual(self.kept_schedule(), schedule, "the demo changed the kept schedule")
        self.assert_one_primary(self.resident)
        self.assertEqual(name_owner(), self.owner)

    def test_the_demo_counts_down_on_its_own_and_the_resident_powers_nothing_off(self):
        # A login manager where the machine's would be: the demo must not ask it anything.
        system = SystemBus(self.scratch.name)
        self.addCleanup(system.stop)
        # On a Plasma desktop, whose session manager a session bus starts when asked: the demo
        # must not ask it to log out and power off.
        data = os.path.join(self.scratch.name, "data")
        services = os.path.join(data, "dbus-1", "services")
        os.makedirs(services)
        started = os.path.join(self.scratch.name, "session-manager-started")
        with open(os.path.join(services, "org.kde.Shutdown.service"), "w") as f:
            f.write("[D-BUS Service]\nName=org.kde.Shutdown\nExec=/bin/sh -c 'echo >> %s'\n"
                    % started)
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=system.address, XDG_DATA_HOME=data,
                   XDG_CURRENT_DESKTOP="KDE")
        demo = self.start_demo(env=env)

        def demo_overlay():
            shown = [w for w in overlay_windows(visible_only=True) if w != self.resident.window]
            return shown[0] if len(shown) == 1 else None

        self.assertTrue(wait_for(demo_overlay, 30, interval=0.2),
                        "the demo showed no overlay of its own:\n" + self.output_of(demo))
        said = wait_for(lambda: "would run: systemctl poweroff" in self.output_of(demo),
                        COUNTDOWN + 10, interval=0.2)
        self.assertTrue(said, "the demo's countdown did not end in its stand-in:\n"
                        + self.output_of(demo))
        self.assertIsNone(demo.poll(), "the demo ended:\n" + self.output_of(demo))
        self.assert_resident_untouched()
        with open(system.log) as log:
            self.assertEqual(log.read().split(), [], "the demo asked the login manager")
        self.assertFalse(os.path.exists(started), "the demo started a session manager")
        self.end_demo(demo)
        self.assert_resident_untouched()

    def test_a_schedule_made_in_the_demo_stays_in_the_demo(self):
        # The resident's own schedule, which neither a new schedule nor a cancel in the demo
        # may touch.
        self.assertEqual(self.hand_over(["--in", "1h"])[0], 0)
        self.assertTrue(wait_for(self.kept_schedule, 5), "the resident kept no schedule")
        kept = self.kept_schedule()
        del self.sent.calls[:]
        for args in (["--in", "30m"], ["--cancel"]):
            with self.subTest(args):
                demo = self.start_demo(*args)
                # First on a bus of its own, the demo stays in its tray with what it was given.
                wait_for(lambda: "nothing will be powered off" in self.output_of(demo), 10)
                self.assertFalse(wait_for(lambda: self.kept_schedule() != kept, 3),
                                 "the demo changed the kept schedule")
                self.assertIsNone(demo.poll(), "the demo ended:\n" + self.output_of(demo))
                self.end_demo(demo)
                self.assert_resident_untouched(kept)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__.splitlines()[-1])
    DEMO = os.path.abspath(sys.argv.pop(2))
    desktop.main()
