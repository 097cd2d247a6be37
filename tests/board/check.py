#!/usr/bin/env python3
"""Compares a generated board (simulate.py) with its oracle.

    check.py DIR [--logconv PATH] [--bulletin PATH] [--report FILE]

- The history (DIR/board/korva.db): every file and day of the table daily (downloads, uploads)
  must equal the oracle's count of that file and day.
- The master file (DIR/board/dlmast.mas) must equal the one that one run of logconv over every
  callers-log line ever written, followed by one bulletin run over that download list and the
  xferlog's list lines, makes from nothing.
- The history's callers, sources and hours (tables caller_daily, source_daily, hourly): every
  caller and day (downloads, uploads, bytes down and up, calls), every day and source
  (transfers, aborted, bytes, calls, distinct callers) and every hour of the day (calls,
  transfers) must equal the oracle's count.
- Every night's command must have ended with status 0.

Prints one line per finding and a summary; --report writes the figures as JSON.  Exit status 0
when the board agrees in every respect, 1 when it does not, 2 when the check could not be made.
"""

import argparse
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rules  # noqa: E402

RECORD = 22


def history_cells(db_path):
    """(key, day) -> (downloads, uploads) of the history; keys without their blank fill."""
    con = sqlite3.connect("file:%s?mode=ro" % db_path, uri=True)
    try:
        rows = con.execute("SELECT f.name, d.day, d.downloads, d.uploads FROM daily d JOIN files f ON f.id = d.file_id")
        out = {}
        for name, day, downloads, uploads in rows:
            name = bytes(name) if isinstance(name, (bytes, memoryview)) else name.encode("latin-1")
            key = (name.rstrip(b" "), day)
            d, u = out.get(key, (0, 0))
            out[key] = (d + downloads, u + uploads)
        return out
    finally:
        con.close()


def blob(v):
    return bytes(v) if isinstance(v, (bytes, memoryview)) else v.encode("latin-1")


def history_activity(db_path):
    """The history's callers, days and hours as the oracle's JSON holds them."""
    con = sqlite3.connect("file:%s?mode=ro" % db_path, uri=True)
    try:
        callers, days, hours = {}, {}, {}
        for name, day, d, u, bd, bu, c in con.execute(
                "SELECT c.name, x.day, SUM(x.downloads), SUM(x.uploads), SUM(x.bytes_down), SUM(x.bytes_up),"
                " SUM(x.calls) FROM caller_daily x JOIN callers c ON c.id = x.caller_id GROUP BY c.name, x.day"):
            callers[(blob(name), day)] = (d, u, bd, bu, c)
        for day, source, t, a, b, c in con.execute(
                "SELECT day, source, transfers, aborted, bytes, calls FROM source_daily"):
            days[(day, source)] = [t, a, b, c, 0]
        for day, source, n in con.execute(
                "SELECT day, source, COUNT(DISTINCT caller_id) FROM caller_daily GROUP BY day, source"):
            days.setdefault((day, source), [0, 0, 0, 0, 0])[4] = n
        for hour, c, t in con.execute("SELECT hour, SUM(calls), SUM(transfers) FROM hourly GROUP BY hour"):
            hours[hour] = (c, t)
        return callers, {k: tuple(v) for k, v in days.items()}, hours
    finally:
        con.close()


def oracle_activity(counts):
    callers = {(k.encode("latin-1"), day): (v["downloads"], v["uploads"], v["bytes_down"], v["bytes_up"], v["calls"])
               for k, days in counts["callers"].items() for day, v in days.items()}
    days = {(day, source): (v["transfers"], v["aborted"], v["bytes"], v["calls"], v["callers"])
            for day, sources in counts["days"].items() for source, v in sources.items()}
    hours = {int(h): (v["calls"], v["transfers"]) for h, v in counts["hours"].items() if v["calls"] or v["transfers"]}
    return callers, days, hours


def compare_activity(counts, db, findings, figures):
    want = oracle_activity(counts)
    have = history_activity(db) if os.path.exists(db) else ({}, {}, {})
    zero = {0: (0,) * 5, 1: (0,) * 5, 2: (0, 0)}
    figures["activity"] = {}
    for k, what in enumerate(("caller-days", "source-days", "hours")):
        w, h = want[k], have[k]
        wrong = sorted(key for key in set(w) | set(h) if w.get(key, zero[k]) != h.get(key, zero[k]))
        figures["activity"][what] = {"cells": len(w), "cells_wrong": len(wrong)}
        for key in wrong[:10]:
            findings.append("history %s %s: %s, expected %s" % (
                what, tuple(rules.text(x) if isinstance(x, bytes) else x for x in (key if isinstance(key, tuple) else (key,))),
                h.get(key, zero[k]), w.get(key, zero[k])))
        if len(wrong) > 10:
            findings.append("history %s: %d more differ" % (what, len(wrong) - 10))


def oracle_cells(counts):
    return {(k.encode("latin-1"), day): (v["downloads"], v["uploads"])
            for k, days in counts["files"].items() for day, v in days.items()}


def master_records(path):
    with open(path, "rb") as f:
        data = f.read()
    out = []
    for at in range(0, len(data) - len(data) % RECORD, RECORD):
        r = data[at:at + RECORD]
        name = r[1:1 + min(r[0], 12)]
        downloads = int.from_bytes(r[13:15], "little", signed=True)
        date = r[16:16 + min(r[15], 6)]
        out.append((name, downloads, date))
    return out, len(data) % RECORD


