"""pytest plugin of `make soak` (tools/soak/soak.py loads it with -p soak_record): appends one JSON line per test
outcome to the file named by SOAK_RECORD, with the failure's message and every path under a test-logs folder that
its report names (the evidence the rig leaves: screenshots, program logs, recordings). Under pytest-xdist only the
controller writes; it receives every worker's reports."""

from __future__ import annotations

import json
import os
import re

# A path into build/test-logs, as the rig writes it into a report (absolute or from the repository's root).
EVIDENCE = re.compile(r"(?:/[^\s'\"()\[\],;:]+)?/?build/test-logs/[^\s'\"()\[\],;]+")
CAPTURED = ("Captured stdout", "Captured stderr", "Captured log")


def _message(report) -> str:
    crash = getattr(report.longrepr, "reprcrash", None)
    if crash is not None and getattr(crash, "message", None):
        return crash.message.strip()
    text = (report.longreprtext or "").strip()
    return text.splitlines()[-1] if text else ""


def pytest_runtest_logreport(report):
    path = os.environ.get("SOAK_RECORD")
    if not path or os.environ.get("PYTEST_XDIST_WORKER"):
        return
    # Every test counts once, by its call; setup and teardown only when they fail (a failed setup has no call).
    if report.when != "call" and not report.failed:
        return
    entry = {"nodeid": report.nodeid.split("@", 1)[0], "when": report.when, "outcome": report.outcome}
    if report.failed:
        texts = [report.longreprtext or ""]
        sections = []
        for name, content in report.sections:
            texts.append(content)
            if not name.startswith(CAPTURED):
                sections.append([name, content[-2000:]])
        evidence = []
        for text in texts:
            for found in EVIDENCE.findall(text):
                found = found.rstrip(".:")
                if found not in evidence:
                    evidence.append(found)
        entry.update(message=_message(report)[:500], sections=sections, evidence=evidence)
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")
