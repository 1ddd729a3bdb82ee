#!/usr/bin/env python3
"""An example host in Python (ctypes, standard library only).

It loads liborvane.so the way a desktop application does, from its own
folder (inside an application bundle: Contents/MacOS, beside this script),
else from ../lib beside it (an installed prefix: bin/ and lib/), else from
--lib DIR; and calls one export per subcommand, saying what the C example
host (examples/host.c) says:

  host.py [--lib DIR] sip BUNDLE-ID ask|noask
  host.py [--lib DIR] accessibility open|noopen
  host.py [--lib DIR] finder-selection
  host.py [--lib DIR] key-monitor [KEYCODE...]
  host.py [--lib DIR] notify TITLE TEXT
  host.py [--lib DIR] frontmost BUNDLE-ID
  host.py [--lib DIR] login-item BUNDLE-ID on|off
  host.py [--lib DIR] play-sound PATH
  host.py [--lib DIR] relaunch PATH
  host.py [--lib DIR] move

Started as the executable of an application bundle with no arguments, it
behaves like a desktop application at start-up: it offers the move into an
Applications folder, then reports where it runs from.

Strings cross as the platform's string objects, made and released through
the OV* object functions of the stand-in library (libovstandin.so).
"""

import ctypes
import os
import sys

OVBool = ctypes.c_byte
OVObject = ctypes.c_void_p  # opaque: never looked into from here
OVKeyCallback = ctypes.CFUNCTYPE(None, OVObject)

KEY_DOWN, KEY_UP, FLAGS_CHANGED = 10, 11, 12


def own_bundle():
    """The .app around this script (<bundle>/Contents/MacOS/<name>), or None."""
    folder = os.path.dirname(os.path.realpath(sys.argv[0]))
    tail = os.path.join("Contents", "MacOS")
    if folder.endswith(os.sep + tail):
        return folder[: -len(tail) - 1]
    return None


def library_folder(explicit):
    if explicit:
        return explicit
    here = os.path.dirname(os.path.realpath(sys.argv[0]))
    for folder in (here, os.path.join(here, "..", "lib")):
        if os.path.exists(os.path.join(folder, "liborvane.so")):
            return os.path.normpath(folder)
    sys.exit("cannot find liborvane.so beside %s or in ../lib; pass --lib DIR" % here)


class Orvane:
    """liborvane's exports and the stand-in's object functions, typed."""

    def __init__(self, folder):
        try:
            # liborvane finds libovstandin.so beside itself ($ORIGIN); loading
            # the stand-in by the same path gives the same library.
            self.lib = ctypes.CDLL(os.path.join(folder, "liborvane.so"), mode=os.RTLD_NOW | os.RTLD_LOCAL)
            self.ov = ctypes.CDLL(os.path.join(folder, "libovstandin.so"), mode=os.RTLD_NOW | os.RTLD_LOCAL)
        except OSError as error:
            sys.exit("cannot load liborvane.so: %s" % error)
        self._type(self.ov, "OVAutoreleasePoolPush", ctypes.c_void_p, [])
        self._type(self.ov, "OVAutoreleasePoolPop", None, [ctypes.c_void_p])
        self._type(self.ov, "OVStringCreate", OVObject, [ctypes.c_char_p])
        self._type(self.ov, "OVRelease", None, [OVObject])
        self._type(self.ov, "OVArrayCount", ctypes.c_size_t, [OVObject])
        self._type(self.ov, "OVArrayGet", OVObject, [OVObject, ctypes.c_size_t])
        self._type(self.ov, "OVCopyDescription", ctypes.c_void_p, [OVObject])
        self._type(self.ov, "OVClassName", ctypes.c_char_p, [OVObject])
        self._type(self.ov, "OVEventType", ctypes.c_uint, [OVObject])
        self._type(self.ov, "OVEventKeyCode", ctypes.c_uint, [OVObject])
        self._type(self.ov, "OVPostKeyEvent", ctypes.c_size_t, [ctypes.c_uint, ctypes.c_uint])
        self._type(self.ov, "OVMainQueueDrain", ctypes.c_size_t, [])
        self._type(self.ov, "OVJournalRecord", None, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t])
        self.libc = ctypes.CDLL(None)
        self._type(self.libc, "free", None, [ctypes.c_void_p])

        self._type(self.lib, "checkSIPforAppIdentifier", OVBool, [OVObject, OVBool])
        self._type(self.lib, "checkAccessibilityEnabled", OVBool, [OVBool])
        self._type(self.lib, "getFinderSelectedFiles", OVObject, [])
        self._type(self.lib, "addKeyboardMonitor", OVObject, [OVKeyCallback])
        self._type(self.lib, "removeMonitor", None, [OVObject])
        self._type(self.lib, "showNotification", None, [OVObject, OVObject])
        self._type(self.lib, "isFrontMostApplication", OVBool, [OVObject])
        self._type(self.lib, "loginItemSetEnabled", OVBool, [OVObject, OVBool])
        self._type(self.lib, "playSound", None, [OVObject])
        self._type(self.lib, "relaunchApplication", None, [OVObject])
        self._type(self.lib, "moveToApplicationFolder", None, [])
        self._type(self.lib, "QJMoveIsInProgress", OVBool, [])
        self.delegate = OVObject.in_dll(self.lib, "delegate")

    @staticmethod
    def _type(library, name, restype, argtypes):
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
        setattr(library, name, function)

    def string(self, text):
        """A new string object, owned by the caller: release it."""
        return self.ov.OVStringCreate(text.encode("utf-8", "surrogateescape"))

    def description(self, obj):
        text = self.ov.OVCopyDescription(obj)
        if not text:
            return "(null)"
        try:
            return ctypes.string_at(text).decode("utf-8", "replace")
        finally:
            self.libc.free(text)

    def class_name(self, obj):
        return self.ov.OVClassName(obj).decode() if obj else "(null)"

    def record(self, name, *args):
        array = (ctypes.c_char_p * len(args))(*[a.encode("utf-8", "surrogateescape") for a in args])
        self.ov.OVJournalRecord(name.encode(), array, len(args))


