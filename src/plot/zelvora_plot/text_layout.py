"""Text fitted to a width: measured as the renderer draws it, broken into lines, cut with an
ellipsis past its last line.
"""

import math
import re

from .common import ELLIPSIS


def text_measure(figure, renderer, style):
    """A function giving the width in points of a text set in the style on the figure."""
    def measure(text):
        probe = figure.text(0, 0, text, **style)
        width = probe.get_window_extent(renderer).width * 72 / figure.dpi
        probe.remove()
        return width
    return measure


def fit_lines(measure, text, width, max_lines=None):
    """The text's lines (it may have several) broken so that none is wider than width: after a
    "; " where possible, else between words, else inside a word too long for a line. Beyond
    max_lines the text is cut and its last line kept ends in an ellipsis."""
    lines = []
    # Lines beyond the last kept are not broken at all, so that a title of any length is quick.
    enough = math.inf if max_lines is None else max_lines + 1
    for paragraph in text.split("\n"):
        line = ""
        for piece in line_pieces(measure, paragraph, width):
            if len(lines) >= enough:
                break
            if line and measure((line + piece).rstrip()) > width:
                lines.append(line.rstrip())
                line = piece.lstrip()
            else:
                line += piece
        if len(lines) >= enough:
            break
        lines.append(line.rstrip())
    if max_lines is not None and len(lines) > max_lines:
        last = lines[max_lines - 1]
        while last and measure(last.rstrip() + ELLIPSIS) > width:
            last = last[:-1]
        lines = lines[:max_lines - 1] + [last.rstrip() + ELLIPSIS]
    return lines


def line_pieces(measure, paragraph, width):
    """The paragraph in the pieces fit_lines keeps together, each ending in its separator."""
    parts = paragraph.split("; ")
    for part in [p + "; " for p in parts[:-1]] + parts[-1:]:
        if measure(part.rstrip()) <= width:
            yield part
            continue
        for word in re.findall(r"\s*\S+\s*|\s+", part):
            if measure(word.strip()) <= width:
                yield word
                continue
            chunk = ""
            for character in word:
                if chunk.strip() and measure((chunk + character).strip()) > width:
                    yield chunk
                    chunk = ""
                chunk += character
            yield chunk
