"""The command line of zelvora-plot: its options, which figure a table gets, and one line on
stderr with an exit status for every failure.
"""

import argparse
import logging
import os
import re
import signal
import sys
import warnings

from .common import (CONTIG_COLUMN, DEFAULT_DPI, DEFAULT_LABEL_TOP, DPI_HIGHEST, DPI_LOWEST,
    EXIT_SIGNALLED_BASE, EXIT_UNEXPECTED, EXIT_USAGE, FIGURE_TYPES, NUMBER, PROGRAM, TITLE_CONTROLS,
    WHOLE_NUMBER, Failure, displayed, import_matplotlib, quoted)
from .tables import PAIRS_ABOVE, OutliersTable, PairsTable, read_ibd_table, read_sites_table
from .report import read_report, report_beside
from .scan import draw_figure
from .pairs import draw_pairs, p_floor, reordered_pairs
from .ibd import draw_ibd
from .outliers import DEFAULT_OUTLIER_TRIM, draw_outliers
from .figure_file import write_figure
from .version import VERSION


def outlier_trim(text):
    match = re.fullmatch(r"([0-9.]+):([0-9.]+)", text)
    low, high = (float(match.group(1)), float(match.group(2))) if match and NUMBER.fullmatch(match.group(1)) \
        and NUMBER.fullmatch(match.group(2)) else (-1.0, -1.0)
    if not (0 <= low < 1 and 0 <= high < 1 and low + high < 1):
        raise argparse.ArgumentTypeError(f'"{quoted(text)}" is not L:R, two shares in [0, 1) whose sum is below 1')
    return low, high


def say(message):
    """One line on stderr, a file name in it byte for byte as it was given."""
    sys.stderr.flush()
    sys.stderr.buffer.write(message.encode("utf-8", "surrogateescape") + b"\n")
    sys.stderr.buffer.flush()


class Parser(argparse.ArgumentParser):
    def error(self, message):
        say(f"{PROGRAM}: {message}")
        sys.stderr.write(self.format_usage())
        sys.exit(EXIT_USAGE)


def bounded_whole_number(text, low, high):
    """The whole number text gives when it lies from low to high, else None; digits are counted
    first, since Python refuses to convert more than 4,300 of them."""
    if not WHOLE_NUMBER.fullmatch(text) or len(text.lstrip("+-").lstrip("0")) > 12:
        return None
    value = int(text)
    return value if low <= value <= high else None


def non_negative(text):
    value = bounded_whole_number(text, 0, 10 ** 12)
    if value is None:
        raise argparse.ArgumentTypeError(f'"{quoted(text)}" is not a whole number of 0 or more')
    return value


def resolution(text):
    value = bounded_whole_number(text, DPI_LOWEST, DPI_HIGHEST)
    if value is None:
        raise argparse.ArgumentTypeError(
            f'"{quoted(text)}" is not a whole number from {DPI_LOWEST} to {DPI_HIGHEST}')
    return value


STATISTICS = {"fst_w": ("fst_w",), "theta": ("theta",), "both": ("fst_w", "theta")}


def parse_arguments(argv):
    parser = Parser(prog=PROGRAM, description="Draws the sites table of zelvora run --sites-table "
                    "as a figure: Fst(w) and theta per site against the permutation thresholds; "
                    f"a table with a {CONTIG_COLUMN} column as a genome scan; a windows table "
                    "(--windows-table) as a scan of windows; a pairs table (--pairs-table) as a "
                    "heatmap; an outliers table (--outliers-table) as the fit's histograms and a "
                    "scan of Fst_u.",
                    epilog="Exit statuses: 0 figure written, 1 table unreadable, 2 not a sites "
                    "table, 3 figure not written, 4 matplotlib missing, 5 usage error, "
                    "6 out of memory or an internal fault, 130 interrupted (Ctrl-C), "
                    "143 terminated.")
    parser.add_argument("table", metavar="SITES_TABLE", help="tab-separated sites table, plain or gzip-compressed "
                        "(or a windows, pairs or outliers table of zelvora run)")
    parser.add_argument("-o", "--output", metavar="FIGURE", required=True,
                        help="the figure to write; its type comes from the extension: "
                        ".svg, .png or .pdf")
    parser.add_argument("--title", help="the figure's title (default: the title line of the "
                        "run's report, else the table's file name)")
    parser.add_argument("--report", metavar="REPORT", help="the report of the run that wrote the "
                        "table, for its title and its number of shuffles (default: the report "
                        "beside the table, written by the same run, if there is one)")
    parser.add_argument("--statistic", choices=tuple(STATISTICS), default="both",
                        help="the panels drawn: Fst(w), theta or both (default both)")
    parser.add_argument("--label-top", metavar="N", type=non_negative, default=DEFAULT_LABEL_TOP,
                        help="label at most N sites per panel above the experimentwise 95%% "
                        f"threshold, the highest first (default {DEFAULT_LABEL_TOP}; 0: none)")
    parser.add_argument("--above", choices=tuple(PAIRS_ABOVE), default="q",
                        help="a pairs table's heatmap: the values above the diagonal, each pair's "
                        "permutation p or its q-value (default q)")
    parser.add_argument("--order", metavar="NAMES",
                        help="a pairs table's heatmap: the populations in this order, every one "
                        "once, separated by commas (default: the table's)")
    parser.add_argument("--ibd", action="store_true",
                        help="a pairs table of zelvora run --distances: draw each pair's "
                        "theta/(1-theta) against its distance, with the least-squares line")
    parser.add_argument("--ibd-log", action="store_true",
                        help="the same against the log of the distance")
    parser.add_argument("--outlier-trim", metavar="L:R", type=outlier_trim, default=DEFAULT_OUTLIER_TRIM,
                        help="an outliers table: the trim of the run (zelvora run --outlier-trim), "
                        "for the trim points marked (default 0.05:0.05)")
    parser.add_argument("--dpi", metavar="N", type=resolution, default=DEFAULT_DPI,
                        help=f"resolution of a PNG figure, {DPI_LOWEST} to {DPI_HIGHEST} "
                        f"(default {DEFAULT_DPI})")
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {VERSION}")
    arguments = parser.parse_args(argv)
    extension = os.path.splitext(arguments.output)[1].lower()
    if extension not in FIGURE_TYPES:
        parser.error(f"cannot write {arguments.output}: the figure type comes from the "
                     "extension, one of .svg, .png, .pdf")
    arguments.figure_type = FIGURE_TYPES[extension]
    arguments.panels = STATISTICS[arguments.statistic]
    return arguments


