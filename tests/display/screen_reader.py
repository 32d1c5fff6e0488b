#!/usr/bin/env python3
"""Reads a program's windows as a screen reader does, over the accessibility bus.

    screen_reader.py PID tree            the program's accessible tree, one JSON object a line
    screen_reader.py PID press NAME      presses the push button NAME through its action and prints
                                         the name changes that follow (the status line's steps)
    screen_reader.py PID listen SECONDS  prints "listening", then every text and focus event for
                                         SECONDS

Debian's python3-pyatspi; run with /usr/bin/python3.
"""

import json
import sys
import time

import pyatspi
from gi.repository import GLib


def find_app(pid):
    # Qt joins the accessibility bus a moment after it starts.
    for _ in range(100):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.1)
    sys.exit("no application with pid %d on the accessibility bus" % pid)


def describe(node, depth):
    try:
        action = node.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    states = sorted(s.value_nick for s in node.getState().get_states())
    return {"depth": depth, "role": node.getRoleName(), "name": node.name,
            "description": node.description, "states": states, "actions": actions}


def walk(node, depth=0):
    yield describe(node, depth)
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def find(node, role, name):
    for child in node:
        if child is None:
            continue
        if child.getRoleName() == role and child.name == name:
            return child
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def print_event(event):
    source = event.source
    print(json.dumps({"type": event.type, "role": source.getRoleName() if source else "",
                      "name": source.name if source else "", "detail": str(event.any_data)}), flush=True)


def run_for(seconds):
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()


def main():
    pid, mode = int(sys.argv[1]), sys.argv[2]
    app = find_app(pid)
    if mode == "tree":
        for row in walk(app):
            print(json.dumps(row), flush=True)
    elif mode == "press":
        button = find(app, "push button", sys.argv[3])
        if button is None:
            sys.exit("no push button named %s" % sys.argv[3])
        pyatspi.Registry.registerEventListener(print_event, "object:property-change:accessible-name")
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        press = [n.lower() for n in names].index("press")
        GLib.idle_add(lambda: action.doAction(press) and False)
        run_for(5)
    elif mode == "listen":
        pyatspi.Registry.registerEventListener(print_event, "object:text-changed", "object:text-caret-moved",
                                               "object:property-change:accessible-value",
                                               "object:state-changed:focused")
        # Registering reaches the bus before the first loop turn; the program types after this line.
        GLib.timeout_add(500, lambda: print("listening", flush=True) and False)
        run_for(float(sys.argv[3]))


main()
