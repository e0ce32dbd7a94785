"""Writing the figure whole or not at all, as the program writes its tables.
"""

import errno
import io
import os
import stat
import tempfile

from .common import EXIT_FIGURE_UNWRITABLE, Failure


def write_figure(figure, path, figure_type, dpi):
    # Drawn in memory first: a figure that cannot be drawn leaves no file at all.
    buffer = io.BytesIO()
    metadata = {"Date": None} if figure_type == "svg" else \
        {"CreationDate": None} if figure_type == "pdf" else {}
    figure.savefig(buffer, format=figure_type, dpi=dpi, metadata=metadata)
    write_whole(path, buffer.getvalue())


def write_whole(path, content):
    """Writes the file whole or not at all, as the program writes its tables: into a temporary
    file beside it, which replaces it only once written, so that a full disk, a file-size limit
    or an interrupt never leaves a cut figure, nor a valid one replaced by a cut one. A device
    or a pipe (/dev/stdout, a FIFO) is written straight into; a link stays a link, the file it
    leads to replaced; a replaced file keeps its mode."""
    def unwritable(error):
        return Failure(EXIT_FIGURE_UNWRITABLE, f"cannot write {path}: {error.strerror}")
    try:
        info = os.stat(path)
    except FileNotFoundError:
        info = None
    except OSError as error:
        raise unwritable(error) from None
    if info is not None and stat.S_ISDIR(info.st_mode):
        raise unwritable(IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR)))
    if info is not None and not stat.S_ISREG(info.st_mode):
        try:
            with open(path, "wb") as stream:
                stream.write(content)
        except OSError as error:
            raise unwritable(error) from None
        return
    target = os.path.realpath(path) if os.path.islink(path) else path
    if info is None:
        mask = os.umask(0)
        os.umask(mask)
        mode = 0o666 & ~mask
    else:
        mode = stat.S_IMODE(info.st_mode)
    # A short name of its own, so that it fits beside a figure whose name is as long as a name
    # can be.
    try:
        descriptor, temporary = tempfile.mkstemp(prefix=".zelvora-plot-", suffix=".tmp",
                                                 dir=os.path.dirname(target) or ".")
    except OSError as error:
        raise unwritable(error) from None
    try:
        with os.fdopen(descriptor, "wb") as stream:
            stream.write(content)
        os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException as error:
        try:
            os.remove(temporary)
        except OSError:
            pass
        if isinstance(error, OSError):
            raise unwritable(error) from None
        raise
