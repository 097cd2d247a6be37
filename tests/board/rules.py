"""What counts, and under which name, on a generated board.

Every count the oracle holds is made here, from the transfers and calls the generator made up
(never from the lines it wrote, nor from anything korva wrote).  The rules are the ones the
board's readers keep; where one is a choice, the comment says so, so that a change of rule is a
change of one function here.

Names, callers and user fields are bytes.  In the oracle's JSON they are written as text with one
character per byte (latin-1), so that any byte survives the round trip.
"""

# Characters of a file name the master file and the download list keep: a file is known by them.
NAME_WIDTH = 12
# Characters of a caller's name a call keeps (with the blank that ends it).
CALLER_WIDTH = 25
# The caller all anonymous FTP logins (access mode "a") count as; the password field they give
# (usually an e-mail address) is never a caller.
ANONYMOUS = b"anonymous"
BBS = "bbs"
FTP = "ftp"


def text(b):
    """Bytes as the JSON's text: one character per byte."""
    return b.decode("latin-1")


def list_field(b):
    """An FTP name or user as the download list can carry it: a comma would shift every later
    field for the reader, and a control byte (a byte 26 ends the list) would cut it, so each of
    them becomes "_"."""
    return bytes(0x5F if (c == 0x2C or c < 32) else c for c in b)


def key_of_bbs_name(name):
    """The key of a callers-log transfer: the file name up to its first blank, cut to 12."""
    return name.split(b" ", 1)[0][:NAME_WIDTH]


def key_of_ftp_name(path):
    """The key of an xferlog transfer: the name behind the path's last "/", made fit for the
    list, cut to 12."""
    return list_field(path.rsplit(b"/", 1)[-1])[:NAME_WIDTH]


def bbs_caller(name_column):
    """A caller as a date line names it: from the name column up to and including the second
    blank, cut to 25 characters, then trimmed."""
    out = bytearray()
    blanks = 0
    for c in name_column:
        out.append(c)
        if c == 0x20:
            blanks += 1
            if blanks == 2:
                break
    return bytes(out[:CALLER_WIDTH]).strip(b" ")


def ftp_caller(user, access_mode):
    """A caller as an xferlog line names it: the user field, made fit for the list; anonymous
    logins are one caller."""
    return ANONYMOUS if access_mode == b"a" else list_field(user)


class Counts:
    """The independent counts of a board: per file and day, per caller and day, per day and
    source, per hour of the day.

    What counts (choices marked as such):
    - a call is a date line of the callers log; the xferlog has no calls;
    - a transfer is completed or aborted (the callers log's "Aborted", the xferlog's status "i");
      a deleted file (xferlog direction "d") is no transfer and counts nowhere;
    - a completed transfer counts for its file (download or upload) and its caller; an aborted
      one counts only as aborted in its day and source;
    - bytes are those of completed transfers only (choice: an aborted transfer's partial bytes
      are not traffic the sysop would count);
    - a callers-log transfer belongs to its call's day and hour (the date line's), an xferlog
      transfer to its own time;
    - the distinct callers of a day and source are those with a call or any transfer that day.
    """

    def __init__(self):
        self.files = {}    # key -> day -> [downloads, uploads]
        self.callers = {}  # caller -> day -> [downloads, uploads, bytes_down, bytes_up, calls]
        self.days = {}     # day -> source -> [transfers, aborted, bytes, calls, set(callers)]
        self.hours = [[0, 0] for _ in range(24)]  # hour -> [calls, transfers]

    def _day(self, day, source):
        return self.days.setdefault(day, {}).setdefault(source, [0, 0, 0, 0, set()])

    def _caller(self, caller, day):
        return self.callers.setdefault(caller, {}).setdefault(day, [0, 0, 0, 0, 0])

    def call(self, when, caller):
        day = when.date().isoformat()
        d = self._day(day, BBS)
        d[3] += 1
        d[4].add(caller)
        self._caller(caller, day)[4] += 1
        self.hours[when.hour][0] += 1

    def transfer(self, source, when, caller, key, upload, size, completed):
        day = when.date().isoformat()
        d = self._day(day, source)
        d[4].add(caller)
        if not completed:
            d[1] += 1
            return
        d[0] += 1
        d[2] += size
        f = self.files.setdefault(key, {}).setdefault(day, [0, 0])
        f[1 if upload else 0] += 1
        c = self._caller(caller, day)
        c[1 if upload else 0] += 1
        c[3 if upload else 2] += size
        self.hours[when.hour][1] += 1

    def as_json(self):
        return {
            "files": {text(k): {day: {"downloads": v[0], "uploads": v[1]} for day, v in sorted(days.items())}
                      for k, days in sorted(self.files.items())},
            "callers": {text(k): {day: dict(zip(("downloads", "uploads", "bytes_down", "bytes_up", "calls"), v))
                                  for day, v in sorted(days.items())}
                        for k, days in sorted(self.callers.items())},
            "days": {day: {source: {"transfers": v[0], "aborted": v[1], "bytes": v[2], "calls": v[3],
                                    "callers": len(v[4])}
                           for source, v in sorted(sources.items())}
                     for day, sources in sorted(self.days.items())},
            "hours": {str(h): {"calls": v[0], "transfers": v[1]} for h, v in enumerate(self.hours)},
        }


def xfer_list_line(upload, caller, when, key):
    """The download-list line of a completed xferlog transfer, as korva writes it: kind, the
    caller cut to 24 characters and a blank, MM-DD-YYYY, HH:MM, the 12-character key, the
    constant tail, blank-filled or cut to 64 characters."""
    line = b"(U)," if upload else b"(D),"
    line += caller[:CALLER_WIDTH - 1] + b" ,"
    line += when.strftime("%m-%d-%Y,%H:%M,").encode()
    line += key + b",y, 0 , 227"
    return line[:64].ljust(64, b" ")

