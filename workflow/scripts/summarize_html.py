#!/usr/bin/python3
"""Writes summary.html: a row per session with a Jz thumbnail, how the run ended,
the figures of summary.csv and a link to the session's report.html.

Usage: summarize_html.py CDI SESSIONS_FOLDER SUMMARY_CSV SUMMARY_HTML STATUS_NAME SESSION...

A session's report.html is made with 'cdi report' when it is missing or older than
the session's run.json; the thumbnail is the middle slice of Jz.dat drawn by
'cdi render' (white zero, blue negative, red positive). The page is one file with
the thumbnails in it; the links to the reports are relative to its folder.
"""
import base64
import csv
import html
import json
import os
import subprocess
import sys
import tempfile

STYLE = """
body { font-family: "DejaVu Sans", Arial, sans-serif; color: #222; margin: 16px;
       max-width: 1200px; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; }
th, td { padding: 4px 8px; text-align: left; vertical-align: middle;
         border-bottom: 1px solid #ddd; }
th { font-weight: 600; font-size: 0.9em; }
th.n, td.n { text-align: right; font-variant-numeric: tabular-nums; }
td.status { max-width: 16em; overflow-wrap: anywhere; }
img { max-width: 220px; height: auto; border: 1px solid #ccc; display: block; }
.completed { color: #25702a; }
.stopped, .failed, .not { color: #b3261e; }
"""

# What the columns of summary.csv hold, as the page heads them; {unit} is Jz's unit.
HEADINGS = {
    "seconds": "run time (s)",
    "jz_voxels": "Jz voxels in both masks",
    "jz_mean": "mean Jz ({unit})",
    "jz_rms": "RMS of Jz ({unit})",
    "jz_max_abs": "largest |Jz| ({unit})",
}


def heading(column, unit):
    return HEADINGS.get(column, column).format(unit=unit)


def jz_unit(sessions, names):
    """The unit of Jz as the runs' records name it ("A/m²"), the first one found."""
    for name in names:
        try:
            with open(os.path.join(sessions, name, "run.json")) as handle:
                unit = json.load(handle)["outputUnits"]["Jz.dat"]
            if isinstance(unit, str) and unit:
                return unit.replace("^2", "\u00b2")
        except (OSError, ValueError, KeyError, TypeError):
            continue
    return "A/m\u00b2"


def run_quietly(arguments):
    """Runs a command; (True, "") or (False, its first line of complaint)."""
    try:
        done = subprocess.run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
    except OSError as error:
        return False, f"cannot run {arguments[0]}: {error}"
    if done.returncode == 0:
        return True, ""
    lines = done.stderr.strip().splitlines()
    return False, lines[0] if lines else f"exit status {done.returncode}"


def report_of(cdi, folder, parameter_file):
    """The session's report.html, made when it is missing or older than the run's record."""
    report = os.path.join(folder, "report.html")
    record = os.path.join(folder, "run.json")
    if not os.path.exists(record):
        return None, "no report: the run left no run.json"
    if not os.path.exists(report) or os.path.getmtime(report) < os.path.getmtime(record):
        made, why = run_quietly([cdi, "report", "--quiet", os.path.join(folder, parameter_file)])
        if not made:
            return None, "no report: " + why
    return report, ""


