"""A login manager for the benchmark to ask: python3-dbusmock's logind on the bus named by
DBUS_SYSTEM_BUS_ADDRESS, with three inhibitors held until the process is ended."""

import os
import signal
import subprocess
import time

import dbus

mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind"],
                        stdout=subprocess.DEVNULL)
bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
for _ in range(100):
    if bus.name_has_owner("org.freedesktop.login1"):
        break
    time.sleep(0.1)
login = dbus.Interface(bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1"),
                       "org.freedesktop.login1.Manager")
held = [login.Inhibit(*args).take() for args in [
    ("shutdown", "Backup", "Copying files", "block"),
    ("shutdown:sleep", "Disc Burner", "Writing a disc", "block"),
    ("shutdown", "Software Updates", "Installing updates", "delay"),
]]
signal.signal(signal.SIGTERM, lambda *_: (mock.terminate(), os._exit(0)))
while True:
    time.sleep(3600)
