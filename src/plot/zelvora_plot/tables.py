"""Reading the tables of zelvora run: sites, windows, pairs (with their distances) and outliers,
plain or gzip-compressed, each field checked, every refusal one line naming the file and line.
"""

import math
import os
import re

from .common import (BASE_COLUMNS, CONTIG_COLUMN, EXIT_TABLE_MALFORMED, EXIT_TABLE_UNREADABLE,
    EXPERIMENTWISE_COLUMNS, INFINITIES, NUMBER, PERMUTATION_COLUMNS, REGION_NAME_COLUMN,
    WHOLE_NUMBER, WINDOW_COLUMNS, Failure, displayed, quoted)


# A sites table's line is a few hundred bytes; a line of a mebibyte is no sites table (an endless
# stream without line ends, /dev/zero), and is refused before it fills the memory.
LINE_BYTES_MAX = 1 << 20
# Positions and site numbers are drawn as doubles, exact up to 2^53.
WHOLE_NUMBER_MAX = 2 ** 53 - 1


class SitesTable:
    """The columns the figure needs, one list entry per site in table order; None is NA.
    contigs is None for a table without a chrom column, else each site's contig name."""

    def __init__(self, name, sites, positions, values, has_permutation, contigs=None, bounds=None,
                 names=None):
        self.name = name
        self.sites = sites
        self.positions = positions
        self.values = values            # column name -> list of float or None
        self.has_permutation = has_permutation
        self.contigs = contigs
        # A windows table: each row's (start, end), its position the window's centre.
        self.bounds = bounds
        # Windows of a BED file's regions: each row's name, if the BED gave names.
        self.names = names
        self.unit = "site" if bounds is None else "window"


GZIP_MAGIC = b"\x1f\x8b"


def open_table(path):
    """The table as a stream of its bytes: a gzip-compressed table (a .gz table of zelvora run,
    whose BGZF blocks are gzip members) is known by its first two bytes, whatever its name."""
    import gzip
    try:
        stream = open(path, "rb")
        if stream.peek(2)[:2] == GZIP_MAGIC:
            return gzip.GzipFile(fileobj=stream, mode="rb")
        return stream
    except OSError as error:
        raise Failure(EXIT_TABLE_UNREADABLE, f"cannot read {path}: {error.strerror}") from None


def read_sites_table(path):
    stream = open_table(path)
    with stream:
        reader = TableReader(path, stream)
        header = None
        for line, row in reader.rows():
            if header is None:
                # A compressed table's header may be a tabix comment line.
                if row and row[0].startswith("#"):
                    row[0] = row[0][1:]
                header = (PairsHeader if is_pairs_header(row) else
                          OutliersHeader if is_outliers_header(row) else TableHeader)(path, line, row)
                continue
            header.add(line, row)
    if header is None:
        raise Failure(EXIT_TABLE_MALFORMED, f"{path}: empty, not a sites table")
    return header.table()


def zlib_error():
    import zlib
    return zlib.error


class TableReader:
    """The table's non-empty lines as lists of fields, read one line at a time so that memory
    holds the figure's columns only."""

    def __init__(self, path, stream):
        self.path = path
        self.stream = stream

    def rows(self):
        number = 0
        while True:
            try:
                raw = self.stream.readline(LINE_BYTES_MAX + 2)
            except (EOFError, zlib_error()) as error:
                raise Failure(EXIT_TABLE_UNREADABLE, f"cannot read {self.path}: a damaged or cut "
                              f"gzip stream ({quoted(str(error))})") from None
            except OSError as error:
                raise Failure(EXIT_TABLE_UNREADABLE, f"cannot read {self.path}: "
                              f"{error.strerror or quoted(str(error))}") from None
            if not raw:
                return
            number += 1
            content = raw[:-1] if raw.endswith(b"\n") else raw
            if content.endswith(b"\r"):
                content = content[:-1]
            if len(content) > LINE_BYTES_MAX:
                raise Failure(EXIT_TABLE_MALFORMED,
                              f"{self.path} line {number}: longer than {LINE_BYTES_MAX:,} bytes, "
                              "not a sites table")
            try:
                text = content.decode("utf-8-sig" if number == 1 else "utf-8")
            except UnicodeDecodeError:
                raise Failure(EXIT_TABLE_MALFORMED,
                              f"{self.path}: not a UTF-8 text file") from None
            if text:
                yield number, text.split("\t")