def expected_master(oracle, logconv, bulletin):
    """The master of one logconv run and one bulletin run over everything ever written."""
    work = tempfile.mkdtemp(prefix="board-check-")
    try:
        shutil.copyfile(os.path.join(oracle, "callers.all"), os.path.join(work, "c.log"))
        # logconv asks for its two paths on the keyboard.
        r = subprocess.run([logconv], cwd=work, input=b"c.log\nbbs.txt\n", capture_output=True)
        if r.returncode != 0:
            raise RuntimeError("logconv ended with %d: %s" % (r.returncode, r.stderr.decode(errors="replace")))
        with open(os.path.join(work, "download.txt"), "wb") as out:
            with open(os.path.join(work, "bbs.txt"), "rb") as f:
                out.write(f.read())
            with open(os.path.join(oracle, "xferlog.list"), "rb") as f:
                out.write(f.read())
        with open(os.path.join(work, "korva.cfg"), "wb") as f:
            f.write(b"Check\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n")
        r = subprocess.run([bulletin], cwd=work, stdin=subprocess.DEVNULL, capture_output=True)
        if r.returncode != 0:
            raise RuntimeError("bulletin ended with %d: %s" % (r.returncode, r.stderr.decode(errors="replace")))
        return master_records(os.path.join(work, "dlmast.mas"))[0]
    finally:
        shutil.rmtree(work)


def compare(out_dir, logconv, bulletin):
    board = os.path.join(out_dir, "board")
    oracle = os.path.join(out_dir, "oracle")
    with open(os.path.join(oracle, "counts.json")) as f:
        counts = json.load(f)
    with open(os.path.join(out_dir, "nights.json")) as f:
        nights = json.load(f)
    findings = []
    figures = {"style": nights["style"], "nights": len(nights["nights"])}

    failed = [n for n in nights["nights"] if n["exit"] != 0]
    figures["nights_failed"] = len(failed)
    for n in failed:
        last = (n["stderr"].strip().splitlines() or [""])[-1]
        findings.append("night %d (%s) ended with %d: %s" % (n["night"], n["day"], n["exit"], last))

    want = oracle_cells(counts)
    db = os.path.join(board, "korva.db")
    have = history_cells(db) if os.path.exists(db) else {}
    wrong = sorted(k for k in set(want) | set(have) if want.get(k, (0, 0)) != have.get(k, (0, 0)))
    figures["history"] = {
        "cells": len(want), "cells_wrong": len(wrong),
        "downloads": sum(v[0] for v in have.values()), "downloads_expected": sum(v[0] for v in want.values()),
        "uploads": sum(v[1] for v in have.values()), "uploads_expected": sum(v[1] for v in want.values()),
    }
    for key, day in wrong[:20]:
        findings.append("history %s %s: %s, expected %s" % (rules.text(key), day, have.get((key, day), (0, 0)),
                                                            want.get((key, day), (0, 0))))
    if len(wrong) > 20:
        findings.append("history: %d more file-days differ" % (len(wrong) - 20))

    compare_activity(counts, db, findings, figures)

    expected = expected_master(oracle, logconv, bulletin)
    master = os.path.join(board, "dlmast.mas")
    got, rest = master_records(master) if os.path.exists(master) else ([], 0)
    if rest:
        findings.append("master: %d bytes behind the last whole record" % rest)
    by_name_got = {r[0]: r for r in got}
    by_name_want = {r[0]: r for r in expected}
    names = sorted(set(by_name_got) | set(by_name_want))
    differ = [n for n in names if by_name_got.get(n) != by_name_want.get(n)]
    figures["master"] = {
        "records": len(got), "records_expected": len(expected), "records_wrong": len(differ),
        "downloads": sum(r[1] for r in got), "downloads_expected": sum(r[1] for r in expected),
        "same_bytes": got == expected and rest == 0,
    }
    for n in differ[:20]:
        findings.append("master %s: %s, expected %s" % (rules.text(n), by_name_got.get(n), by_name_want.get(n)))
    if len(differ) > 20:
        findings.append("master: %d more records differ" % (len(differ) - 20))
    if not differ and got != expected:
        findings.append("master: the records are right but not in name order")
    return findings, figures


def main(argv=None):
    p = argparse.ArgumentParser(description="Compare a generated board with its oracle.")
    p.add_argument("dir", help="the output directory of simulate.py")
    p.add_argument("--logconv", default=shutil.which("logconv"), help="the logconv binary (default: on PATH)")
    p.add_argument("--bulletin", default=shutil.which("bulletin"), help="the bulletin binary (default: on PATH)")
    p.add_argument("--report", help="write the figures as JSON to this file")
    args = p.parse_args(argv)
    if not args.logconv or not args.bulletin:
        print("check: give --logconv and --bulletin (or put them on PATH)", file=sys.stderr)
        return 2
    try:
        findings, figures = compare(args.dir, os.path.abspath(args.logconv), os.path.abspath(args.bulletin))
    except (OSError, RuntimeError, sqlite3.Error, ValueError) as e:
        print("check: %s" % e, file=sys.stderr)
        return 2
    for line in findings:
        print(line)
    h, m = figures["history"], figures["master"]
    print("check: %s, %d nights: %d failed; history %d of %d file-days wrong (downloads %d, expected %d; "
          "uploads %d, expected %d); master %d of %d records wrong (downloads %d, expected %d)" %
          (figures["style"], figures["nights"], figures["nights_failed"], h["cells_wrong"], h["cells"],
           h["downloads"], h["downloads_expected"], h["uploads"], h["uploads_expected"],
           m["records_wrong"], m["records_expected"], m["downloads"], m["downloads_expected"]))
    a = figures["activity"]
    print("check: activity: %s" % ", ".join("%d of %d %s wrong" % (v["cells_wrong"], v["cells"], k)
                                            for k, v in a.items()))
    if args.report:
        with open(args.report, "w") as f:
            json.dump(figures, f, indent=1)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