def thumbnail_of(cdi, folder):
    """The middle slice of the run's Jz.dat as PNG bytes, or None."""
    try:
        with open(os.path.join(folder, "run.json")) as handle:
            record = json.load(handle)
        if "Jz.dat" not in record.get("outputs", []):
            return None
        p = record["parameters"]
        nx, ny, nz = int(p["B_Nx"]), int(p["B_Ny"]), int(p["B_Nz"])
    except (OSError, ValueError, KeyError, TypeError):
        return None
    with tempfile.TemporaryDirectory() as scratch:
        picture = os.path.join(scratch, "jz.png")
        made, _ = run_quietly([cdi, "render", os.path.join(folder, "Jz.dat"),
                               "--size", f"{nx}x{ny}x{nz}", "--slice", str(nz // 2),
                               "--zero-level", "--colour-bar", "--quiet", "-o", picture])
        if not made:
            return None
        with open(picture, "rb") as handle:
            return handle.read()


def lowest_snr(folder):
    try:
        with open(os.path.join(folder, "run.json")) as handle:
            images = json.load(handle)["noise"]["images"]
        values = [image["snr"] for image in images if isinstance(image.get("snr"), (int, float))]
        return min(values) if values else None
    except (OSError, ValueError, KeyError, TypeError):
        return None


def number(text):
    """A figure of the CSV as the page shows it: four significant digits."""
    try:
        value = float(text)
    except ValueError:
        return html.escape(text)
    if value == int(value) and abs(value) < 1e15:
        return f"{int(value)}"
    return f"{value:.4g}"


def main():
    cdi, sessions, summary_csv, summary_html, status_name = sys.argv[1:6]
    names = sys.argv[6:]
    with open(summary_csv, newline="") as handle:
        reader = csv.DictReader(handle)
        figures = [c for c in (reader.fieldnames or []) if c not in ("session", "status")]
        rows = {row["session"]: row for row in reader}
    page_folder = os.path.dirname(os.path.abspath(summary_html))

    lines = []
    for name in names:
        folder = os.path.join(sessions, name)
        row = rows.get(name, {})
        status = row.get("status", "not in summary.csv")
        parameter_files = sorted(f for f in os.listdir(folder) if f.endswith(".cdi"))
        report, why = None, "no report: the session was not run"
        if len(parameter_files) == 1 and os.path.exists(os.path.join(folder, status_name)):
            report, why = report_of(cdi, folder, parameter_files[0])
        picture = thumbnail_of(cdi, folder) if status == "completed" else None
        image = (f'<img src="data:image/png;base64,{base64.b64encode(picture).decode()}" '
                 f'alt="Jz of {html.escape(name)}">' if picture else "")
        if report:
            link = os.path.relpath(os.path.abspath(report), page_folder)
            session = f'<a href="{html.escape(link)}">{html.escape(name)}</a>'
        else:
            session = f"{html.escape(name)}<br><small>{html.escape(why)}</small>"
        kind = status.split(":")[0].split()[0] if status else "failed"
        snr = lowest_snr(folder) if report else None
        cells = "".join(f'<td class="n">{number(row.get(column, ""))}</td>' for column in figures)
        lines.append(f"<tr><td>{image}</td><td>{session}</td>"
                     f'<td class="status {html.escape(kind)}">{html.escape(status)}</td>{cells}'
                     f'<td class="n">{"" if snr is None else f"{snr:.4g}"}</td></tr>')

    unit = jz_unit(sessions, names)
    heads = "".join(f'<th class="n" title="{html.escape(column)} in '
                    f'{html.escape(os.path.basename(summary_csv))}">'
                    f"{html.escape(heading(column, unit))}</th>" for column in figures)
    where = html.escape(os.path.basename(os.path.abspath(sessions)))
    text = (f'<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            f"<title>CDI sessions</title>\n<style>{STYLE}</style>\n</head>\n<body>\n"
            f"<h1>CDI sessions</h1>\n<p>{len(names)} sessions in <code>{where}</code>; "
            f"Jz of the middle slice with its colour scale (white zero, blue negative, red "
            f"positive); the figures "
            f"of Jz are inside both masks, as in <code>{html.escape(os.path.basename(summary_csv))}</code>. "
            f"A session's name links to its report.</p>\n"
            f'<div class="scroll"><table>\n<tr><th>Jz</th><th>session</th><th>status</th>{heads}'
            f'<th class="n">lowest SNR of the images</th></tr>\n' + "\n".join(lines) +
            "\n</table></div>\n</body>\n</html>\n")
    temporary = summary_html + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(temporary, summary_html)


main()