class TableHeader:
    """The header's columns, and the figure's columns filled row by row."""

    def __init__(self, path, line, header):
        self.path = path
        if len(set(header)) != len(header):
            raise Failure(EXIT_TABLE_MALFORMED, f"{path} line {line}: a column name appears twice")
        self.windows = "site" not in header and "start" in header and "end" in header
        missing = [c for c in (WINDOW_COLUMNS if self.windows else BASE_COLUMNS) if c not in header]
        if missing:
            raise Failure(EXIT_TABLE_MALFORMED,
                          f"{path} line {line}: no column {', '.join(missing)}; "
                          "expected a sites table of zelvora run --sites-table, a windows table of "
                          "--windows-table, a pairs table of --pairs-table or an outliers table of "
                          "--outliers-table")
        present = [c for c in PERMUTATION_COLUMNS if c in header]
        if present and len(present) != len(PERMUTATION_COLUMNS):
            absent = [c for c in PERMUTATION_COLUMNS if c not in header]
            raise Failure(EXIT_TABLE_MALFORMED,
                          f"{path} line {line}: has {present[0]} but no {', '.join(absent)}")
        self.has_permutation = bool(present)
        self.width = len(header)
        index = {name: i for i, name in enumerate(header)}
        if self.windows:
            self.start_index, self.end_index = index["start"], index["end"]
        else:
            self.site_index, self.position_index = index["site"], index["position"]
        self.contig_index = index.get(CONTIG_COLUMN)
        self.name_index = index.get(REGION_NAME_COLUMN) if self.windows else None
        self.names = None if self.name_index is None else []
        value_columns = ["fst_w", "theta"] + (list(PERMUTATION_COLUMNS) if self.has_permutation else [])
        self.value_indexes = [(c, index[c]) for c in value_columns]
        value = f"(?:NA|{NUMBER.pattern})"
        self.values_pattern = re.compile(value + f"(?:\t{value})" + "{" + str(len(value_columns) - 1) + "}")
        self.sites, self.positions = [], []
        self.bounds = [] if self.windows else None
        self.contigs = None if self.contig_index is None else []
        self.contig_names = {}
        self.values = {c: [] for c in value_columns}

    def add(self, line, row):
        path = self.path
        if len(row) != self.width:
            raise Failure(EXIT_TABLE_MALFORMED,
                          f"{path} line {line}: {len(row)} fields, the header has {self.width}")
        if self.windows:
            start = whole_number(path, line, "start", row[self.start_index])
            end = whole_number(path, line, "end", row[self.end_index])
            self.sites.append(len(self.sites) + 1)
            self.positions.append((start + end) / 2)
            self.bounds.append((start, end))
            if self.names is not None:
                self.names.append(row[self.name_index])
        else:
            self.sites.append(whole_number(path, line, "site", row[self.site_index]))
            self.positions.append(whole_number(path, line, "position", row[self.position_index]))
        if self.contigs is not None:
            contig = row[self.contig_index]
            if not contig:
                raise Failure(EXIT_TABLE_MALFORMED, f"{path} line {line}: column {CONTIG_COLUMN} is empty")
            # One copy of each name, however many sites it has.
            self.contigs.append(self.contig_names.setdefault(contig, contig))
        texts = [row[i] for _, i in self.value_indexes]
        # One match for the row's values, as a million rows need; the value at fault, if any,
        # is then found for its message.
        if not self.values_pattern.fullmatch("\t".join(texts)):
            for (column, _), text in zip(self.value_indexes, texts):
                number_or_na(path, line, column, text)
        for (column, _), text in zip(self.value_indexes, texts):
            value = None if text == "NA" else float(text)
            if value in INFINITIES:
                number_or_na(path, line, column, text)
            self.values[column].append(value)

    def table(self):
        for column in EXPERIMENTWISE_COLUMNS if self.has_permutation else ():
            # A row may say NA where its site has no defined statistic; the others agree.
            if len({repr(v) for v in self.values[column] if v is not None}) > 1:
                raise Failure(EXIT_TABLE_MALFORMED,
                              f"{self.path}: column {column} differs between rows; "
                              "the experimentwise thresholds are the same on every row")
        return SitesTable(displayed(os.path.basename(self.path)), self.sites, self.positions,
                          self.values, self.has_permutation, self.contigs, self.bounds, self.names)


