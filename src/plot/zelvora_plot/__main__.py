"""`python3 -m zelvora_plot` runs the command as the launcher does."""

import sys

from .cli import main

if __name__ == "__main__":
    sys.exit(main())
