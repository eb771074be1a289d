"""The hand-off from a later launch to the running program, over the session bus, with the real
program in its own desktop. Usage: handoff_test.py PROGRAM [unittest arguments]"""

import os
import signal
import subprocess
import tempfile
import time

import desktop
from desktop import (BUS_NAME, INTERFACE, METHOD, OBJECT_PATH, BusMonitor, Desktop, GLib,
                     execute_callback, introspect, name_owner, name_owner_pid, overlay_windows,
                     visible_overlay, wait_for)


class LaterLaunch(Desktop):

    def test_any_launch_shows_the_hidden_overlay_again_and_ends(self):
        primary = self.start_primary()
        owner = name_owner()
        sent = BusMonitor("type='method_call',member='%s'" % METHOD)
        self.addCleanup(sent.close)
        gone = tempfile.mkdtemp(dir=self.scratch.name)
        os.rmdir(gone)
        cases = [
            # what, arguments, folder to start in, working folder sent
            ("plain", [], self.scratch.name, self.scratch.name),
            ("arguments, another folder", ["--seconds", "20"], "/", "/"),
            ("working folder removed", ["--seconds=30"], None, ""),
        ]
        for what, args, cwd, sent_cwd in cases:
            with self.subTest(what):
                self.hide_with_escape(primary)
                del sent.calls[:]
                if cwd is None:
                    # Start from a folder that is removed before the program looks at it.
                    code, took = self.hand_over_from_removed_folder(gone, args)
                else:
                    code, took = self.hand_over(args, cwd=cwd)
                self.assertEqual(code, 0)
                self.assertLess(took, 2.0)
                # One call with the whole command line, program first, and the folder. The
                # monitor reads it on a thread of its own, possibly after the launch has ended.
                self.assertTrue(wait_for(lambda: sent.calls, 2))
                self.assertEqual(len(sent.calls), 1)
                _, _, (argv, sent_folder) = sent.calls[0]
                self.assertEqual(sent_folder, sent_cwd)
                self.assertEqual(argv[0], desktop.PROGRAM)
                self.assertEqual(argv[1:], args)
                self.assert_shown_again(primary)
                self.assertEqual(name_owner(), owner)
                self.assert_one_primary(primary)

    def test_bad_input_ends_the_launch_with_status_2_before_it_hands_over(self):
        primary = self.start_primary()
        self.hide_with_escape(primary)
        sent = BusMonitor("type='method_call',member='%s'" % METHOD)
        self.addCleanup(sent.close)
        not_utf8 = b"\xff\xfe-x".decode("utf-8", "surrogateescape")
        cases = [
            (["--in", "banana"], "banana"), (["--at", "25:00"], "25:00"),
            (["--in", "1h", "--when-done"], "--when-done"), (["--bogus"], "--bogus"),
            # Words that are neither options nor their values.
            (["--in", "2", "hours"], "write --in 2h"), (["cancel"], "did you mean --cancel?"),
            (["status"], "did you mean --status?"), (["file:///home"], "file:///home"),
            ([not_utf8], "-x"), (["--", "again"], "again"),
        ]
        for args, says in cases:
            with self.subTest(args):
                proc = self.launch(args, stderr=subprocess.PIPE)
                _, err = proc.communicate(timeout=5)
                self.assertEqual(proc.returncode, 2)
                self.assertEqual(err.decode(errors="replace").count("\n"), 1, err)
                self.assertIn(says, err.decode(errors="replace"))
        time.sleep(1)
        self.assertEqual(sent.calls, [])
        self.assertEqual(overlay_windows(visible_only=True), [])
        self.assert_one_primary(primary)

    def hand_over_from_removed_folder(self, folder, args):
        start = time.monotonic()
        script = 'mkdir "$0" && cd "$0" && rmdir "$0" && exec "$@"'
        proc = self.launch(args, program_argv=["sh", "-c", script, folder, desktop.PROGRAM])
        return proc.wait(5), time.monotonic() - start

    def test_launch_while_shown_starts_the_power_off_countdown_again(self):
        primary = self.start_primary()
        self.hide_with_escape(primary)
        self.assertEqual(self.hand_over()[0], 0)
        self.assert_shown_again(primary)
        time.sleep(5)
        mark = self.power.mark()
        again = time.monotonic()
        self.assertEqual(self.hand_over()[0], 0)
        self.assert_shown_again(primary)
        self.assert_power_action(mark, again, "poweroff")

    def test_launch_during_a_restart_countdown_switches_it_to_power_off(self):
        primary = self.start_primary()
        self.hide_with_escape(primary)
        self.choose(primary, "Restart")
        self.assert_shown_again(primary)
        # Well into the restart countdown, which would end in "reboot" 10 s from here.
        time.sleep(5)
        mark = self.power.mark()
        launched = time.monotonic()
        self.assertEqual(self.hand_over(cwd="/")[0], 0)
        self.assert_power_action(mark, launched, "poweroff")

    def test_later_launch_loads_no_user_interface_libraries(self):
        primary = self.start_primary()
        self.hide_with_escape(primary)
        env = dict(os.environ, LD_DEBUG="files")
        proc = self.launch(env=env, stderr=subprocess.PIPE)
        _, loaded = proc.communicate(timeout=10)
        loaded = loaded.decode(errors="replace")
        self.assertEqual(proc.returncode, 0)
        # The loader's trace is there at all: the bus library is in it.
        self.assertIn("libgio-2.0.so", loaded)
        for library in ("libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk",
                        "libayatana-appindicator", "libdorvane-ui"):
            self.assertNotIn(library, loaded)
        self.assert_shown_again(primary)

    def test_simultaneous_launches_leave_one_primary(self):
        # Each launch waits on a pipe before it becomes the program; opening the pipe's other
        # end releases all ten at once.
        gate = os.path.join(self.scratch.name, "gate")
        os.mkfifo(gate)
        held = ["sh", "-c", 'read _ < "$0"; exec "$@"', gate, desktop.PROGRAM]
        procs = [self.launch(program_argv=held) for i in range(10)]
        time.sleep(0.5)
        with open(gate, "w"):
            pass
        wait_for(lambda: sum(p.poll() is not None for p in procs) >= 9, 20, interval=0.1)
        running = [p for p in procs if p.poll() is None]
        self.assertEqual(len(running), 1, "not exactly one primary")
        self.assertEqual([p.returncode for p in procs if p not in running], [0] * 9)
        primary = running[0]
        self.assertEqual(name_owner_pid(), primary.pid)
        self.assertTrue(wait_for(visible_overlay, 30, interval=0.2), self.output_of(primary))
        time.sleep(1)
        self.assertEqual(len(overlay_windows()), 1)
        self.assertTrue(wait_for(lambda: self.tray_of(primary), 10, interval=0.2))
        primary.window = visible_overlay()
        self.assert_one_primary(primary)
        self.assertEqual(self.quit(primary), 0)

    def test_after_the_primary_is_killed_the_next_launch_becomes_primary(self):
        first = self.start_primary()
        first.send_signal(signal.SIGKILL)
        first.wait()
        self.assertTrue(wait_for(lambda: name_owner() is None, 5), "the bus kept the name")
        second = self.start_primary()
        self.assertEqual(name_owner_pid(), second.pid)
        # And it serves later launches in its turn.
        self.hide_with_escape(second)
        self.assertEqual(self.hand_over()[0], 0)
        self.assert_shown_again(second)
        self.assert_one_primary(second)

    def test_a_primary_that_does_not_answer_holds_a_later_launch_only_for_a_while(self):
        primary = self.start_primary()
        self.hide_with_escape(primary)
        primary.send_signal(signal.SIGSTOP)
        try:
            code, took = self.hand_over(timeout=15)
        finally:
            primary.send_signal(signal.SIGCONT)
        self.assertEqual(code, 0)
        self.assertGreater(took, 1)
        self.assertLess(took, 10)
        # The call was queued for the primary, which shows the overlay once it runs again.
        self.assert_shown_again(primary)
        self.assert_one_primary(primary)

    def test_quit_gives_the_name_up_and_ends_with_status_0(self):
        primary = self.start_primary()
        mark = self.power.mark()
        owner = name_owner()
        watch = BusMonitor("type='method_call',interface='org.freedesktop.DBus',"
                           "member='ReleaseName'")
        self.addCleanup(watch.close)
        self.assertEqual(self.quit(primary), 0)
        # Given up by the program itself, not only freed by the bus with the connection.
        self.assertTrue(wait_for(lambda: watch.calls, 2))
        self.assertEqual(watch.calls, [(owner, "ReleaseName", (BUS_NAME,))])
        self.assertIsNone(name_owner())
        self.assertNotIn(owner, desktop.bus_daemon("ListNames")[0])
        self.assertEqual(self.power.since(mark), [])
        # With no primary left, the next launch becomes one.
        self.assertEqual(name_owner_pid(), None)
        self.start_primary()


