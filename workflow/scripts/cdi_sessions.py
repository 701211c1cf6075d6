"""What the workflow knows of a folder of sessions before any job runs.

Shared by the Snakefile (which sessions can run, and the files each run reads) and
summarize.py (the row of a session that cannot run), so that both tell the same.
"""
import os

FILE_KEY_SUFFIX = "_filename"  # Bx1_filename, By1_filename, ...: the keys that name raw files


def parameter_files(folder):
    """The .cdi files in folder, sorted; raises OSError when it cannot be listed."""
    return sorted(name for name in os.listdir(folder) if name.endswith(".cdi"))


def _reason(error):
    return error.strerror or str(error)


def problem(folder):
    """Why the session in folder cannot run, as the text of its summary row; None when it can."""
    try:
        names = parameter_files(folder)
    except OSError as error:
        return f"not run: cannot read the folder ({_reason(error)})"
    if len(names) != 1:
        return f"not run: {len(names)} .cdi files in the folder, not 1"
    try:
        with open(os.path.join(folder, names[0]), "rb") as handle:
            handle.read(1)
    except OSError as error:
        return f"not run: cannot read {names[0]} ({_reason(error)})"
    return None


def parameter_file(folder):
    return os.path.join(folder, parameter_files(folder)[0])


def named_files(parameters):
    """The files the parameter file names (every *_filename key, the last one given
    winning, as a run reads them), relative ones taken from its folder. Only those that
    exist and can be read are returned: a missing or unreadable one is the run's to
    report, in its row, and must not stop the whole workflow."""
    folder = os.path.dirname(os.path.abspath(parameters))
    values = {}
    try:
        with open(parameters, "rb") as handle:
            lines = handle.read().decode("utf-8", "surrogateescape").split("\n")
    except OSError:
        return []
    pending = None  # a key whose value is the next word, on this line or a later one
    for line in lines:
        for token in line.split():
            # A run reads whitespace-separated words; "#" alone starts a comment.
            if token == "#":
                break
            if pending:
                values[pending] = token
                pending = None
            elif token.endswith(FILE_KEY_SUFFIX):
                pending = token
    files = []
    for name in sorted(set(values.values())):
        path = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(path) and os.access(path, os.R_OK) and path not in files:
            files.append(path)
    return files


def fingerprint(paths):
    """Size and modification time of each file: a restored or replaced file whose time
    is older than the last results still differs here, so its session runs again."""
    seen = []
    for path in paths:
        try:
            status = os.stat(path)
            seen.append(f"{os.path.basename(path)}:{status.st_size}:{status.st_mtime_ns}")
        except OSError:
            seen.append(f"{os.path.basename(path)}:missing")
    return seen
