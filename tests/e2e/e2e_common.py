"""What the end-to-end scripts share: their command line, a tally of named checks, and the
closing line `N passed, N failed` that the test run reads."""

import argparse
import contextlib
import fcntl
import os
import tempfile
import time
import traceback


def parse_args(render_required=True):
    """--render (the lumvo-render tool), --plugin (the built VST3 bundle), --work (a folder of
    the script's own)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=render_required)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--work", required=True)
    return parser.parse_args()


class Checks:
    """Counts checks and cases as they pass or fail, printing a line for each."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print(f"ok      {name}")
        else:
            self.failed += 1
            print(f"FAILED  {name}" + (f": {detail}" if detail else ""))
        return condition

    def case(self, name, fn):
        """Runs fn, which returns a list of faults; an exception it raises is a fault too."""
        print(f"[ RUN  ] {name}")
        try:
            faults = fn()
        except Exception as exc:  # a crash of the tool or of the material fails the case
            faults = [f"{type(exc).__name__}: {exc}"]
            traceback.print_exc()
        if faults:
            self.failed += 1
            print(f"[ FAIL ] {name}")
            for f in faults:
                print("    " + f)
        else:
            self.passed += 1
            print(f"[  OK  ] {name}")
        return not faults

    def finish(self):
        """Prints the closing line; the exit code: 0 only when something ran and nothing failed."""
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 and self.passed > 0 else 1


@contextlib.contextmanager
def jack_clients_lock(limit=600.0):
    """Held by a test for as long as it runs JACK clients, against every other test on the machine.
    JACK names a client's socket in /dev/shm after the client and the user alone, whatever the
    server, and removes it when the client closes: two clients of one name (the standalone
    program, the framework's "JuceJackDummy" probe, jack_lsp's "lsp") opening or closing at once
    on two servers take each other's socket, and the server of one of them cannot reach it, so
    that client never opens. The tests of other build folders run at the same time as ours, out
    of reach of the build system's own locks: the lock is a file of the machine's, per user."""
    path = os.path.join(tempfile.gettempdir(), f"lumvo-jack-clients-{os.getuid()}.lock")
    fd = os.open(path, os.O_RDONLY | os.O_CREAT, 0o644)
    try:
        started = time.monotonic()
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() - started >= limit:
                    raise TimeoutError(f"{path} was still held by another test after {limit:.0f} s")
                time.sleep(0.1)
        waited = time.monotonic() - started
        if waited >= 1.0:
            print(f"waited {waited:.1f} s for another test's JACK clients to end")
        try:
            yield
        finally:
            fcntl.flock(fd, fcntl.LOCK_UN)
    finally:
        os.close(fd)
