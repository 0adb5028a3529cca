"""Drives the installer's windows through the accessibility tree, as a
screen reader user would: controls are found by their role and the name a
screen reader says, buttons pressed by their action, fields filled through
their editable text."""
import subprocess
import time

import pyatspi
from gi.repository import GLib

# The registry's view of the program is kept up to date by events, which
# arrive only while this side runs its event loop: every wait lets them in.

APP = 'tessaly-driver'


class NotFound(Exception):
    pass


_app = None


def _pump(seconds):
    end = time.time() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        if time.time() >= end:
            return
        time.sleep(0.02)


def application(timeout=30):
    global _app
    if _app is not None:
        return _app
    end = time.time() + timeout
    seen = []
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        seen = [app.name for app in desktop if app is not None]
        for app in desktop:
            if app is not None and app.name == APP:
                _app = app
                return app
        _pump(0.2)
    raise NotFound('the installer did not appear (programs: %s)' % seen)


def _showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def _walk(acc, depth=0):
    if depth > 40:
        return
    try:
        count = acc.childCount
    except Exception:
        return
    yield acc
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield from _walk(child, depth + 1)


def find_all(role, name=None, root=None, showing=True):
    root = root or application()
    found = []
    for acc in _walk(root):
        try:
            if acc.getRoleName() != role:
                continue
            if name is not None and acc.name.replace('_', '') != name:
                continue
        except Exception:
            continue
        if showing and not _showing(acc):
            continue
        found.append(acc)
    return found


def find(role, name=None, timeout=20, root=None):
    end = time.time() + timeout
    while True:
        found = find_all(role, name, root)
        if found:
            return found[0]
        if time.time() > end:
            raise NotFound('%s %r not found; showing: %s' % (role, name, describe()))
        _pump(0.2)


def describe():
    """The names of what is on screen, for a failure message."""
    lines = []
    try:
        for acc in _walk(application(1)):
            if _showing(acc) and acc.name and acc.getRoleName() in (
                    'push button', 'radio button', 'check box', 'label', 'text', 'frame', 'dialog', 'alert',
                    'password text'):
                lines.append('%s:%r' % (acc.getRoleName(), acc.name[:60]))
    except Exception as error:
        lines.append(str(error))
    return ', '.join(lines)


def click(acc):
    """Clicks the middle of the control with the mouse. A press through the
    accessibility action would wait inside the program until a dialog it
    opens is closed, and no question could be answered meanwhile."""
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x = box.x + box.width // 2
    y = box.y + box.height // 2
    subprocess.run(['xdotool', 'mousemove', str(x), str(y), 'click', '1'], check=False)
    _pump(0.3)


def enabled(acc):
    return acc.getState().contains(pyatspi.STATE_SENSITIVE)


def press(name, timeout=20):
    """Presses the button of that name once it is there and enabled."""
    end = time.time() + timeout
    while True:
        for button in find_all('push button', name):
            if enabled(button):
                click(button)
                return
        if time.time() > end:
            raise NotFound('button %r not pressable; showing: %s' % (name, describe()))
        _pump(0.2)


def choose(name, role='radio button', timeout=20):
    click(find(role, name, timeout))


def fill(name, text, timeout=20):
    end = time.time() + timeout
    while True:
        fields = find_all('text', name) + find_all('password text', name)
        if fields:
            editable = fields[0].queryEditableText()
            editable.setTextContents(text)
            _pump(0.1)
            return
        if time.time() > end:
            raise NotFound('field %r not found; showing: %s' % (name, describe()))
        _pump(0.2)


def wait_for_label(text, timeout=60):
    end = time.time() + timeout
    while True:
        for acc in find_all('label'):
            if text in acc.name:
                return acc
        if time.time() > end:
            raise NotFound('no label with %r; showing: %s' % (text, describe()))
        _pump(0.3)


def answer(button, timeout=20):
    """Answers a message box (an alert or dialog) with the button of that name."""
    press(button, timeout)


def _app_windows():
    out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--classname', APP],
                         capture_output=True, text=True, check=False).stdout
    return [line for line in out.split() if line]


def key(*keys):
    """Types keys into the program's newest window (a question in front of
    the wizard takes them), as a person at the keyboard would."""
    windows = _app_windows()
    if not windows:
        raise NotFound('no window of the installer to type into')
    subprocess.run(['xdotool', 'windowfocus', '--sync', windows[-1], 'key', '--delay', '60'] + list(keys),
                   check=False)
    _pump(0.3)


def type_text(text):
    windows = _app_windows()
    subprocess.run(['xdotool', 'windowfocus', '--sync', windows[-1], 'type', '--delay', '20', text], check=False)
    _pump(0.3)


def focused():
    for acc in _walk(application()):
        try:
            if _showing(acc) and acc.getState().contains(pyatspi.STATE_FOCUSED):
                return acc
        except Exception:
            continue
    return None


def tab_to(role, name, tries=40):
    """Moves the focus with Tab until it reaches the named control."""
    for _ in range(tries):
        acc = focused()
        if acc is not None and acc.getRoleName() == role and (name is None or acc.name.replace('_', '') == name):
            return acc
        key('Tab')
    acc = focused()
    raise NotFound('Tab never reached %s %r (focus on %s)' %
                   (role, name, acc and '%s %r' % (acc.getRoleName(), acc.name)))


def checked(acc):
    return acc.getState().contains(pyatspi.STATE_CHECKED)
