"""Starts and steers boxsim.py from Python (end-to-end tests, demos, the benchmark).

    with BoxSimulator(prefix_path, com=5, kind=1, mode=0) as box:
        box.set(noise=20)
        box.state()["counts"]["status"]
        box.wait_for(lambda s: not s["present"])
"""
from __future__ import annotations

import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import boxsim  # noqa: E402


class BoxSimulator:
    # Every simulator this process started, so that a failed test can keep the calls of the ones it used.
    started: list = []

    def __init__(self, prefix=None, com=5, workdir=None, **options):
        """options: the simulator's flags without dashes (kind=1, mode=0, version="KVX3-2.14.007", delay_ms=0,
        noise=0, status_error=True, refuse=True, reboot=0.5, reboot_before_echo=True, silent_after_set=5,
        lose_echo=1, absent=True, hangup=True, mute=True, corrupt=1, seed=1)."""
        self.workdir = Path(workdir or tempfile.mkdtemp(prefix="boxsim-"))
        self.workdir.mkdir(parents=True, exist_ok=True)
        self.state_path = self.workdir / "box.json"
        self.control_path = self.workdir / "box.sock"
        self.calls_path = self.workdir / "box-calls.log"
        args = [sys.executable, str(HERE / "boxsim.py"), "--com", str(com), "--state", str(self.state_path),
                "--control", str(self.control_path), "--calls", str(self.calls_path)]
        if prefix is not None:
            args += ["--prefix", str(prefix)]
        for key, value in options.items():
            flag = "--" + key.replace("_", "-")
            if value is True:
                args.append(flag)
            elif value is not False and value is not None:
                args += [flag, str(value)]
        self.log_path = self.workdir / "boxsim.log"
        BoxSimulator.started.append(self)
        with open(self.log_path, "ab") as log:
            self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while not (self.control_path.exists() and self.state_path.exists()):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("boxsim did not start: " + self.log_path.read_text(errors="replace"))
            time.sleep(0.02)

    def control(self, line: str) -> str:
        return boxsim.control_client(str(self.control_path), line)

    def set(self, **settings) -> None:
        line = "set " + " ".join(f"{k}={int(v) if isinstance(v, bool) else v}" for k, v in settings.items())
        answer = self.control(line)
        if answer != "ok":
            raise ValueError(answer)

    def state(self) -> dict:
        return json.loads(self.control("get"))

    def counts(self) -> dict:
        return self.state()["counts"]

    def wait_for(self, predicate, timeout=10.0) -> dict:
        """Polls the state until predicate(state) holds; returns that state (AssertionError on timeout)."""
        deadline = time.monotonic() + timeout
        while True:
            s = self.state()
            if predicate(s):
                return s
            if time.monotonic() > deadline:
                raise AssertionError(f"box state never matched: {s}")
            time.sleep(0.02)

    def stop(self) -> None:
        if self.proc.poll() is None:
            try:
                self.control("quit")
            except OSError:
                pass
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
