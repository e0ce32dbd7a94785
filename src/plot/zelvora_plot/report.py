"""The run's report beside a table: the data set's name for the title and the run's number of
shuffles for the floor of its p-values.
"""

import os
import re

from .common import EXIT_TABLE_UNREADABLE, Failure


# A report begins with its title line, an empty line, a rule of dashes and the populations' list.
REPORT_HEAD_BYTES = 4096
REPORT_RULE = "-" * 60
REPORT_POPULATIONS = "The following populations"
SHUFFLES_LINE = b"\npermutations completed: "
# The report beside a table is written by the same run, within moments of it: only reports
# modified this close to the table are taken, and the closest of them.
REPORT_BESIDE_SECONDS = 600
# A folder of more entries than this is not searched for the report beside a table.
REPORT_BESIDE_ENTRIES_MAX = 2000


class RunReport:
    """What the figure takes from the run's report: its title line and its shuffles, if any."""

    def __init__(self, path, title, shuffles, sites):
        self.path = path
        self.title = title
        self.shuffles = shuffles
        self.sites = sites      # the segregating sites it counts, or None


def read_report(path, required):
    """The report at path, or None when it is none (or, when required, a Failure)."""
    def refused(reason):
        if required:
            raise Failure(EXIT_TABLE_UNREADABLE, f"cannot use the report {path}: {reason}")
        return None
    try:
        with open(path, "rb") as stream:
            head = stream.read(REPORT_HEAD_BYTES)
            lines = head.decode("utf-8", "surrogateescape").split("\n")
            if (len(lines) < 5 or lines[1].strip() or not lines[2].startswith(REPORT_RULE)
                    or REPORT_POPULATIONS not in lines[3]):
                return refused("not a report of zelvora run")
            sites = re.search(r"Number of Segregating sites found: (\d{1,15})\b",
                              head.decode("ascii", "replace"))
            return RunReport(path, lines[0].rstrip("\r").strip(), report_shuffles(stream),
                             int(sites.group(1)) if sites else None)
    except OSError as error:
        return refused(error.strerror)


def report_shuffles(stream):
    """The shuffles the report says were completed, found from its end: the line stands after
    every site's lines, before the thresholds' table."""
    import mmap
    try:
        view = mmap.mmap(stream.fileno(), 0, access=mmap.ACCESS_READ)
    except (OSError, ValueError):
        return None
    with view:
        at = view.rfind(SHUFFLES_LINE)
        if at < 0:
            return None
        start = at + len(SHUFFLES_LINE)
        digits = view[start:start + 24].split(b"\n")[0].strip()
    return int(digits) if digits.isdigit() and len(digits) <= 15 else None


def report_beside(table_path, sites):
    """The report the run that wrote the table wrote beside it: among the reports in the table's
    folder, the one modified closest in time to the table, if within REPORT_BESIDE_SECONDS, and
    counting as many sites as a sites table has rows (sites None: not a sites table)."""
    folder = os.path.dirname(table_path) or "."
    try:
        table_time = os.stat(table_path).st_mtime
        with os.scandir(folder) as entries:
            found = []
            for count, entry in enumerate(entries):
                if count >= REPORT_BESIDE_ENTRIES_MAX:
                    return None
                found.append(entry)
    except OSError:
        return None
    candidates = []
    for entry in found:
        try:
            if not entry.is_file() or os.path.samefile(entry.path, table_path):
                continue
            apart = abs(entry.stat().st_mtime - table_time)
        except OSError:
            continue
        if apart <= REPORT_BESIDE_SECONDS:
            candidates.append((apart, entry.name, entry.path))
    for _, _, path in sorted(candidates):
        report = read_report(path, required=False)
        if report is not None and (sites is None or report.sites in (None, sites)):
            return report
    return None
