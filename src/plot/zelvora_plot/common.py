"""What the modules share: the exit statuses and the one failure they raise, the figure's
size, fonts and palette, the tables' column names, the texts shown of names, and matplotlib,
imported only once a figure is to be drawn.
"""

import math
import re
import sys



PROGRAM = "zelvora-plot"

EXIT_TABLE_UNREADABLE = 1
EXIT_TABLE_MALFORMED = 2
EXIT_FIGURE_UNWRITABLE = 3
EXIT_NO_MATPLOTLIB = 4
EXIT_USAGE = 5
# Out of memory, or a fault of this script: never a traceback.
EXIT_UNEXPECTED = 6
# Interrupted by a signal: 128 and its number, as a shell reports it (130 for Ctrl-C).
EXIT_SIGNALLED_BASE = 128

FIGURE_TYPES = {".svg": "svg", ".png": "png", ".pdf": "pdf"}
DEFAULT_LABEL_TOP = 10
DEFAULT_DPI = 300
# 1200 dpi, twice what a print needs, is already an 8503 x 6141-pixel PNG drawn in about 3 s
# with half a gigabyte; beyond it the memory and time grow with the square of the resolution.
DPI_LOWEST, DPI_HIGHEST = 50, 1200

# Okabe and Ito's colour-blind-safe palette. Each category also has its own marker shape or line
# style, so the figure still reads when printed in grey.
OKABE_ITO = {
    "black": "#000000", "orange": "#E69F00", "sky_blue": "#56B4E9", "bluish_green": "#009E73",
    "yellow": "#F0E442", "blue": "#0072B2", "vermillion": "#D55E00", "reddish_purple": "#CC79A7",
}

# A full-width journal figure (two columns, 180 mm), which also fills a 16:9 slide's height.
FIGURE_WIDTH_IN = 180 / 25.4
FIGURE_HEIGHT_IN = 130 / 25.4
FONT_SIZE_PT = 8
TITLE_FONT_PT = FONT_SIZE_PT + 2
SUBTITLE_FONT_PT = FONT_SIZE_PT - 0.5
# The title and subtitle span the figure and keep this far from its edges, a little more than
# they need, since an SVG viewer may set them in a slightly wider font than the one measured.
TEXT_MARGIN_PT = 18
# A longer title is cut after its second line, which then ends in an ellipsis.
TITLE_LINES_MAX = 2
ELLIPSIS = "\u2026"

BASE_COLUMNS = ("site", "position", "fst_w", "theta")
# A table with start and end columns and no site column is a windows table: its rows are windows.
WINDOW_COLUMNS = ("start", "end", "n_sites", "fst_w", "theta")
# A table with this column draws a genome scan: the contig of each site.
CONTIG_COLUMN = "chrom"
# A windows table of BED regions names each region here when the BED does.
REGION_NAME_COLUMN = "name"


class Panel:
    """One statistic: its column names in the table and its texts in the figure."""

    def __init__(self, key, name, axis_label):
        self.key = key
        self.name = name
        self.axis_label = axis_label
        self.site_95, self.site_99 = f"{key}_perm_95", f"{key}_perm_99"
        self.experimentwise_95 = f"{key}_experimentwise_95"
        self.experimentwise_99 = f"{key}_experimentwise_99"
        self.permutation_columns = (self.site_95, self.site_99,
                                    self.experimentwise_95, self.experimentwise_99)


PANELS = (Panel("fst_w", "Fst(w)", "Fst(w)"),
          Panel("theta", "theta", "theta (Weir & Cockerham)"))
PERMUTATION_COLUMNS = tuple(c for panel in PANELS for c in panel.permutation_columns)
EXPERIMENTWISE_COLUMNS = tuple(c for c in PERMUTATION_COLUMNS if "_experimentwise_" in c)

# The table's numbers are the shortest decimal text of a double; nothing else (no "nan", no
# "1_000", which Python's float() would take) is a number here.
NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")
WHOLE_NUMBER = re.compile(r"[+-]?\d+")
INFINITIES = (math.inf, -math.inf)


class Failure(Exception):
    """A one-line message for the user and the exit status that goes with it."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


# A message quotes at most this many bytes of a field, as the program's own messages do.
QUOTED_MAX = 24
# A contig's name drawn in the figure is cut after this many characters.
CONTIG_NAME_SHOWN_MAX = 40


def quoted(text):
    """The field as a message quotes it: at most QUOTED_MAX bytes, cut before a UTF-8 letter
    rather than inside it, and "..." where it was cut."""
    raw = text.encode("utf-8", "surrogateescape")
    if len(raw) <= QUOTED_MAX:
        return text
    return raw[:QUOTED_MAX].decode("utf-8", "ignore") + "..."


# Control characters, which no SVG can hold (a NUL makes it no XML at all); a title keeps its
# line breaks.
CONTROLS = re.compile(r"[\x00-\x1f\x7f]")
TITLE_CONTROLS = re.compile(r"[\x00-\x09\x0b-\x1f\x7f]")


def displayed(text, controls=CONTROLS):
    """Text from the command line, a file name or the table as the figure can draw it: bytes
    that are not UTF-8 (kept by Python as lone surrogates, which no SVG or PDF can hold) and
    control characters become U+FFFD."""
    text = text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return controls.sub("\ufffd", text)


def contig_shown(name):
    """A contig's name as the figure draws it: displayable, and cut when long."""
    name = displayed(name)
    return name if len(name) <= CONTIG_NAME_SHOWN_MAX else name[:CONTIG_NAME_SHOWN_MAX] + ELLIPSIS


def plural(count, word):
    return f"{count:,} {word}" + ("" if count == 1 else "s")


# Drawing order: the contigs' bands, then the points, the thresholds above them (always
# visible), the labels on top.
ZORDER_POINTS, ZORDER_THRESHOLDS, ZORDER_LABELS = 3, 3.5, 4
TICK_FONT_PT = FONT_SIZE_PT - 1


def import_matplotlib():
    try:
        import matplotlib
    except ImportError:
        raise Failure(EXIT_NO_MATPLOTLIB,
                      f"matplotlib is missing for {sys.executable} "
                      "(install python3-matplotlib, for example with tools/setup.sh)") from None
    matplotlib.use("Agg")
    matplotlib.rcParams.update({
        "font.size": FONT_SIZE_PT, "axes.titlesize": FONT_SIZE_PT, "axes.labelsize": FONT_SIZE_PT,
        "xtick.labelsize": TICK_FONT_PT, "ytick.labelsize": TICK_FONT_PT,
        "legend.fontsize": FONT_SIZE_PT - 1,
        # Text stays text in SVG and PDF, so that labels can be searched and edited.
        "svg.fonttype": "none", "pdf.fonttype": 42,
        # The same table gives the same SVG bytes.
        "svg.hashsalt": PROGRAM,
    })
    import matplotlib.pyplot as pyplot
    return pyplot


def contig_order(contigs):
    """The contigs' names in the order they first appear."""
    return list(dict.fromkeys(contigs))
