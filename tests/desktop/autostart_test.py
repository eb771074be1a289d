"""Start at login: the tray's check item writes and removes the autostart entry and sets
`start-at-login` in settings.ini; the setting, where it is given, decides at start. Driven over
the session bus as a panel drives the tray. Usage: autostart_test.py PROGRAM [unittest args]"""

import os
import subprocess

import desktop
from desktop import Desktop, name_owner, wait_for

ITEM = "Start at login"


class StartAtLogin(Desktop):

    def setUp(self):
        super().setUp()
        self.saved_env = dict(os.environ)
        self.config = os.path.join(self.scratch.name, "config")
        os.environ["XDG_CONFIG_HOME"] = self.config
        os.environ["XDG_STATE_HOME"] = self.scratch.name
        self.entry = os.path.join(self.config, "autostart", "com.halvik.dorvane-pc.desktop")
        self.settings = os.path.join(self.config, "dorvane-pc", "settings.ini")

    def tearDown(self):
        super().tearDown()
        os.environ.clear()
        os.environ.update(self.saved_env)

    def start_in_tray(self):
        proc = self.launch(["--background"])
        self.assertTrue(wait_for(lambda: proc.poll() is not None or self.tray_of(proc), 30,
                                 interval=0.2), "no tray:\n" + self.output_of(proc))
        self.assertIsNone(proc.poll(), self.output_of(proc))
        return proc

    def item(self, proc):
        found = [props for _, props, _ in self.menu_items(proc) if props.get("label") == ITEM]
        self.assertEqual(len(found), 1, "no single %r item" % ITEM)
        return found[0]

    def ticked(self, proc):
        props = self.item(proc)
        self.assertEqual(props.get("toggle-type"), "checkmark")
        return props.get("toggle-state") == 1

    def setting(self):
        with open(self.settings) as f:
            return [line.strip() for line in f if line.startswith("start-at-login=")]

    def test_the_item_writes_and_removes_the_entry(self):
        proc = self.start_in_tray()
        self.assertFalse(self.ticked(proc))
        self.choose(proc, ITEM)
        self.assertTrue(wait_for(lambda: self.ticked(proc), 5), "the item is not ticked")
        with open(self.entry) as f:
            entry = f.read()
        self.assertIn("\nExec=%s --background\n" % desktop.PROGRAM, entry)
        self.assertIn("\nType=Application\n", entry)
        subprocess.run(["desktop-file-validate", self.entry], check=True)
        self.assertEqual(self.setting(), ["start-at-login=true"])

        self.choose(proc, ITEM)
        self.assertTrue(wait_for(lambda: not self.ticked(proc), 5), "the item is still ticked")
        self.assertFalse(os.path.exists(self.entry))
        self.assertEqual(self.setting(), ["start-at-login=false"])
        # The other settings stay as they were.
        self.quit(proc)

    def test_the_setting_keeps_the_users_other_settings(self):
        os.makedirs(os.path.dirname(self.settings))
        with open(self.settings, "w") as f:
            f.write("# mine\n[Dorvane]\ncountdown-seconds=20\n")
        proc = self.start_in_tray()
        self.choose(proc, ITEM)
        self.assertTrue(wait_for(lambda: self.ticked(proc), 5))
        with open(self.settings) as f:
            text = f.read()
        self.assertIn("# mine", text)
        self.assertIn("countdown-seconds=20", text)
        self.assertIn("start-at-login=true", text)

    def test_the_setting_decides_at_start(self):
        os.makedirs(os.path.dirname(self.settings))
        for value, there_before, expected in (("true", False, True), ("false", True, False)):
            with self.subTest(value=value):
                with open(self.settings, "w") as f:
                    f.write("[Dorvane]\nstart-at-login=%s\n" % value)
                if there_before:
                    os.makedirs(os.path.dirname(self.entry), exist_ok=True)
                    with open(self.entry, "w") as f:
                        f.write("[Desktop Entry]\nType=Application\nName=x\nExec=x\n")
                proc = self.start_in_tray()
                self.assertEqual(os.path.exists(self.entry), expected)
                self.assertEqual(self.ticked(proc), expected)
                self.quit(proc)
                self.assertTrue(wait_for(lambda: name_owner() is None, 5))

    def test_without_the_setting_the_entry_stands(self):
        os.makedirs(os.path.dirname(self.entry))
        with open(self.entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=x\nExec=x\n")
        proc = self.start_in_tray()
        self.assertTrue(self.ticked(proc))
        self.assertFalse(os.path.exists(self.settings))


if __name__ == "__main__":
    desktop.main()