def whole_number(path, line, column, text):
    if not WHOLE_NUMBER.fullmatch(text):
        raise Failure(EXIT_TABLE_MALFORMED,
                      f'{path} line {line}: column {column}: "{quoted(text)}" is not a whole number')
    # Digits are counted first: Python refuses to convert more than 4,300 of them.
    if len(text.lstrip("+-").lstrip("0")) > 16 or abs(int(text)) > WHOLE_NUMBER_MAX:
        raise Failure(EXIT_TABLE_MALFORMED,
                      f'{path} line {line}: column {column}: "{quoted(text)}" is out of range '
                      f"(at most {WHOLE_NUMBER_MAX:,} either side of 0)")
    return int(text)


def number_or_na(path, line, column, text):
    if text == "NA":
        return None
    if not NUMBER.fullmatch(text):
        raise Failure(EXIT_TABLE_MALFORMED,
                      f'{path} line {line}: column {column}: "{quoted(text)}" is not a number or NA')
    value = float(text)
    if not math.isfinite(value):
        raise Failure(EXIT_TABLE_MALFORMED,
                      f'{path} line {line}: column {column}: "{quoted(text)}" is out of range')
    return value


# A table with these columns is a pairs table of zelvora run --pairs-table, drawn as a heatmap.
PAIRS_KEYS = ("population_1", "population_2")
PAIRS_COLUMNS = PAIRS_KEYS + ("theta",)
PAIRS_ABOVE = {"p": "theta_p", "q": "theta_q"}


def is_pairs_header(header):
    return all(c in header for c in PAIRS_KEYS)


class PairsTable:
    """The populations in input order and, per pair (i, j) of their indexes, i < j, its theta and
    its p and q (None where NA or absent)."""

    def __init__(self, name, populations, theta, p, q):
        self.name = name
        self.populations = populations
        self.theta, self.p, self.q = theta, p, q


class PairsHeader:
    """The header of a pairs table, and its rows read one by one."""

    def __init__(self, path, line, header):
        self.path = path
        if len(set(header)) != len(header):
            raise Failure(EXIT_TABLE_MALFORMED, f"{path} line {line}: a column name appears twice")
        missing = [c for c in PAIRS_COLUMNS if c not in header]
        if missing:
            raise Failure(EXIT_TABLE_MALFORMED,
                          f"{path} line {line}: no column {', '.join(missing)}; "
                          "expected a pairs table of zelvora run --pairs-table")
        self.width = len(header)
        self.index = {name: i for i, name in enumerate(header)}
        self.values = [c for c in ("theta", "theta_p", "theta_q") if c in self.index]
        self.order = {}
        self.cells = {c: {} for c in ("theta", "theta_p", "theta_q")}

    def add(self, line, row):
        path = self.path
        if len(row) != self.width:
            raise Failure(EXIT_TABLE_MALFORMED,
                          f"{path} line {line}: {len(row)} fields, the header has {self.width}")
        names = [row[self.index[c]] for c in PAIRS_KEYS]
        for column, name in zip(PAIRS_KEYS, names):
            if not name:
                raise Failure(EXIT_TABLE_MALFORMED, f"{path} line {line}: column {column} is empty")
        if names[0] == names[1]:
            raise Failure(EXIT_TABLE_MALFORMED,
                          f'{path} line {line}: "{quoted(names[0])}" is paired with itself')
        # Input order: the order the table names them in, (1, 2), (1, 3), ..., (2, 3), ...
        i, j = (self.order.setdefault(name, len(self.order)) for name in names)
        pair = (min(i, j), max(i, j))
        if pair in self.cells["theta"]:
            raise Failure(EXIT_TABLE_MALFORMED, f'{path} line {line}: the pair "{quoted(names[0])}", '
                          f'"{quoted(names[1])}" appears twice')
        for column in ("theta", "theta_p", "theta_q"):
            value = None
            if column in self.index:
                text = row[self.index[column]]
                value = number_or_na(path, line, column, text)
            self.cells[column][pair] = value

    def table(self):
        # The table of a run of one population: a header alone, with no matrix to draw.
        if not self.order:
            raise Failure(EXIT_TABLE_MALFORMED, f"{self.path}: no pair of populations (the run had one "
                          "population), nothing to draw")
        populations = sorted(self.order, key=self.order.get)
        return PairsTable(displayed(os.path.basename(self.path)), populations, self.cells["theta"],
                          self.cells["theta_p"], self.cells["theta_q"])


