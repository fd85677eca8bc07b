#!/usr/bin/python3
"""What the page in the program's window shows, read the way a screen reader reads it: over
the session's accessibility bus (AT-SPI), from the program with the given process id. The
desktop scripts poll it to wait for a state of the page (a dialog, a button, the focused
element) instead of pausing, and use it to put the focus on a control before they press a
key there.

  page_state.py PID focused           prints the focused element as "ROLE: NAME"
  page_state.py PID shows ROLE NAME   succeeds when an element of that role whose whole
                                      name matches the regular expression NAME is showing
  page_state.py PID focus ROLE NAME   gives that element the focus; succeeds once it has it
  page_state.py PID boxes ROLE NAME   prints "X Y WIDTH HEIGHT" on the screen, a line for
                                      each showing element of that role whose name matches

Roles are AT-SPI's role names ("push button", "dialog", "entry", "link"). Exits 1 when the
state is not there (yet), 2 on wrong arguments.
"""
import re
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# A page has some hundreds of elements; the bound keeps a runaway tree from hanging a poll.
MOST_ELEMENTS = 20000


def program(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue  # an application that has just ended
    return None


def elements(root):
    """Every element under root, depth first, each with its role name, name and states."""
    stack = [root]
    seen = 0
    while stack and seen < MOST_ELEMENTS:
        element = stack.pop()
        seen += 1
        try:
            role, name, states = element.get_role_name(), element.get_name(), element.get_state_set()
            children = [element.get_child_at_index(i) for i in range(element.get_child_count())]
        except GLib.Error:
            continue  # gone while being read: the page changed under the walk
        yield element, role, name, states
        stack.extend(child for child in reversed(children) if child is not None)


def find(app, role, name):
    pattern = re.compile(name)
    for element, element_role, element_name, states in elements(app):
        if element_role == role and pattern.fullmatch(element_name or "") and states.contains(Atspi.StateType.SHOWING):
            return element
    return None


def main(argv):
    if len(argv) < 3 or not argv[1].isdigit():
        print(__doc__, file=sys.stderr)
        return 2
    app = program(int(argv[1]))
    command = argv[2:]
    if app is None:
        return 1
    if command == ["focused"]:
        # The window, the web view and the page's element all say they have the focus;
        # the element is the innermost of them, the last one met on the way down.
        focused = [f"{role}: {name}" for _, role, name, states in elements(app) if states.contains(Atspi.StateType.FOCUSED)]
        if not focused:
            return 1
        print(focused[-1])
        return 0
    if len(command) == 3 and command[0] == "boxes":
        pattern = re.compile(command[2])
        found = 0
        for element, role, name, states in elements(app):
            if role != command[1] or not pattern.fullmatch(name or "") or not states.contains(Atspi.StateType.SHOWING):
                continue
            try:
                box = Atspi.Component.get_extents(element, Atspi.CoordType.SCREEN)
            except GLib.Error:
                continue
            print(box.x, box.y, box.width, box.height)
            found += 1
        return 0 if found else 1
    if len(command) == 3 and command[0] in ("shows", "focus"):
        element = find(app, command[1], command[2])
        if element is None:
            return 1
        if command[0] == "shows":
            return 0
        try:
            if not Atspi.Component.grab_focus(element):
                return 1
            return 0 if element.get_state_set().contains(Atspi.StateType.FOCUSED) else 1
        except GLib.Error:
            return 1  # not a control that takes the focus, or gone meanwhile
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
