"""The version zelvora-plot says: the build writes the project's own into its copy of the package."""

VERSION = "(source tree)"