class BusInterface(Desktop):
    """The hand-off's object as any other client of the session bus sees it."""

    def test_introspection_declares_one_method_with_argv_and_cwd(self):
        self.start_primary()
        node = introspect(BUS_NAME, OBJECT_PATH)
        ours = [i for i in node.findall("interface") if i.get("name") == INTERFACE]
        self.assertEqual(len(ours), 1)
        methods = ours[0].findall("method")
        self.assertEqual([m.get("name") for m in methods], [METHOD])
        self.assertEqual([(a.get("name"), a.get("type"), a.get("direction", "in"))
                          for a in methods[0].findall("arg")],
                         [("argv", "as", "in"), ("cwd", "s", "in")])
        self.assertEqual(ours[0].findall("signal") + ours[0].findall("property"), [])
        self.assertEqual(sorted(i.get("name") for i in node.findall("interface")),
                         sorted([INTERFACE, "org.freedesktop.DBus.Introspectable",
                                 "org.freedesktop.DBus.Peer", "org.freedesktop.DBus.Properties"]))

    def test_a_call_with_a_right_body_acts_like_a_launch(self):
        primary = self.start_primary()
        self.hide_with_escape(primary)
        self.assertEqual(execute_callback((["not-the-program", "--seconds=20"], "/does/not/exist")),
                         ())
        self.assert_shown_again(primary)
        self.hide_with_escape(primary)
        self.assertEqual(execute_callback(([], "")), ())
        self.assert_shown_again(primary)
        # Arguments a launch would refuse are answered, and change nothing.
        self.hide_with_escape(primary)
        for refused in (["--x"], ["x"], ["cancel"], ["--in", "2", "hours"]):
            self.assertEqual(execute_callback((["not-the-program", *refused], "/")), ())
        time.sleep(1)
        self.assertEqual(overlay_windows(visible_only=True), [])
        self.assert_one_primary(primary)

    def test_a_call_with_a_wrong_body_gets_an_error_and_changes_nothing(self):
        primary = self.start_primary()
        owner = name_owner()
        self.hide_with_escape(primary)
        mark = self.power.mark()
        cases = [
            ("cwd only", "(s)", ("/",)),
            ("argv only", "(as)", (["x"],)),
            ("swapped", "(sas)", ("/", ["x"])),
            ("one more", "(asss)", (["x"], "/", "extra")),
            ("argv of another type", "(ays)", (b"x", "/")),
            ("empty", "()", ()),
        ]
        for what, signature, body in cases:
            with self.subTest(what):
                with self.assertRaises(GLib.Error) as raised:
                    execute_callback(body, signature)
                self.assertIn("InvalidArgs", raised.exception.message)
        for what, method in [("another method", "Execute"), ("lower case", "executecallback")]:
            with self.subTest(what):
                with self.assertRaises(GLib.Error):
                    desktop.call(BUS_NAME, OBJECT_PATH, INTERFACE, method,
                                 GLib.Variant("(ass)", (["x"], "/")))
        time.sleep(1)
        self.assertEqual(overlay_windows(visible_only=True), [], "a wrong call showed the overlay")
        self.assertEqual(name_owner(), owner)
        self.assertEqual(self.power.since(mark), [])
        # The object still serves a right call afterwards.
        execute_callback(([desktop.PROGRAM], "/"))
        self.assert_shown_again(primary)
        self.assert_one_primary(primary)


if __name__ == "__main__":
    desktop.main()