def yes_no(value):
    return "YES" if value else "NO"


def with_string(orvane, text, call):
    """Calls `call` with a string object made for it; arguments are only
    borrowed by the library, so it is released after the call."""
    obj = orvane.string(text)
    try:
        return call(obj)
    finally:
        orvane.ov.OVRelease(obj)


def relocate(orvane):
    """One relocation pass, as a host calls it at start-up. A pass that moves
    the bundle ends the process; otherwise this reports where it runs."""
    orvane.lib.moveToApplicationFolder()
    orvane.ov.OVMainQueueDrain()
    bundle = own_bundle() or os.path.dirname(os.path.realpath(sys.argv[0]))
    orvane.record("host running from", bundle, str(os.getpid()), yes_no(orvane.lib.QJMoveIsInProgress()))
    print("running from %s" % bundle, flush=True)


def key_monitor(orvane, codes):
    events = []

    def on_key(event):
        print("callback: type=%u keyCode=%u" % (orvane.ov.OVEventType(event), orvane.ov.OVEventKeyCode(event)))

    callback = OVKeyCallback(on_key)  # kept alive while the monitors are
    first = orvane.lib.addKeyboardMonitor(callback)
    second = orvane.lib.addKeyboardMonitor(callback)
    print("monitors added: %s" % ("2 distinct" if first and second and first != second else "not distinct"))

    def post(what, kind, code):
        print("post %s %u" % (what, code))
        print("handlers run: %u" % orvane.ov.OVPostKeyEvent(kind, code))

    for text in codes or ["0"]:
        # Decimal digits in ASCII: str.isdigit alone also takes superscripts,
        # which int() cannot read, and the digits of other scripts.
        if not (text.isascii() and text.isdigit()) or int(text) > 0xFFFF:
            sys.stderr.write("not a key code: %s\n" % text)
            orvane.lib.removeMonitor(first)
            orvane.lib.removeMonitor(second)
            return 2
        events.append(int(text))
        post("key-down", KEY_DOWN, int(text))
        post("key-up", KEY_UP, int(text))
        post("flags-changed", FLAGS_CHANGED, int(text))
    orvane.lib.removeMonitor(first)
    print("removed the first monitor")
    post("key-down", KEY_DOWN, events[0])
    orvane.lib.removeMonitor(second)
    print("removed the second monitor")
    post("key-down", KEY_DOWN, events[0])
    return 0


def usage():
    sys.stderr.write(__doc__.split("\n\n")[2] + "\n")
    return 2


def run(orvane, args):
    command, rest = (args[0], args[1:]) if args else ("", [])
    lib = orvane.lib
    if command == "sip" and len(rest) == 2 and rest[1] in ("ask", "noask"):
        print(yes_no(with_string(orvane, rest[0], lambda i: lib.checkSIPforAppIdentifier(i, rest[1] == "ask"))))
    elif command == "accessibility" and len(rest) == 1 and rest[0] in ("open", "noopen"):
        print(yes_no(lib.checkAccessibilityEnabled(rest[0] == "open")))
    elif command == "finder-selection" and not rest:
        files = lib.getFinderSelectedFiles()  # autoreleased: the pool gives it up
        if not files:
            print("nil")
        else:
            count = orvane.ov.OVArrayCount(files)
            print("%u selected" % count)
            for index in range(count):
                print(orvane.description(orvane.ov.OVArrayGet(files, index)))
    elif command == "key-monitor":
        return key_monitor(orvane, rest)
    elif command == "notify" and len(rest) == 2:
        print("delegate before: %s" % orvane.class_name(orvane.delegate.value))
        with_string(orvane, rest[0], lambda title: with_string(orvane, rest[1], lambda text: lib.showNotification(title, text)))
        print("posted")
        print("delegate after: %s" % orvane.class_name(orvane.delegate.value))
    elif command == "frontmost" and len(rest) == 1:
        print(yes_no(with_string(orvane, rest[0], lib.isFrontMostApplication)))
    elif command == "login-item" and len(rest) == 2 and rest[1] in ("on", "off"):
        print(yes_no(with_string(orvane, rest[0], lambda i: lib.loginItemSetEnabled(i, rest[1] == "on"))))
    elif command == "play-sound" and len(rest) == 1:
        with_string(orvane, rest[0], lib.playSound)
        print("started")
    elif command == "relaunch" and len(rest) == 1:
        sys.stdout.flush()
        lib.relaunchApplication(orvane.string(rest[0]))  # does not return
    elif command == "move" and not rest:
        relocate(orvane)
    else:
        return usage()
    return 0


def main():
    args = sys.argv[1:]
    folder = None
    if args[:1] == ["--lib"] and len(args) >= 2:
        folder, args = args[1], args[2:]
    bundle = own_bundle()
    if not args and not bundle:
        return usage()
    if bundle:
        # The interpreter is the process's executable, so the platform cannot
        # find the bundle around it: name it, before anything asks.
        os.environ["ORVANE_MAIN_BUNDLE"] = bundle
    orvane = Orvane(library_folder(folder))
    pool = orvane.ov.OVAutoreleasePoolPush()
    try:
        if not args:
            relocate(orvane)
            return 0
        return run(orvane, args)
    finally:
        sys.stdout.flush()
        orvane.ov.OVAutoreleasePoolPop(pool)


if __name__ == "__main__":
    sys.exit(main())
