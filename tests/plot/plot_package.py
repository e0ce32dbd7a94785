"""The zelvora_plot package the build made (ZELVORA_PLOT_PACKAGE, the folder holding it), for the
tests that draw in memory: every module's names together, as the one script offered them."""
import importlib
import os
import pkgutil
import sys
import types


def load():
    folder = os.environ["ZELVORA_PLOT_PACKAGE"]
    if folder not in sys.path:
        sys.path.insert(0, folder)
    package = importlib.import_module("zelvora_plot")
    names = {}
    for module in pkgutil.iter_modules(package.__path__):
        if module.name.startswith("_"):
            continue
        loaded = importlib.import_module(f"zelvora_plot.{module.name}")
        names.update((name, value) for name, value in vars(loaded).items() if not name.startswith("__"))
    return types.SimpleNamespace(**names)
