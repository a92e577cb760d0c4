#!/usr/bin/python3
# The launcher as a screen reader sees it, through AT-SPI: run inside a session bus of its own
# (dbus-run-session) with DISPLAY set. Starts the launcher given in ZE_TEST_LAUNCHER against the
# server in ZE_TEST_SERVER, then, once its window shows, turns accessibility on as a screen reader
# started after it does, and reads its tree:
# the main button, the tools, the tabs, the progress bar and the status line in Vietnamese; the
# focus follows Tab; pressing "English" switches every name; the settings dialog holds its
# controls, a slider follows a value set through AT-SPI, and Close ends the launcher.
# Exit status: 0 passed, 1 failed, 77 when the accessibility bus cannot start here.
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import pyatspi  # noqa: E402

LIMIT = 90  # seconds a step may take; sanitizer builds are slow
APP_NAME = "ZE Velor Launcher"


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def enable_accessibility():
    """Sets org.a11y.Status IsEnabled, as a screen reader does; False when the bus cannot start."""
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 20000, None)
        return True
    except GLib.Error as error:
        print("no accessibility bus:", error.message, flush=True)
        return False


def wait_for(what, condition):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        try:
            found = condition()
        except Exception:  # an object went away while it was read: look again
            found = None
        if found:
            return found
        time.sleep(0.1)
    fail("gave up waiting for " + what)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP_NAME:
            return app
    return None


def objects(app):
    """Every object below the application: (role name, name, object)."""
    app.clearCache()
    found = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            found.append((child.getRoleName(), child.name, child))
            walk(child)

    walk(app)
    return found


def find(app, role, name):
    for found_role, found_name, node in objects(app):
        if found_role == role and found_name == name:
            return node
    return None


def has_state(node, state):
    return node.getState().contains(state)


def focused(app):
    for role, name, node in objects(app):
        if has_state(node, pyatspi.STATE_FOCUSED):
            return (role, name)
    return None


def press(node):
    if not node.queryAction().doAction(0):
        fail("the action of %r was refused" % node.name)


def value_of(node):
    return node.queryValue().currentValue


def xdotool(*words):
    subprocess.run(["xdotool", *words], check=False, stdout=subprocess.PIPE)


def window_of(process):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid),
                            "--classname", "VoZodevozoWindow"], stdout=subprocess.PIPE, text=True).stdout.split()
    return found[0] if found else None


def main():
    launcher = os.environ["ZE_TEST_LAUNCHER"]
    server = os.environ["ZE_TEST_SERVER"]
    environment = dict(os.environ)
    environment.update({"LC_ALL": "vi_VN.UTF-8", "LANG": "vi_VN.UTF-8"})
    environment.pop("NO_AT_BRIDGE", None)
    log = open(os.environ.get("ZE_TEST_LOG", "/dev/null"), "ab")
    process = subprocess.Popen([launcher, "--server", server], env=environment, stdout=log, stderr=log)
    try:
        # Nothing is published before a screen reader listens; one that starts later is heard.
        window = wait_for("the launcher's window", lambda: window_of(process))
        if not enable_accessibility():
            sys.exit(77)
        app = wait_for("the launcher on the accessibility bus", application)
        frame = wait_for("its window", lambda: find(app, "frame", APP_NAME))

        # Vietnamese: the update done, the main button reads VÀO GAME beside a full bar.
        play = wait_for("VÀO GAME", lambda: find(app, "push button", "VÀO GAME"))
        for tool in ("Cài đặt game", "Kiểm tra & sửa lỗi file", "Mở thư mục game"):
            if not find(app, "push button", tool):
                fail("no tool " + tool)
        news = find(app, "page tab", "TIN TỨC & SỰ KIỆN")
        updates = find(app, "page tab", "CẬP NHẬT")
        if not news or not updates:
            fail("no news tabs: %r" % [(r, n) for r, n, _ in objects(app)])
        if not has_state(news, pyatspi.STATE_SELECTED) or has_state(updates, pyatspi.STATE_SELECTED):
            fail("the first tab is not the selected one")
        bar = wait_for("a full progress bar",
                       lambda: next((o for r, n, o in objects(app) if r == "progress bar" and value_of(o) == 100), None))
        status = wait_for("the status line", lambda: next((o for r, n, o in objects(app) if r == "label"), None))
        print("status line:", status.name, flush=True)
        if "Sẵn sàng" not in status.name or "Sẵn sàng" not in play.description:
            fail("the status is not told: %r / %r" % (status.name, play.description))
        for switch in ("Tiếng Việt", "English"):
            if not find(app, "radio button", switch):
                fail("no language " + switch)
        print("vi: VÀO GAME push button, tools, tabs, progress %s" % value_of(bar), flush=True)

        # Tab moves the focus, and the focused object with it.
        xdotool("windowfocus", "--sync", window)
        wait_for("an active window", lambda: has_state(frame, pyatspi.STATE_ACTIVE))
        xdotool("key", "Tab")
        first = wait_for("a focused object", lambda: focused(app))
        xdotool("key", "Tab")
        second = wait_for("the focus to move", lambda: (focused(app) if focused(app) != first else None))
        print("Tab: %r, then %r" % (first, second), flush=True)

        # English, pressed through AT-SPI: every name follows.
        press(find(app, "radio button", "English"))
        wait_for("PLAY", lambda: find(app, "push button", "PLAY"))
        for name in ("Game settings", "Check & repair files", "Open game folder"):
            if not find(app, "push button", name):
                fail("no tool " + name)
        if not find(app, "page tab", "NEWS & EVENTS") or not find(app, "page tab", "UPDATES"):
            fail("the tabs are not in English")
        if find(app, "push button", "VÀO GAME"):
            fail("a Vietnamese name is left")
        print("en: PLAY push button, tools, tabs", flush=True)

        # The dialog: its controls with their states and values.
        press(find(app, "push button", "Game settings"))
        dialog = wait_for("the dialog", lambda: find(app, "dialog", "GAME SETTINGS"))
        inside = [(r, n) for r, n, _ in objects(dialog)]
        for wanted in (("slider", "Sound effects"), ("slider", "Music"), ("check box", "Vertical sync (VSync)"),
                       ("entry", "Server address (IP or name)"), ("push button", "Save")):
            if wanted not in inside:
                fail("the dialog has no %r: %r" % (wanted, inside))
        entry = find(dialog, "entry", "Server address (IP or name)")
        text = entry.queryText()
        if text.getText(0, -1) != server:
            fail("the address field reads %r" % text.getText(0, -1))
        sound = find(dialog, "slider", "Sound effects")
        sound.queryValue().currentValue = 30
        wait_for("the slider at 30", lambda: value_of(find(app, "slider", "Sound effects")) == 30)
        print("dialog: sliders, check boxes, entry %r" % text.getText(0, -1), flush=True)
        press(find(dialog, "push button", "Cancel"))
        wait_for("the dialog to close", lambda: find(app, "dialog", "GAME SETTINGS") is None)

        press(find(app, "push button", "Close"))
        try:
            code = process.wait(LIMIT)
        except subprocess.TimeoutExpired:
            fail("Close did not end the launcher")
        if code != 0:
            fail("the launcher ended with %d" % code)
        print("PASS", flush=True)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


if __name__ == "__main__":
    main()
