"""Later launches that come while the first launch is still starting, with the real program in its
own desktop: each one answered is carried out, after the first launch's own request and in the
order they came. Usage: handoff_at_start_test.py PROGRAM [unittest arguments]"""

import os
import signal
import subprocess
import time

import dbus

import desktop

SCHEDULER_NAME = "com.halvik.dorvane-pc"
from desktop import BUS_NAME, METHOD, OBJECT_PATH, BusMonitor, Desktop, visible_overlay, wait_for


def clock_at(when):
    return time.strftime("%H:%M", time.localtime(when))


class WhileStarting(Desktop):

    def setUp(self):
        super().setUp()
        # Each test keeps its schedule in a folder of its own.
        self.saved_env = dict(os.environ)
        os.environ["XDG_STATE_HOME"] = self.scratch.name
        self.bus = dbus.SessionBus()

    def tearDown(self):
        for proc in self.processes:
            if proc.poll() is None:
                proc.send_signal(signal.SIGCONT)
        super().tearDown()
        os.environ.clear()
        os.environ.update(self.saved_env)

    def kept(self):
        try:
            with open(os.path.join(self.scratch.name, "dorvane-pc", "schedule")) as kept:
                return dict(line.split("=", 1) for line in kept.read().splitlines())
        except FileNotFoundError:
            return None

    def kept_delay(self):
        """Seconds from now to the kept moment of a delay, on the boot clock it is kept on; None
        when nothing is kept."""
        kept = self.kept()
        if kept is None:
            return None
        return int(kept["due-boot"]) - time.clock_gettime(time.CLOCK_BOOTTIME)

    def keeps(self, action, seconds):
        """The kept schedule is a delay for `action`, `seconds` from now."""
        delay = self.kept_delay()
        return (delay is not None and self.kept().get("action") == action
                and abs(delay - seconds) < 10)

    def status(self):
        return subprocess.run([desktop.PROGRAM, "--status"], capture_output=True, text=True,
                              timeout=10).stdout

    def tray_first_label(self, proc):
        """What the tray names first after "Shut down", which always comes first."""
        labels = [props.get("label") for _, props, _ in self.menu_items(proc)]
        self.assertEqual(labels[0], "Shut down", labels)
        return labels[1]

    def keep(self, args):
        """A schedule kept for the next start, as a Dorvane in the tray that ended leaves it: a
        schedule's launch returns, so the first launch takes it up from the file."""
        resident = self.launch(["--background"])
        self.assertTrue(wait_for(lambda: self.bus.name_has_owner(SCHEDULER_NAME), 20),
                        "no scheduler:\n" + self.output_of(resident))
        subprocess.run([desktop.PROGRAM, *args], timeout=10, check=True, capture_output=True)
        resident.terminate()
        resident.wait(10)
        wait_for(lambda: not self.bus.name_has_owner(BUS_NAME), 5)
        self.assertTrue(self.kept(), "nothing kept")

    def hand_over(self, args):
        """A later launch's hand-off. A schedule's launch asks the scheduler rather than handing
        over, so its arguments are handed over as a launch with a condition, or an older
        launcher, still hands them."""
        if not args:
            return self.launch(args)
        words = ", ".join("'%s'" % word for word in ["dorvane-pc", *args])
        proc = subprocess.Popen(["gdbus", "call", "--session", "--dest", BUS_NAME,
                                 "--object-path", OBJECT_PATH, "--method", "org.SingleInstance.DBus." + METHOD,
                                 "[%s]" % words, self.scratch.name],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(proc)
        return proc

    def start_held(self, args):
        """The first launch, in the tray with the schedule `args` taken up from the file, stopped
        the moment it owns the bus name: it serves the hand-off from then on, but has not made
        its user interface, let alone run its set-up."""
        self.keep(args)
        args = ["--background"]
        for _ in range(5):
            proc = self.launch(args)
            # Asked as fast as the bus answers, to catch the program right after it took the name.
            deadline = time.monotonic() + 20
            while not self.bus.name_has_owner(BUS_NAME):
                self.assertIsNone(proc.poll(), "the first launch ended:\n" + self.output_of(proc))
                self.assertLess(time.monotonic(), deadline, "the first launch took no name")
            proc.send_signal(signal.SIGSTOP)
            with open("/proc/%d/maps" % proc.pid) as maps:
                if "libdorvane-ui" not in maps.read():
                    return proc
            # Caught too late to be sure; another try.
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            wait_for(lambda: not self.bus.name_has_owner(BUS_NAME), 5)
        self.fail("the first launch could not be caught before its user interface was loaded")

    def hand_over_while_held(self, first, *launches):
        """Later launches, each started once the one before it has sent its call, so that they
        arrive in this order; then the first launch goes on. Returns the later launches'
        statuses once they have ended."""
        sent = BusMonitor("type='method_call',member='%s'" % METHOD)
        try:
            later = []
            for count, args in enumerate(launches, 1):
                later.append(self.hand_over(args))
                self.assertTrue(wait_for(lambda: len(sent.calls) >= count, 5),
                                "the later launch %s sent nothing" % (args,))
        finally:
            sent.close()
        # Nothing was answered while the first launch was stopped.
        self.assertEqual([proc.poll() for proc in later], [None] * len(later))
        first.send_signal(signal.SIGCONT)
        statuses = []
        for proc in later:
            try:
                statuses.append(proc.wait(10))
            except subprocess.TimeoutExpired:
                self.fail("a later launch did not end")
        # The set-up has run once the tray icon is there.
        self.assertTrue(wait_for(lambda: first.poll() is not None or self.tray_of(first), 20,
                                 interval=0.2), "no tray icon:\n" + self.output_of(first))
        self.assertIsNone(first.poll(), "the first launch ended:\n" + self.output_of(first))
        return statuses

    def hold_for(self, seconds, condition, what):
        """`condition` holds now and for `seconds` more."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertTrue(condition(), what)
            time.sleep(0.2)

    def test_a_cancel_while_the_first_launch_starts_cancels_its_schedule(self):
        first = self.start_held(["--in", "1h"])
        self.assertEqual(self.hand_over_while_held(first, ["--cancel"]), [0])
        self.hold_for(2, lambda: self.kept() is None, "the schedule is kept: %s" % self.kept())
        self.assertEqual(self.status(), "Nothing is scheduled\n")
        self.assertFalse(self.tray_first_label(first).startswith("Shutting down at"),
                         self.tray_first_label(first))
        self.assertIsNone(visible_overlay())

    def test_a_schedule_while_the_first_launch_starts_replaces_its_own(self):
        first = self.start_held(["--in", "1h"])
        asked = time.time()
        self.assertEqual(self.hand_over_while_held(first, ["--in", "2h"]), [0])
        self.hold_for(2, lambda: self.keeps("shutdown", 7200), "kept %s" % self.kept())
        shown = {"Shutting down at %s" % clock_at(asked + 7200 + d) for d in (-1, 2)}
        self.assertIn(self.tray_first_label(first), shown)
        self.assertIsNone(visible_overlay())

    def test_a_plain_launch_while_the_first_launch_starts_shows_the_overlay(self):
        first = self.start_held(["--in", "1h"])
        self.assertEqual(self.hand_over_while_held(first, []), [0])
        self.assertTrue(wait_for(visible_overlay, 20, interval=0.2),
                        "no overlay:\n" + self.output_of(first))
        # The first launch's own schedule stays.
        self.assertTrue(self.keeps("shutdown", 3600), self.kept())
        self.assertTrue(self.tray_first_label(first).startswith("Shutting down at"))
        self.assertEqual(self.power.since(0), [])

    def test_several_launches_while_the_first_launch_starts_follow_it_in_order(self):
        first = self.start_held(["--in", "1h"])
        asked = time.time()
        later = [["--cancel"], ["--in", "2h"], ["--restart", "--in", "3h"]]
        self.assertEqual(self.hand_over_while_held(first, *later), [0, 0, 0])
        self.hold_for(2, lambda: self.keeps("restart", 3 * 3600), "kept %s" % self.kept())
        shown = {"Restarting at %s" % clock_at(asked + 3 * 3600 + d) for d in (-1, 2)}
        self.assertIn(self.tray_first_label(first), shown)


if __name__ == "__main__":
    desktop.main()
