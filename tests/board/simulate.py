#!/usr/bin/env python3
"""A generated board: nights of a BBS callers log and an FTP xferlog, rotated between nights by
the real logrotate, with the nightly cron command run in the board after each night.

    simulate.py --out DIR [--nights 60] [--style create] [--seed 1] [--korva PATH]
                [--cron "korva nightly --callers-log CALLERS.LOG --xferlog xferlog"]
                [--start 2026-11-01] [--calls 30] [--ftp 40]
                [--rotations 1,0,2,3,1,2,0,3] [--no-commas]

DIR/board is the board (logs, korva.cfg, the master file, korva.db); the cron command runs there
as cron would run it (sh -c, a bare environment, PATH leading to the korva binary).  DIR/oracle
holds what was generated: callers.all and xferlog.all (every line ever written to each log, in
order), xferlog.list (the download-list lines of the xferlog's completed transfers) and
counts.json (the independent counts of rules.py).  DIR/nights.json records each night: the
rotations before it, the cron command's exit status and output.

The lines written for a night are those of the day from 04:30 to 04:30 the next morning; the
cron command runs at the end of them.  Between two nights the logs are rotated 0 to 3 times, at
points drawn among that night's lines, so that lines written after the last night land in the
rotated file; a call's date line and its transfers may be split by a rotation.
"""

import argparse
import datetime
import json
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rules  # noqa: E402

CALLERS_LOG = "CALLERS.LOG"
XFERLOG = "xferlog"
DEFAULT_CRON = "korva nightly --callers-log CALLERS.LOG --xferlog xferlog"
# Rotations between night n and night n + 1, cycled: each of 0, 1, 2 and 3 within 8 nights.
ROTATIONS = [1, 0, 2, 3, 1, 2, 0, 3]

# logrotate directives of each style (beside "rotate 6", enough that no file is dropped before
# the next night reads it).
STYLES = {
    "create": ["create"],
    "copytruncate": ["copytruncate"],
    "compress": ["create", "compress"],
    "delaycompress": ["create", "compress", "delaycompress"],
    "xz": ["create", "compress", "compresscmd /usr/bin/xz", "compressoptions -1", "compressext .xz",
           "uncompresscmd /usr/bin/unxz"],
    "bzip2": ["create", "compress", "compresscmd /usr/bin/bzip2", "compressoptions -1", "compressext .bz2",
              "uncompresscmd /usr/bin/bunzip2"],
    "zstd": ["create", "compress", "compresscmd /usr/bin/zstd", "compressoptions -q", "compressext .zst",
             "uncompresscmd /usr/bin/unzstd"],
    # The date and the second of the rotation: several rotations on one day need their own names.
    "dateext": ["create", "dateext", "dateformat -%Y%m%d-%s"],
    # No new log after a rotation: the writer makes it with its first line, and on some nights
    # there is none by the time the night runs.
    "missingok": ["missingok", "nocreate"],
}

CALLERS = [b"ELLEN MARSH", b"TOBIAS FENWICK", b"GRETA OLSEN", b"SAMUEL PIKE", b"J\xc3\x96RG M\xc3\x9cLLER",
           b"ANNE-MARIE D'ARCY", b"BARTHOLOMEW HOLLINGSWORTH-SMYTHE", b"SYSOP", b"\xc3\x85SA \xc3\x98STERGAARD",
           b"LI WEI", b"MARY ELLEN CARTER"]
CITIES = [b"Millbrook, ME", b"Port Adley, ME", b"Crowes Landing, ME", b"Hamburg, DE"]
BBS_FILES = [b"TIDECHRT.ZIP", b"KNOTS21.ZIP", b"HARBRMAP.ZIP", b"FOGHORN.ZIP", b"SAILTERM.ZIP", b"GALLEY2.ZIP",
             b"LOBSTER.ARC", b"BEACON11.ZIP", b"STARMAP.ZIP", b"A.ZIP", b"DOOR.EXE", b"LONGNAMEDFILE.ZIP",
             b"NEWSLETTER1226.TXT"] + [b"FILE%04d.ZIP" % i for i in range(60)]
