#!/usr/bin/python3
"""The file table as a screen reader sees it over AT-SPI.

Starts its own virtual display, a private session bus, the accessibility bus (at-spi-bus-launcher)
with its registry, and the file table host on a folder of 1,000 files; walks every cell of the
table through the Table interface, asks cells for their table as a screen reader may, checks the
headers, the texts, the focused cell as the cursor moves and a model reset, then stops everything
it started and fails if any process is left.

Usage: file_table_atspi.py <FileTableAtSpiHost>
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FILES = 1000
# The columns a plain local folder shows, as the header names them.
HEADERS = ["", "Name", "Typ", "Größe", "Geändert"]
LIMIT = 30.0  # seconds any one condition may take to come true


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, limit=LIMIT):
    """Polls `probe` until it answers something true; fails after `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.02)


class Processes:
    """Every process the test starts; as a subreaper, orphans of them come back here too."""

    def __init__(self):
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_CHILD_SUBREAPER = 36
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")
        self.started = []

    def start(self, args, env, **kwargs):
        process = subprocess.Popen(args, env=env, start_new_session=True, **kwargs)
        self.started.append(process)
        return process

    @staticmethod
    def children():
        mine = os.getpid()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == mine and fields[0] != "Z":
                found.append(int(entry))
        return found

    def reap(self):
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return True
            if pid == 0:
                return False

    def stop_all(self):
        """Ends what was started, newest first, then whatever came back orphaned; true when no
        process of the test was left and none had to be killed."""
        clean = True
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(LIMIT)
                except subprocess.TimeoutExpired:
                    clean = False
                    process.kill()
                    process.wait()
        deadline = time.monotonic() + LIMIT
        while not self.reap():
            left = self.children()
            if time.monotonic() > deadline:
                clean = False
                for pid in left:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            else:
                for pid in left:
                    try:
                        os.kill(pid, signal.SIGTERM)
                    except ProcessLookupError:
                        pass
            time.sleep(0.02)
        return clean


def read_line(process, stream, what, limit=LIMIT):
    """One line the process writes, within `limit` seconds."""
    deadline = time.monotonic() + limit
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure(f"timed out waiting for {what}")
        ready, _, _ = select.select([stream], [], [], left)
        if ready:
            byte = os.read(stream.fileno(), 1)
            if not byte:
                raise Failure(f"{what}: the stream closed (exit code {process.poll()})")
            line += byte
    return line.decode().rstrip("\n")


SESSION_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def name_has_owner(Gio, GLib, bus, name):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def start_buses(processes, work, env):
    """Display, session bus, accessibility bus and registry; fills in `env` for their clients."""
    # The display: Xvfb writes its number to the pipe once it accepts clients.
    read_end, write_end = os.pipe()
    xvfb = processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                           env, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        env["DISPLAY"] = ":" + read_line(xvfb, pipe, "the display number")

    config = os.path.join(work, "session.conf")
    with open(config, "w") as out:
        out.write(SESSION_CONFIG.format(folder=work))
    session = processes.start(["dbus-daemon", "--nofork", "--print-address=1", f"--config-file={config}"], env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    env["DBUS_SESSION_BUS_ADDRESS"] = read_line(session, session.stdout, "the session bus address")

    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
    session_bus = Gio.DBusConnection.new_for_address_sync(
        env["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    processes.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def a11y_address():
        if not name_has_owner(Gio, GLib, session_bus, "org.a11y.Bus"):
            return None
        reply = session_bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                      GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    env["AT_SPI_BUS_ADDRESS"] = wait_for("the accessibility bus", a11y_address)
    a11y_bus = Gio.DBusConnection.new_for_address_sync(
        env["AT_SPI_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    processes.start(["/usr/libexec/at-spi2-registryd"], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("the accessibility registry",
             lambda: name_has_owner(Gio, GLib, a11y_bus, "org.a11y.atspi.Registry"))
    session_bus.close_sync(None)
    return a11y_bus


class Host:
    def __init__(self, processes, program, folder, env):
        self.process = processes.start([program, folder], env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready = read_line(self.process, self.process.stdout, "the table host", limit=60)
        check(ready.startswith("ready "), f"the host answered {ready!r}")
        self.rows = int(ready.split()[1])

    def ask(self, command):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()
        answer = read_line(self.process, self.process.stdout, f"the answer to {command!r}")
        check(answer == command, f"{command!r} was answered {answer!r}")

    def alive(self):
        return self.process.poll() is None

    def quit(self):
        self.process.stdin.write(b"quit\n")
        self.process.stdin.flush()
        check(read_line(self.process, self.process.stdout, "the goodbye") == "bye", "the host did not say goodbye")
        check(self.process.wait(LIMIT) == 0, "the host ended with an error")


def run(program, work):
    folder = os.path.join(work, "folder")
    os.mkdir(folder)
    for n in range(1, FILES + 1):
        open(os.path.join(folder, f"file-{n:04d}.txt"), "w").close()
    home = os.path.join(work, "home")
    os.mkdir(home)
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    env = {key: value for key, value in os.environ.items() if not key.startswith(("DBUS_", "AT_SPI", "QT_", "XDG_"))}
    env.pop("WAYLAND_DISPLAY", None)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               GSETTINGS_BACKEND="memory", GIO_USE_VFS="local",
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    processes = Processes()
    a11y_bus = None
    host = None
    try:
        a11y_bus = start_buses(processes, work, env)
        # libatspi finds the bus from the environment of this process.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            os.environ[key] = env[key]
        # The host finds the accessibility bus through the session bus, as on a desktop: Qt turns
        # its bridge on only when it learns the bus's address that way.
        host_env = {key: value for key, value in env.items() if key != "AT_SPI_BUS_ADDRESS"}
        host = Host(processes, program, folder, host_env)
        check(host.rows == FILES + 1, f"the host shows {host.rows} rows, not the parent row and {FILES} files")
        walk(host, a11y_bus)
        host.quit()
    finally:
        if a11y_bus is not None:
            a11y_bus.close_sync(None)
        clean = processes.stop_all()
    check(clean, "a started process had to be killed")
    check(not Processes.children(), "processes were left behind")


class FocusEvents:
    """The cells that gained the focus, as a screen reader hears of them."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self.context = GLib.MainContext.default()
        self.gained = []
        self.listener = Atspi.EventListener.new(self.heard)
        self.listener.register("object:state-changed:focused")

    def heard(self, event):
        if event.detail1 == 1:
            self.gained.append(event.source)

    def pump(self):
        while self.context.iteration(False):
            pass
        return self.gained


def walk(host, a11y_bus):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

    def application():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == "zorvik-table-host":
                return app
        return None

    app = wait_for("the host on the accessibility bus", application)

    def find_table(node, depth=0):
        if "Table" in node.get_interfaces():
            return node
        if depth > 12:
            return None
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            found = child is not None and find_table(child, depth + 1)
            if found:
                return found
        return None

    table_object = wait_for("the file table", lambda: find_table(app))
    check(table_object.get_role() == Atspi.Role.TABLE, f"the file table's role is {table_object.get_role_name()}")
    table = table_object  # the accessible object carries the Table interface itself
    rows, columns = table.get_n_rows(), table.get_n_columns()
    check(rows == host.rows, f"{rows} rows over AT-SPI, {host.rows} in the table")
    headers = [table.get_column_header(c).get_name() for c in range(columns)]
    check(headers == HEADERS, f"headers {headers}")
    headers = [table.get_column_header(c).get_name() for c in range(columns)]
    check(headers == HEADERS, f"headers {headers}")
    check([table.get_column_description(c) for c in range(columns)] == HEADERS, "column descriptions")
    name_column = HEADERS.index("Name")
    size_column = HEADERS.index("Größe")

    bus_name = table_object.app.bus_name

    def table_call(path, method, args=None):
        from gi.repository import Gio
        try:
            return a11y_bus.call_sync(bus_name, path, "org.a11y.atspi.Table", method, args, None,
                                      Gio.DBusCallFlags.NONE, 10000, None).unpack()
        except GLib.Error as error:
            check(host.alive(), f"the host ended (exit code {host.process.poll()}) on {method} at {path}")
            raise error

    def property_of(path, name):
        from gi.repository import Gio
        try:
            reply = a11y_bus.call_sync(bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                                       GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", name)), None,
                                       Gio.DBusCallFlags.NONE, 10000, None)
        except GLib.Error:
            return None  # no such object (any more)
        return reply.unpack()[0]

    # Every cell: its text, its place through the child indexes, and its table asked of the cell.
    for row in range(rows):
        for column in range(columns):
            cell = table.get_accessible_at(row, column)
            check(cell is not None, f"no cell at {row}, {column}")
            index = table.get_index_at(row, column)
            check(table.get_row_at_index(index) == row and table.get_column_at_index(index) == column,
                  f"cell {row}, {column} has the child index {index}, which points elsewhere")
            text = cell.get_name()
            if column == name_column:
                expected = ".." if row == 0 else f"file-{row:04d}.txt"
                check(text == expected, f"cell {row}, {column} reads {text!r}, not {expected!r}")
            elif column == size_column and row > 0:
                check(text == "Null Byte", f"the size of row {row} reads {text!r}")
            check(table_call(cell.path, "GetNRows") == (rows,), f"cell {row}, {column} answers another table")
    check(host.alive(), "the host ended during the walk")

    # Every request of the Table interface at places outside the table, sent to the table, to a
    # cell and to a header: an answer or an error, never the end of the host.
    pairs = [(-1, 0), (0, -1), (rows, 0), (0, columns), (rows, columns), (2**31 - 1, 2**31 - 1)]
    places = [-1, rows, (rows + 1) * columns, 2**31 - 1]
    requests = ["GetAccessibleAt", "GetIndexAt", "GetRowExtentAt", "GetColumnExtentAt", "IsSelected"]
    single = ["GetRowAtIndex", "GetColumnAtIndex", "GetRowColumnExtentsAtIndex", "GetRowDescription",
              "GetColumnDescription", "GetRowHeader", "GetColumnHeader", "IsRowSelected", "IsColumnSelected",
              "AddRowSelection", "RemoveRowSelection", "AddColumnSelection", "RemoveColumnSelection"]
    targets = [table_object.path, table.get_accessible_at(0, 0).path, table.get_column_header(name_column).path]
    for path in targets:
        for method in requests:
            for pair in pairs:
                try:
                    table_call(path, method, GLib.Variant("(ii)", pair))
                except GLib.Error:
                    pass
        for method in single:
            for place in places:
                try:
                    table_call(path, method, GLib.Variant("(i)", (place,)))
                except GLib.Error:
                    pass
    check(host.alive(), "the host ended on a request outside the table")
    outside = table.get_accessible_at(rows, 0)
    check(outside is None or not outside.get_name(), "a place outside the table has a text")
    check(table.get_selected_rows() == [0], "a request outside the table changed the selection")

    # The focused cell is the name cell on the cursor row, and follows the cursor.
    def focused(row):
        cell = table.get_accessible_at(row, name_column)
        cell.clear_cache()
        return cell.get_state_set().contains(Atspi.StateType.FOCUSED)

    def place(cell):
        index = cell.get_index_in_parent()
        return table.get_row_at_index(index), table.get_column_at_index(index)

    host.ask("cursor 0")
    wait_for("the focus on row 0", lambda: focused(0))
    # The bridge learns of a new listener through the registry, in its own time: the cursor goes
    # back and forth until a focus event is heard. (Listening from the start would slow every call
    # of the walk above, as each new cell then reaches the listener's cache.)
    focus = FocusEvents()
    back_and_forth = iter(range(10**6))

    def heard_one():
        host.ask(f"cursor {2 + next(back_and_forth) % 2}")
        return focus.pump()

    wait_for("the first focus event", heard_one)
    kept = table.get_accessible_at(5, name_column).path
    for row in (500, 1000, 1):
        focus.pump()
        focus.gained.clear()
        host.ask(f"cursor {row}")
        gained = wait_for(f"a focus event for row {row}", focus.pump)
        check(place(gained[-1]) == (row, name_column), f"the focus event for row {row} names the cell {place(gained[-1])}")
        wait_for(f"the focus on row {row}", lambda: focused(row))
        check(not focused(0) or row == 0, "the row the cursor left is still focused")
        check(table.get_selected_rows() == [row], f"selected rows {table.get_selected_rows()} for the cursor on {row}")
        check(table.is_row_selected(row), f"row {row} is not selected")
        # The rows the cursor left and reached were redrawn: cells stay what they were.
        check(property_of(kept, "Name") == "file-0005.txt", "a cell was lost when the cursor moved")

    # A model reset: cells asked for before it are gone (an error, not a crash), the new ones read
    # the new order.
    old = table.get_accessible_at(1, name_column)
    old_path = old.path
    host.ask("reverse")
    wait_for("the reversed order", lambda: table.get_accessible_at(1, name_column).get_name() == f"file-{FILES:04d}.txt")
    try:
        table_call(old_path, "GetNRows")
        gone = False
    except GLib.Error:
        gone = True
    check(gone, "a cell from before the reset still answers")
    check(host.alive(), "the host ended after the reset")
    check(table.get_n_rows() == rows, "the row count after the reset")
    check(table.get_accessible_at(rows - 1, name_column).get_name() == "file-0001.txt", "the last row after the reset")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="zorvik-atspi-")
    try:
        run(os.path.abspath(sys.argv[1]), work)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the file table over AT-SPI: every check held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
