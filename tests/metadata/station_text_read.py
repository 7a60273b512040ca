#!/usr/bin/env python3
"""Reads a station service text answer the way ObsPy's station text reader
does, and fails where it would fail.

ObsPy (obspy/io/stationtxt/core.py) compares the header line with the
columns it knows (case and spaces aside, "instrument" standing for
"sensordescription") and then converts every field of every line with a
fixed type per column, outside any try: float() for latitude, longitude
and elevation, so that an empty one fails the whole document; None for an
empty depth, azimuth, dip, scale, frequency or sample rate; a time for the
start and an empty end allowed. This does the same with Python's own
float() and a strict time parser.

Usage: station_text_read.py FILE LEVEL
Prints "LEVEL: N lines" and exits 0, or names the first field that fails
and exits 1.
"""
import re
import sys


def float_or_none(value):
    if not value:
        return None
    return float(value)


TIME = re.compile(r"^(\d{4})-(\d\d)-(\d\d)(T(\d\d):(\d\d):(\d\d)(\.\d{1,6})?)?Z?$")


def time(value):
    if not TIME.match(value):
        raise ValueError("not a time: %r" % value)
    return value


def time_or_none(value):
    if not value:
        return None
    return time(value)


NETWORK = (("network", str), ("description", str), ("starttime", time), ("endtime", time_or_none),
           ("totalstations", int))
STATION = (("network", str), ("station", str), ("latitude", float), ("longitude", float),
           ("elevation", float), ("sitename", str), ("starttime", time), ("endtime", time_or_none))
CHANNEL = (("network", str), ("station", str), ("location", str), ("channel", str),
           ("latitude", float), ("longitude", float), ("elevation", float), ("depth", float_or_none),
           ("azimuth", float_or_none), ("dip", float_or_none), ("sensordescription", str),
           ("scale", float_or_none), ("scalefreq", float_or_none), ("scaleunits", str),
           ("samplerate", float_or_none), ("starttime", time), ("endtime", time_or_none))
LEVELS = {"network": NETWORK, "station": STATION, "channel": CHANNEL}


def main():
    path, level = sys.argv[1], sys.argv[2]
    columns = LEVELS[level]
    with open(path, encoding="utf-8") as text:
        lines = [line.rstrip("\n") for line in text if line.strip()]
    if not lines:
        print("%s: empty document" % path)
        return 1
    header = [field.strip().lower() for field in lines[0].lstrip("#").split("|")]
    header = ["sensordescription" if field == "instrument" else field for field in header]
    if header != [name for name, _ in columns]:
        print("%s: unknown type of header: %s" % (path, lines[0]))
        return 1
    for number, line in enumerate(lines[1:], start=2):
        fields = [field.strip() for field in line.split("|")]
        if len(fields) != len(columns):
            print("%s:%d: %d fields, the header names %d" % (path, number, len(fields), len(columns)))
            return 1
        for (name, convert), value in zip(columns, fields):
            try:
                convert(value)
            except (ValueError, TypeError) as error:
                print("%s:%d: %s: %r fails as ObsPy reads it: %s" % (path, number, name, value, error))
                return 1
    print("%s: %d lines" % (level, len(lines) - 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
