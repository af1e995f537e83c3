"""`make soak`: the end-to-end stage RUNS times in a row, optionally beside LOAD busy processes, then per test how
often it failed and the evidence of each failure.

Each round is `STAGES=e2e tools/run-tests.sh` (in parallel, as in `make test`) with the plugin soak_record.py. What
a round leaves in build/test-logs (its e2e.log, screenshots, program logs, recordings) is moved to
build/soak/round-N/, so no round overwrites another's, and the paths in the summary point there. Exit code 0 when
every round passed, else 1.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import subprocess
import sys
import time
from collections import defaultdict
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]


def start_load(count: int) -> list:
    """count processes that keep one core busy each, until they are ended."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"], stdin=subprocess.DEVNULL)
            for _ in range(count)]


def end_load(procs: list) -> None:
    for proc in procs:
        proc.kill()
    for proc in procs:
        proc.wait()


def load_average() -> str:
    return "/".join(f"{x:.1f}" for x in os.getloadavg())


def keep_round_files(log_dirs: list, since: float, target: Path) -> dict:
    """Moves what changed in the test-logs folders since the round began into target/test-logs (e2e.log to target);
    returns {old path: new path}."""
    moved = {}
    for logs in log_dirs:
        if not logs.is_dir():
            continue
        for path in sorted(logs.rglob("*")):
            if not path.is_file() or path.stat().st_mtime < since:
                continue
            rel = path.relative_to(logs)
            new = target / "e2e.log" if rel == Path("e2e.log") else target / "test-logs" / rel
            new.parent.mkdir(parents=True, exist_ok=True)
            shutil.move(str(path), new)
            moved[str(path)] = str(new)
    return moved


def relocate(text: str, moved: dict) -> str:
    for old in sorted(moved, key=len, reverse=True):
        text = text.replace(old, moved[old])
        rel = os.path.relpath(old, ROOT)
        if not rel.startswith(".."):
            text = text.replace(rel, os.path.relpath(moved[old], ROOT))
    return text


def run_round(number: int, runs: int, out: Path, build: Path) -> tuple[list, int, float]:
    target = out / f"round-{number}"
    target.mkdir(parents=True)
    record = target / "results.jsonl"
    env = dict(os.environ)
    env.update(STAGES="e2e", BUILD=str(build), SOAK_RECORD=str(record),
               PYTEST_ARGS=(env.get("PYTEST_ARGS", "") + " -p soak_record").strip(),
               PYTHONPATH=os.pathsep.join(p for p in (str(HERE), env.get("PYTHONPATH", "")) if p))
    env.pop("SKIP_WIN32", None)
    log_dirs = sorted({build / "test-logs", ROOT / "build" / "test-logs"})
    since = time.time() - 1
    started = time.monotonic()
    print(f"== round {number}/{runs} (load {load_average()})", flush=True)
    with open(target / "run-tests.log", "wb") as log:
        rc = subprocess.run(["bash", str(ROOT / "tools" / "run-tests.sh")], cwd=ROOT, env=env,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT).returncode
    seconds = time.monotonic() - started
    moved = keep_round_files(log_dirs, since, target)
    entries = []
    if record.exists():
        for line in record.read_text(encoding="utf-8").splitlines():
            entry = json.loads(line)
            entry["round"] = number
            if "evidence" in entry:
                entry["evidence"] = [relocate(p, moved) for p in entry["evidence"]]
                entry["message"] = relocate(entry["message"], moved)
            entries.append(entry)
    failed = sum(1 for e in entries if e["outcome"] == "failed")
    passed = sum(1 for e in entries if e["outcome"] == "passed")
    print(f"   {passed} passed, {failed} failed, exit {rc}, {seconds:.0f} s (load {load_average()});"
          f" {target}", flush=True)
    if rc != 0 and failed == 0:
        # The stage failed without a failing test (collection error, a crash of pytest): that is a failure too.
        entries.append({"nodeid": "(the e2e stage itself)", "when": "stage", "outcome": "failed", "round": number,
                        "message": f"run-tests.sh ended {rc} without a failed test", "sections": [],
                        "evidence": [str(target / "run-tests.log")]})
    return entries, rc, seconds


def summary(entries: list, runs: int) -> int:
    ran = defaultdict(set)
    failures = defaultdict(list)
    for e in entries:
        ran[e["nodeid"]].add(e["round"])
        if e["outcome"] == "failed":
            failures[e["nodeid"]].append(e)
    print()
    print(f"== soak: {runs} rounds, {len(ran)} tests")
    if not failures:
        print("no test failed")
        return 0
    for nodeid in sorted(failures, key=lambda n: (-len({f['round'] for f in failures[n]}), n)):
        rounds = sorted({f["round"] for f in failures[nodeid]})
        print(f"{len(rounds)}/{runs} failed  {nodeid}")
        for f in failures[nodeid]:
            message = (f.get("message") or "").strip().splitlines()
            print(f"   round {f['round']} ({f['when']}): {message[0] if message else ''}")
            for path in f.get("evidence", []):
                print(f"      {path}")
    total = sum(len(v) for v in failures.values())
    print(f"{total} failures in {len(failures)} tests")
    return 1


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="rounds of the e2e stage (default 5)")
    parser.add_argument("--load", type=int, default=0, help="busy processes beside the rounds (default none)")
    parser.add_argument("--out", type=Path, help="where the rounds' files go (default <BUILD>/soak, emptied first)")
    args = parser.parse_args()
    build = Path(os.environ.get("BUILD") or ROOT / "build").resolve()
    out = (args.out or build / "soak").resolve()
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    print(f"soak: {args.runs} rounds of the e2e stage beside {args.load} busy processes on {os.cpu_count()} cores;"
          f" files in {out}", flush=True)
    load = start_load(args.load)
    entries = []
    try:
        for number in range(1, args.runs + 1):
            entries += run_round(number, args.runs, out, build)[0]
    finally:
        end_load(load)
    return summary(entries, args.runs)


if __name__ == "__main__":
    sys.exit(main())
