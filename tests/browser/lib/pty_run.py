#!/usr/bin/env python3
"""Runs a program with its standard input on a pseudo-terminal, as from a
shell (the server takes redirected input for a service manager's start).

usage: pty_run.py OUT_FILE ERR_FILE PROGRAM [ARG...]

Prints "pid N" once the program runs. When this helper's own standard input
closes (its parent ended or let go), the program gets SIGTERM, and SIGKILL
if it has not ended 5 seconds later. Exits with the program's status.
"""

import os
import pty
import signal
import subprocess
import sys
import threading


def main(argv):
    if len(argv) < 4:
        sys.stderr.write("usage: pty_run.py OUT_FILE ERR_FILE PROGRAM [ARG...]\n")
        return 2
    out_name, err_name, program = argv[1], argv[2], argv[3:]
    master, slave = pty.openpty()
    with open(out_name, "wb") as out, open(err_name, "wb") as err:
        child = subprocess.Popen(program, stdin=slave, stdout=out, stderr=err,
                                 cwd=os.path.dirname(os.path.abspath(program[0])),
                                 start_new_session=True)
    os.close(slave)
    sys.stdout.write("pid %d\n" % child.pid)
    sys.stdout.flush()

    # Whatever the program writes to the terminal is read and dropped, so
    # that it never blocks on a full terminal buffer.
    def drain():
        try:
            while os.read(master, 4096):
                pass
        except OSError:
            pass
    threading.Thread(target=drain, daemon=True).start()

    def stop_child():
        if child.poll() is None:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()

    # Unbuffered: a thread blocked in a buffered read would hold its lock
    # when the program ends first, and the interpreter aborts on that lock
    # at shutdown.
    def watch_parent():
        try:
            while os.read(sys.stdin.fileno(), 4096):
                pass
        except OSError:
            pass
        stop_child()
    threading.Thread(target=watch_parent, daemon=True).start()

    status = child.wait()
    os.close(master)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