FTP_USERS = [b"ellen", b"tobias", b"gmueller", b"ev,il", b"sam"]
ANON_PASSWORDS = [b"guest@example.org", b"mozilla@", b"j.doe@example.net", b"-wget@"]
FTP_FILES = [b"/pub/charts/harbour_photos_2026.zip", b"/pub/notes,1.txt", b"/pub/notes,2.txt",
             b"/pub/m\xc3\xbcller_seekarte.pdf", b"/pub/\xe5\x8c\x97\xe6\xb5\xb7\xe9\x81\x93.jpg",
             b"/pub/my photos 2026.zip", b"/pub/readme", b"/incoming/upload.tgz", b"/pub/a",
             b"/pub/very/deep/path/release-candidate-2026-12.tar.xz"] + \
            [b"/pub/misc/file-%03d.dat" % i for i in range(40)]


class Board:
    """The board as it grows: its logs (appended as the BBS and the FTP server do) and the
    record of everything ever written."""

    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.out = os.path.abspath(args.out)
        self.board = os.path.join(self.out, "board")
        self.oracle = os.path.join(self.out, "oracle")
        for d in (self.board, self.oracle):
            if os.path.exists(d):
                shutil.rmtree(d)
            os.makedirs(d)
        with open(os.path.join(self.board, "korva.cfg"), "wb") as f:
            f.write(b"The Generated Board\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n")
        self.counts = rules.Counts()
        self.callers_all = open(os.path.join(self.oracle, "callers.all"), "wb")
        self.xferlog_all = open(os.path.join(self.oracle, "xferlog.all"), "wb")
        self.xferlog_list = open(os.path.join(self.oracle, "xferlog.list"), "wb")
        self.last_dateext = 0
        # logrotate lives in /usr/sbin, which a user's PATH may lack.
        self.logrotate = shutil.which("logrotate", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        if self.logrotate is None:
            sys.exit("simulate: logrotate not found (Debian package logrotate)")
        self.write_logrotate_config()

    # -- the day's lines --------------------------------------------------------------------

    def bbs_lines(self, start):
        """The calls of one 24-hour period: each a list of lines; counted as they are made."""
        rng = self.rng
        calls = []
        t = start
        end = start + datetime.timedelta(days=1)
        n = rng.randint(max(1, self.args.calls // 2), self.args.calls * 3 // 2)
        for when in sorted(start + datetime.timedelta(seconds=rng.randrange(86400)) for _ in range(n)):
            t = max(t, when)
            if t >= end:
                break
            name = rng.choice(CALLERS)
            lines = [b"*" * 65]
            # Date, time, then the name from column 19 padded to 21, the city, the speed.
            # The name from column 19, with a blank behind it even when it is long, then the
            # city and the speed.
            column = (name + b" ").ljust(21) + rng.choice(CITIES).ljust(20)
            lines.append(t.strftime("%m-%d-%y  %H:%M   ").encode() + column +
                         b"%d baud" % rng.choice([1200, 2400, 9600, 14400]))
            caller = rules.bbs_caller(column)
            self.counts.call(t, caller)
            lines.append(b"      Time on: %d min" % rng.randint(1, 60))
            for _ in range(rng.choice([0, 1, 1, 2, 3, 4])):
                upload = rng.random() < 0.2
                fname = rng.choice(BBS_FILES)
                size = rng.randint(100, 900000)
                aborted = rng.random() < 0.1
                kind = b"(U)" if upload else b"(D)"
                if aborted:
                    lines.append(b"      " + kind + b" " + fname + b" Aborted after %d min" % rng.randint(1, 9))
                else:
                    lines.append(b"      " + kind + b" " + fname + b"  %d bytes" % size)
                self.counts.transfer(rules.BBS, t, caller, rules.key_of_bbs_name(fname), upload, size, not aborted)
            lines.append(rng.choice([b"      Logged off normally", b"      Carrier lost"]))
            calls.append((t, lines))
            t += datetime.timedelta(minutes=rng.randint(1, 40))
        return [line for _, lines in calls for line in lines]

    def ftp_lines(self, start):
        rng = self.rng
        out = []
        n = rng.randint(max(1, self.args.ftp // 2), self.args.ftp * 3 // 2)
        for when in sorted(start + datetime.timedelta(seconds=rng.randrange(86400)) for _ in range(n)):
            path = rng.choice(FTP_FILES)
            anonymous = rng.random() < 0.3
            user = rng.choice(ANON_PASSWORDS) if anonymous else rng.choice(FTP_USERS)
            if self.args.no_commas:
                path, user = path.replace(b",", b"."), user.replace(b",", b".")
            mode = b"a" if anonymous else b"r"
            r = rng.random()
            direction = b"d" if r < 0.03 else (b"i" if r < 0.25 else b"o")
            completed = rng.random() >= 0.1
            size = rng.randint(0, 5000000)
            # The ctime form: "Wed Dec  2 06:50:01 2026".
            stamp = when.strftime("%a %b ") + ("%2d" % when.day) + when.strftime(" %H:%M:%S %Y")
            out.append(stamp.encode() + b" %d ftp.example.net %d " % (rng.randint(0, 300), size) + path +
                       b" b _ " + direction + b" " + mode + b" " + user + b" ftp 0 * " + (b"c" if completed else b"i"))
            if direction == b"d":
                continue
            caller = rules.ftp_caller(user, mode)
            key = rules.key_of_ftp_name(path)
            self.counts.transfer(rules.FTP, when, caller, key, direction == b"i", size, completed)
            if completed:
                self.xferlog_list.write(rules.xfer_list_line(direction == b"i", caller, when, key) + b"\r\n")
        return out

    # -- writing and rotating -----------------------------------------------------------------

    def append(self, name, lines):
        if not lines:
            return
        data = b"".join(line + b"\r\n" if name == CALLERS_LOG else line + b"\n" for line in lines)
        with open(os.path.join(self.board, name), "ab") as f:
            f.write(data)
        (self.callers_all if name == CALLERS_LOG else self.xferlog_all).write(data)

    def write_logrotate_config(self):
        self.config = os.path.join(self.out, "logrotate.conf")
        self.state = os.path.join(self.out, "logrotate.state")
        body = "".join("    %s\n" % d for d in ["rotate 6", "ifempty"] + STYLES[self.args.style])
        logs = " ".join('"%s"' % os.path.join(self.board, n) for n in (CALLERS_LOG, XFERLOG))
        with open(self.config, "w") as f:
            f.write("%s {\n%s}\n" % (logs, body))
        os.chmod(self.config, 0o644)
        if os.path.exists(self.state):
            os.remove(self.state)

    def rotate(self):
        if self.args.style == "dateext":
            # Names carry the second: wait for one after the end of the last rotation, with a
            # margin for the coarse clock that time() reads in logrotate.
            while time.time() < self.last_dateext + 1.05:
                time.sleep(0.02)
        if self.args.style != "missingok":
            # Without missingok a rotation of an absent log is an error: the writer has made it.
            for name in (CALLERS_LOG, XFERLOG):
                open(os.path.join(self.board, name), "ab").close()
        r = subprocess.run([self.logrotate, "-s", self.state, "-f", self.config], capture_output=True)
        if r.returncode != 0:
            sys.exit("simulate: logrotate failed: " + r.stderr.decode(errors="replace"))
        self.last_dateext = int(time.time())

    def run_cron(self):
        bin_dir = os.path.join(self.out, "bin")
        env = {"PATH": bin_dir + ":/usr/local/bin:/usr/bin:/bin", "HOME": self.board, "SHELL": "/bin/sh",
               "LOGNAME": "root", "USER": "root"}
        r = subprocess.run(["sh", "-c", self.args.cron], cwd=self.board, env=env, capture_output=True)
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")

    @staticmethod
    def split(lines, parts, rng):
        """`lines` cut into `parts` runs at points drawn at random (some may be empty)."""
        cuts = sorted(rng.randint(0, len(lines)) for _ in range(parts - 1))
        out, at = [], 0
        for c in cuts + [len(lines)]:
            out.append(lines[at:c])
            at = c
        return out

    def night(self, n):
        start = datetime.datetime.combine(self.args.start + datetime.timedelta(days=n), datetime.time(4, 30))
        bbs, ftp = self.bbs_lines(start), self.ftp_lines(start)
        pattern = self.args.rotations
        rotations = 0 if n == 0 else pattern[(n - 1) % len(pattern)]
        bbs_parts = self.split(bbs, rotations + 1, self.rng)
        ftp_parts = self.split(ftp, rotations + 1, self.rng)
        # On every third night of the missingok style, nothing is written after the last
        # rotation: both logs are absent when the night runs.
        absent = self.args.style == "missingok" and rotations > 0 and n % 3 == 2
        if absent:
            bbs_parts[-2] += bbs_parts[-1]
            ftp_parts[-2] += ftp_parts[-1]
            bbs_parts[-1], ftp_parts[-1] = [], []
        for k in range(rotations + 1):
            if k > 0:
                self.rotate()
            self.append(CALLERS_LOG, bbs_parts[k])
            self.append(XFERLOG, ftp_parts[k])
        status, stdout, stderr = self.run_cron()
        return {"night": n + 1, "day": start.date().isoformat(), "rotations_before": rotations,
                "logs_absent": absent, "callers_lines": len(bbs), "xferlog_lines": len(ftp),
                "exit": status, "stdout": stdout, "stderr": stderr}

    def finish(self, nights):
        for f in (self.callers_all, self.xferlog_all, self.xferlog_list):
            f.close()
        with open(os.path.join(self.oracle, "counts.json"), "w") as f:
            json.dump(self.counts.as_json(), f, indent=1, sort_keys=True)
        with open(os.path.join(self.out, "nights.json"), "w") as f:
            json.dump({"style": self.args.style, "seed": self.args.seed, "cron": self.args.cron, "nights": nights},
                      f, indent=1)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Generate a board, rotate its logs, run the nightly command.")
    p.add_argument("--out", required=True, help="output directory (board/, oracle/, nights.json)")
    p.add_argument("--nights", type=int, default=60)
    p.add_argument("--style", choices=sorted(STYLES), default="create", help="logrotate style")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--korva", help="the korva binary (default: korva on PATH)")
    p.add_argument("--cron", default=DEFAULT_CRON, help="the cron line's command, run in the board")
    p.add_argument("--start", type=datetime.date.fromisoformat, default=datetime.date(2026, 11, 1),
                   help="the first day (YYYY-MM-DD)")
    p.add_argument("--calls", type=int, default=30, help="BBS calls a day, on average")
    p.add_argument("--ftp", type=int, default=40, help="xferlog lines a day, on average")
    p.add_argument("--rotations", type=lambda v: [int(x) for x in v.split(",")], default=ROTATIONS,
                   help="rotations between two nights, cycled (default %s)" % ",".join(map(str, ROTATIONS)))
    p.add_argument("--no-commas", action="store_true",
                   help="no comma in FTP names and users (a comma there is a fault of its own)")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    korva = args.korva or shutil.which("korva")
    if korva is None:
        sys.exit("simulate: no korva binary: give --korva PATH or put korva on PATH")
    board = Board(args)
    bin_dir = os.path.join(board.out, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    link = os.path.join(bin_dir, "korva")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.abspath(korva), link)
    nights = [board.night(n) for n in range(args.nights)]
    board.finish(nights)
    failed = sum(1 for night in nights if night["exit"] != 0)
    print("simulate: %d nights of style %s in %s; %d ended with a non-zero status" %
          (args.nights, args.style, board.out, failed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