IBD_COLUMNS = PAIRS_KEYS + ("theta", "distance")


class IbdPairs:
    """Per pair with a defined theta below 1 and a distance: x (the distance, or its log) and
    y = theta / (1 - theta)."""

    def __init__(self, name, x, y, names, log_distance):
        self.name, self.x, self.y, self.names, self.log_distance = name, x, y, names, log_distance


def read_ibd_table(path, log_distance):
    """A pairs table of zelvora run --pairs-table --distances: its theta and distance columns."""
    try:
        with open(path, encoding="utf-8", newline="") as stream:
            lines = stream.read().split("\n")
    except (OSError, UnicodeDecodeError) as error:
        raise Failure(EXIT_TABLE_UNREADABLE, f"{path}: cannot be read ({error})")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines:
        raise Failure(EXIT_TABLE_MALFORMED, f"{path}: empty, no header")
    header = lines[0].split("\t")
    missing = [c for c in IBD_COLUMNS if c not in header]
    if missing:
        raise Failure(EXIT_TABLE_MALFORMED, f"{path} line 1: no column {', '.join(missing)}; expected a "
                      "pairs table of zelvora run --pairs-table with --distances")
    index = {name: k for k, name in enumerate(header)}
    x, y, names = [], [], []
    for number, line in enumerate(lines[1:], start=2):
        row = line.split("\t")
        if len(row) != len(header):
            raise Failure(EXIT_TABLE_MALFORMED, f"{path} line {number}: {len(row)} fields, the header has {len(header)}")
        theta = number_or_na(path, number, "theta", row[index["theta"]])
        distance = number_or_na(path, number, "distance", row[index["distance"]])
        if theta is None or distance is None or theta >= 1 or (log_distance and distance <= 0):
            continue
        x.append(math.log(distance) if log_distance else distance)
        y.append(theta / (1 - theta))
        names.append((row[index["population_1"]], row[index["population_2"]]))
    return IbdPairs(displayed(os.path.basename(path)), x, y, names, log_distance)


# A table with these columns is an outliers table, drawn as the fit's three checks.
OUTLIERS_COLUMNS = ("position", "t1", "t2", "fst_u", "in_fit", "p_right", "q", "outlier")


def is_outliers_header(header):
    return all(c in header for c in ("fst_u", "p_right", "in_fit"))


class OutliersTable:
    """Per site: contig (or None), position, t1, t2, Fst_u, in the fit, p_right, q and outlier
    (None where NA); the fit's F-bar and d recovered from them."""

    def __init__(self, name, columns):
        self.name = name
        self.contig = columns.get("chrom")
        self.position = columns["position"]
        self.t1, self.t2, self.fst = columns["t1"], columns["t2"], columns["fst_u"]
        self.in_fit, self.p, self.q, self.outlier = (columns[c] for c in ("in_fit", "p_right", "q", "outlier"))


class OutliersHeader:
    """The header of an outliers table, and its rows read one by one."""

    def __init__(self, path, line, header):
        self.path = path
        if len(set(header)) != len(header):
            raise Failure(EXIT_TABLE_MALFORMED, f"{path} line {line}: a column name appears twice")
        missing = [c for c in OUTLIERS_COLUMNS if c not in header]
        if missing:
            raise Failure(EXIT_TABLE_MALFORMED, f"{path} line {line}: no column {', '.join(missing)}; "
                          "expected an outliers table of zelvora run --outliers-table")
        self.width = len(header)
        self.index = {name: i for i, name in enumerate(header)}
        self.columns = {c: [] for c in OUTLIERS_COLUMNS + ((CONTIG_COLUMN,) if CONTIG_COLUMN in header else ())}

    def add(self, line, row):
        if len(row) != self.width:
            raise Failure(EXIT_TABLE_MALFORMED,
                          f"{self.path} line {line}: {len(row)} fields, the header has {self.width}")
        for column, values in self.columns.items():
            text = row[self.index[column]]
            if column == CONTIG_COLUMN:
                values.append(text)
            elif column == "position":
                values.append(whole_number(self.path, line, column, text))
            else:
                values.append(number_or_na(self.path, line, column, text))

    def table(self):
        return OutliersTable(displayed(os.path.basename(self.path)), self.columns)