class Terminated(BaseException):
    """A signal that ends the run, raised where the script is, so that it cleans up as for
    Ctrl-C."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def terminate(number, _frame):
    raise Terminated(number)


def run(argv):
    arguments = parse_arguments(argv)
    if arguments.ibd or arguments.ibd_log:
        ibd = read_ibd_table(arguments.table, arguments.ibd_log)
        pyplot = import_matplotlib()
        title = displayed(arguments.title if arguments.title is not None else ibd.name, TITLE_CONTROLS)
        write_figure(draw_ibd(pyplot, ibd, title), arguments.output, arguments.figure_type, arguments.dpi)
        return 0
    table = read_sites_table(arguments.table)
    if arguments.order is not None and isinstance(table, PairsTable):
        table = reordered_pairs(table, arguments.order)
    pyplot = import_matplotlib()
    if isinstance(table, OutliersTable):
        # The fit is read from the table itself; the report (given, or beside the table) only
        # names the data set in the title, as for the other tables.
        title = arguments.title
        if title is None:
            report = (read_report(arguments.report, required=True) if arguments.report is not None
                      else report_beside(arguments.table, len(table.position)))
            title = report.title if report is not None and report.title else table.name
        title = displayed(title, TITLE_CONTROLS)
        figure = draw_outliers(pyplot, table, title, arguments.label_top, arguments.outlier_trim)
        write_figure(figure, arguments.output, arguments.figure_type, arguments.dpi)
        return 0
    pairs = isinstance(table, PairsTable)
    if arguments.report is not None:
        report = read_report(arguments.report, required=True)
    elif arguments.title is None or pairs:
        sites = len(table.sites) if not pairs and table.bounds is None else None
        report = report_beside(arguments.table, sites)
    else:
        report = None
    title = (arguments.title if arguments.title is not None else
             report.title if report is not None and report.title else table.name)
    title = displayed(title, TITLE_CONTROLS)
    if pairs:
        floor = p_floor(report, table.p.values())
        figure = draw_pairs(pyplot, table, title, arguments.above, floor)
    else:
        figure, _ = draw_figure(pyplot, table, title, arguments.label_top, arguments.panels)
    write_figure(figure, arguments.output, arguments.figure_type, arguments.dpi)
    return 0


def main(argv=None):
    # The figure is the output; a warning of matplotlib or numpy about it tells the user nothing.
    warnings.simplefilter("ignore")
    logging.getLogger("matplotlib").setLevel(logging.CRITICAL + 1)
    signal.signal(signal.SIGTERM, terminate)
    try:
        return run(sys.argv[1:] if argv is None else argv)
    except Failure as failure:
        say(f"{PROGRAM}: {failure}")
        return failure.status
    except KeyboardInterrupt:
        say(f"{PROGRAM}: interrupted, no figure written")
        return EXIT_SIGNALLED_BASE + signal.SIGINT
    except Terminated as stop:
        say(f"{PROGRAM}: terminated, no figure written")
        return EXIT_SIGNALLED_BASE + stop.number
    except MemoryError:
        say(f"{PROGRAM}: out of memory, no figure written")
        return EXIT_UNEXPECTED
    except Exception as error:  # noqa: BLE001 - a fault of this script still gets one line
        say(f"{PROGRAM}: internal error ({type(error).__name__}: {quoted(str(error))}), "
            "no figure written; please report it")
        return EXIT_UNEXPECTED
