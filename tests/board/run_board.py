#!/usr/bin/env python3
"""One generated board, made and checked: simulate.py with the options it takes, then check.py.

    run_board.py --out DIR --logconv PATH --bulletin PATH [simulate.py's options ...]

The figures of the check are written to DIR/figures.json; the exit status is check.py's.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check  # noqa: E402
import simulate  # noqa: E402


def main():
    p = argparse.ArgumentParser(add_help=False)
    p.add_argument("--logconv", required=True)
    p.add_argument("--bulletin", required=True)
    p.add_argument("--out", required=True)
    ours, rest = p.parse_known_args()
    simulate.main(["--out", ours.out] + rest)
    return check.main([ours.out, "--logconv", ours.logconv, "--bulletin", ours.bulletin,
                       "--report", os.path.join(ours.out, "figures.json")])


if __name__ == "__main__":
    sys.exit(main())
