#!/usr/bin/python3
"""The many-sessions workflow where it used to go blind: signals to a session's job,
sessions that cannot be read, data that comes back or changes, and the check of a
job's size against what SLURM's nodes offer.

Usage: workflow_cases.py CDI_EXE
"""
import csv
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WORKFLOW = os.path.normpath(os.path.join(HERE, "..", "..", "workflow"))
sys.path.insert(0, os.path.join(WORKFLOW, "scripts"))
import cdi_sessions  # noqa: E402
import cdi_slurm  # noqa: E402
import summarize  # noqa: E402

CDI = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "cdi"
NOBODY = 65534  # the user and group 'nobody' on Debian


def phantom(folder, size="32x32x4", *extra):
    subprocess.run([CDI, "phantom", folder, "--size", size, "--level", "m", *extra], check=True,
                   stdout=subprocess.DEVNULL)


def snakemake(work, sessions, *extra, user=None, cdi=CDI, snakefile=None):
    """Runs the workflow on one machine; as user (a uid) when given."""
    command = ["snakemake", "--snakefile", snakefile or os.path.join(WORKFLOW, "Snakefile"),
               "--directory", work, "--cores", "2", "--quiet", *extra, "--config",
               f"sessions={sessions}", f"cdi={cdi}"]
    environment = dict(os.environ, HOME=work)
    if user is not None:
        command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
    return subprocess.run(command, capture_output=True, text=True, env=environment, timeout=300)


def children_of(pid):
    """The processes whose parent is pid, from /proc."""
    children = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as handle:
                # "PID (NAME) STATE PPID ...": the name may hold spaces and brackets.
                fields = handle.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                children.append(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    return children


def caught(pid, number):
    """Whether pid has a handler for signal number, from /proc."""
    with open(f"/proc/{pid}/status") as handle:
        for line in handle:
            if line.startswith("SigCgt:"):
                return bool(int(line.split()[1], 16) >> (number - 1) & 1)
    return False


def summary_rows(path):
    with open(path, newline="") as handle:
        return {row["session"]: row for row in csv.DictReader(handle)}


class Folder(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work, True)


class NamedFiles(Folder):
    """The files a .cdi names, which become inputs of its session's job."""

    def write(self, text):
        path = os.path.join(self.work, "s.cdi")
        with open(path, "w") as handle:
            handle.write(textwrap.dedent(text))
        return path

    def test_cases(self):
        os.mkdir(os.path.join(self.work, "raw"))
        for name in ("a.raw", "b.raw", "c.raw", "raw/d.raw"):
            open(os.path.join(self.work, name), "w").close()
        w = self.work
        cases = [
            ("two keys", "Bx1_filename a.raw\nBy1_filename b.raw\n", ["a.raw", "b.raw"]),
            ("the last value of a key wins", "Bx1_filename a.raw\nBx1_filename c.raw\n",
             ["c.raw"]),
            ("a comment is not read", "# Bx1_filename a.raw\nBy1_filename b.raw # c.raw\n",
             ["b.raw"]),
            ("a missing file is left to the run", "Bx1_filename a.raw\nBy1_filename gone.raw\n",
             ["a.raw"]),
            ("value on the next line", "Bx1_filename\n  a.raw\n", ["a.raw"]),
            ("a sub-folder and an absolute path",
             f"Bx1_filename raw/d.raw\nBy1_filename {w}/c.raw\n", ["c.raw", "raw/d.raw"]),
            ("one file named twice", "Bx1_filename a.raw\nBx2_filename ./a.raw\n", ["a.raw"]),
            ("other keys are not files", "cdi_description a.raw\nB_Nx 64\n", []),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                found = cdi_sessions.named_files(self.write(text))
                self.assertEqual(sorted(found), sorted(os.path.join(w, e) for e in expected))

    def test_fingerprint_tells_a_file_put_back_with_its_old_time(self):
        path = os.path.join(self.work, "a.raw")
        with open(path, "wb") as handle:
            handle.write(b"x" * 10)
        os.utime(path, ns=(10**18, 10**18))
        before = cdi_sessions.fingerprint([path])
        with open(path, "wb") as handle:
            handle.write(b"y" * 12)
        os.utime(path, ns=(10**18, 10**18))
        self.assertNotEqual(before, cdi_sessions.fingerprint([path]))


class SlurmNodes(unittest.TestCase):
    """Whether any node could hold a session's job, from what sinfo shows."""

    NODES = cdi_slurm.parse_nodes("short*|2|7800\nshort*|8|3000\nbig|32|256000+\nodd line\n")

    def test_parse(self):
        self.assertEqual(self.NODES, [("short*", 2, 7800), ("short*", 8, 3000),
                                      ("big", 32, 256000)])

    def test_misfit(self):
        cases = [
            # partition, threads, mem_mb, what the line must say (None: a node fits)
            (None, 2, 7800, None),
            (None, 8, 3000, None),
            ("big", 32, 100000, None),
            (None, 4, 4000, "no node of partition 'short' can run a session's job, which asks "
             "for threads=4 CPUs and mem_mb=4000 MiB: its nodes offer at most 8 CPUs and 7800 "
             "MiB"),  # enough CPUs and enough memory, but never on one node
            ("short", 16, 1000, "threads=16"),
            ("big", 2, 512000, "at most 32 CPUs and 256000 MiB"),
            ("gpu", 1, 100, "SLURM has no partition 'gpu' (sinfo shows: big, short)"),
        ]
        for partition, threads, mem_mb, expected in cases:
            with self.subTest(partition=partition, threads=threads, mem_mb=mem_mb):
                line = cdi_slurm.misfit(self.NODES, partition, threads, mem_mb)
                if expected is None:
                    self.assertIsNone(line)
                else:
                    self.assertIn(expected, line or "")
                    self.assertNotIn("\n", line)
        self.assertIn("no SLURM node", cdi_slurm.misfit([], None, 1, 1))

    def test_which_commands_submit(self):
        cases = [
            (["snakemake", "--slurm", "--jobs", "4"], True),
            (["snakemake", "--executor", "slurm"], True),
            (["snakemake", "-e", "slurm"], True),
            (["snakemake", "--executor=slurm"], True),
            (["python3", "-m", "snakemake", "--slurm-jobstep", "--jobs", "1"], False),
            (["snakemake", "--executor", "slurm-jobstep"], False),
            (["snakemake", "--cores", "8"], False),
        ]
        for argv, expected in cases:
            with self.subTest(argv=argv):
                self.assertEqual(cdi_slurm.submits_to_slurm(argv), expected)

    def test_the_snakefile_stops_before_submitting(self):
        # A stand-in sinfo on PATH: the check must stop the command in one line, before
        # Snakemake would call sbatch (which is not there either).
        with tempfile.TemporaryDirectory() as work:
            bin_folder = os.path.join(work, "bin")
            os.mkdir(bin_folder)
            with open(os.path.join(bin_folder, "sinfo"), "w") as handle:
                handle.write("#!/bin/sh\necho 'debug*|2|7800'\n")
            os.chmod(os.path.join(bin_folder, "sinfo"), 0o755)
            os.mkdir(os.path.join(work, "sessions"))
            environment = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"],
                               USER="nobody", HOME=work)
            result = subprocess.run(
                ["snakemake", "--snakefile", os.path.join(WORKFLOW, "Snakefile"), "--directory",
                 work, "--slurm", "--jobs", "1", "--config", f"sessions={work}/sessions",
                 "threads=4"], capture_output=True, text=True, env=environment, timeout=120)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr.strip().splitlines(), [
                "cdi workflow: no node of partition 'debug' can run a session's job, which asks "
                "for threads=4 CPUs and mem_mb=4000 MiB: its nodes offer at most 2 CPUs and "
                "7800 MiB; lower threads or mem_mb (--config), or choose another partition."])


FAKE_CDI = """#!/usr/bin/python3
# Stands in for cdi: takes SIGINT and SIGTERM once each as a request to stop (then
# lets go of it, as cdi does), and needs a moment to stop.
import os, signal, sys, time
log = os.environ["FAKE_CDI_LOG"]
stopping = []
def on_signal(number, frame):
    with open(log, "a") as handle:
        handle.write(f"signal {number}\\n")
    signal.signal(number, signal.SIG_DFL)
    stopping.append(number)
signal.signal(signal.SIGINT, on_signal)
signal.signal(signal.SIGTERM, on_signal)
open(log + ".ready", "w").close()
deadline = time.monotonic() + 30
while not stopping and time.monotonic() < deadline:
    time.sleep(0.05)
time.sleep(1.0)
with open(log, "a") as handle:
    handle.write("finished\\n")
sys.exit(1)
"""


class Signals(Folder):
    """Ctrl-C and SIGTERM reach cdi once, through the session's job, which waits."""

    def start_job(self, cdi, session):
        status = os.path.join(session, "cdi_session.json")
        job = subprocess.Popen(
            [sys.executable, os.path.join(WORKFLOW, "scripts", "process_session.py"), cdi,
             os.path.join(session, "phantom.cdi"), "1", status], start_new_session=True,
            env=dict(os.environ, FAKE_CDI_LOG=os.path.join(self.work, "fake.log")))
        return job, status

    def wait_for(self, path, seconds=30):
        deadline = time.monotonic() + seconds
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, f"{path} did not appear")
            time.sleep(0.02)

    def test_signals_are_passed_on_once_and_waited_for(self):
        fake = os.path.join(self.work, "fake-cdi")
        with open(fake, "w") as handle:
            handle.write(FAKE_CDI)
        os.chmod(fake, 0o755)
        session = os.path.join(self.work, "session")
        os.mkdir(session)
        open(os.path.join(session, "phantom.cdi"), "w").close()
        log = os.path.join(self.work, "fake.log")
        for name, number in (("Ctrl-C", signal.SIGINT), ("SIGTERM", signal.SIGTERM)):
            with self.subTest(name):
                for path in (log, log + ".ready"):
                    if os.path.exists(path):
                        os.remove(path)
                job, status = self.start_job(fake, session)
                self.wait_for(log + ".ready")
                job.send_signal(number)
                code = job.wait(timeout=60)
                with open(log) as handle:
                    seen = handle.read().splitlines()
                self.assertEqual(seen, [f"signal {int(number)}", "finished"],
                                 "cdi must get the signal once, and the job must wait for it")
                self.assertEqual(code, 128 + number)
                self.assertFalse(os.path.exists(status), "an interrupted session is not done")

    def test_sigterm_to_every_process_reaches_cdi_once(self):
        # SLURM signals every process of a job it cancels or whose time is up, cdi as
        # well as its job; a second SIGTERM from the job would end cdi at once. cdi is
        # frozen (SIGSTOP) while the job's own SIGTERM arrives, so that the moment the
        # case needs lasts however busy the machine is: once with cdi's SIGTERM still
        # pending, once after cdi has taken it (it then no longer catches the signal).
        for case in ("pending", "taken"):
            with self.subTest(case):
                session = os.path.join(self.work, "large-" + case)
                phantom(session, "256x256x16")
                for attempt in range(5):
                    job, status = self.start_job(CDI, session)
                    self.wait_for(os.path.join(session, ".cdi.lock"), 120)
                    children = children_of(job.pid)
                    self.assertEqual(len(children), 1)
                    cdi = children[0]
                    if case == "pending":
                        os.kill(cdi, signal.SIGSTOP)
                        os.kill(cdi, signal.SIGTERM)
                        frozen = True
                    else:
                        os.kill(cdi, signal.SIGTERM)
                        frozen = self.freeze_once_taken(cdi)
                    if frozen:
                        break
                    # cdi stopped and ended before it could be frozen: again.
                    job.wait(timeout=120)
                    shutil.rmtree(session)
                    phantom(session, "256x256x16")
                else:
                    self.fail("cdi always ended before it could be frozen")
                job.send_signal(signal.SIGTERM)
                # Longer than the job waits for a signal sent to cdi as well to arrive.
                time.sleep(1.5)
                os.kill(cdi, signal.SIGCONT)
                self.assertEqual(job.wait(timeout=120), 128 + signal.SIGTERM)
                self.assert_stopped_cleanly(session)

    def freeze_once_taken(self, pid):
        """Stops pid (SIGSTOP) as soon as it no longer catches SIGTERM; False when it
        ended first."""
        deadline = time.monotonic() + 30
        try:
            while caught(pid, signal.SIGTERM):
                self.assertLess(time.monotonic(), deadline, "cdi did not take its SIGTERM")
                time.sleep(0.001)
            os.kill(pid, signal.SIGSTOP)
            # A zombie has not ended for kill, but it has for the test.
            with open(f"/proc/{pid}/stat") as handle:
                return handle.read().rsplit(")", 1)[1].split()[0] != "Z"
        except (FileNotFoundError, ProcessLookupError):
            return False

    def assert_stopped_cleanly(self, session, errors=""):
        with open(os.path.join(session, "run.json")) as handle:
            record = json.load(handle)
        self.assertEqual(record["status"], "stopped", errors)
        self.assertIn("Stopped by the user.", record["errors"])
        left = [name for name in os.listdir(session) if ".tmp-" in name or name == ".cdi.lock"]
        self.assertEqual(left, [], "temporary files left behind")
        self.assertFalse(os.path.exists(os.path.join(session, "cdi_session.json")))

    def test_ctrl_c_through_snakemake_stops_cdi_cleanly(self):
        sessions = os.path.join(self.work, "sessions")
        session = os.path.join(sessions, "large")
        phantom(session, "256x256x16")
        command = ["snakemake", "--snakefile", os.path.join(WORKFLOW, "Snakefile"), "--directory",
                   self.work, "--cores", "1", "--quiet", "--config", f"sessions={sessions}",
                   f"cdi={CDI}"]
        # Its own process group, which a terminal's Ctrl-C goes to as a whole.
        workflow = subprocess.Popen(command, start_new_session=True, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
        self.wait_for(os.path.join(session, ".cdi.lock"), 120)
        os.killpg(workflow.pid, signal.SIGINT)
        _, errors = workflow.communicate(timeout=120)
        self.assertNotEqual(workflow.returncode, 0)
        self.assert_stopped_cleanly(session, errors)


class Reruns(Folder):
    """Data put back, new or changed makes its session run again."""

    def test_restored_and_changed_data_run_again(self):
        sessions = os.path.join(self.work, "sessions")
        phantom(os.path.join(sessions, "restored"))
        phantom(os.path.join(sessions, "elsewhere"))
        # Its raw files kept in another folder, named by path.
        data = os.path.join(self.work, "data")
        os.mkdir(data)
        elsewhere = os.path.join(sessions, "elsewhere")
        for name in ("phantomBx.raw", "phantomBy.raw"):
            os.rename(os.path.join(elsewhere, name), os.path.join(data, name))
        parameters = os.path.join(elsewhere, "phantom.cdi")
        with open(parameters) as handle:
            text = handle.read().replace("phantomB", "../../data/phantomB")
        with open(parameters, "w") as handle:
            handle.write(text)
        # The sessions folder is a BIDS dataset of its own: its description stays.
        foreign = '{"Name": "Lab study", "BIDSVersion": "1.8.0", "DatasetType": "raw"}\n'
        with open(os.path.join(sessions, "dataset_description.json"), "w") as handle:
            handle.write(foreign)
        aside = os.path.join(self.work, "aside.raw")
        os.rename(os.path.join(sessions, "restored", "phantomBy.raw"), aside)

        first = snakemake(self.work, sessions)
        self.assertEqual(first.returncode, 0, first.stderr)
        rows = summary_rows(os.path.join(sessions, "summary.csv"))
        self.assertTrue(rows["restored"]["status"].startswith("stopped: The raw file"))
        self.assertEqual(rows["elsewhere"]["status"], "completed")

        # Put back as a backup does it: with its old time, older than the results.
        os.rename(aside, os.path.join(sessions, "restored", "phantomBy.raw"))
        # Data replaced by an older copy (a backup of other data): its time is older than
        # the results, so only its changed time tells.
        status = os.path.join(elsewhere, "cdi_session.json")
        before = os.stat(status).st_mtime_ns
        raw = os.path.join(data, "phantomBx.raw")
        times = os.stat(raw)
        phantom(os.path.join(self.work, "other"), "32x32x4", "--seed", "7")
        shutil.copyfile(os.path.join(self.work, "other", "phantomBx.raw"), raw)
        hour = 3600 * 10**9
        os.utime(raw, ns=(times.st_atime_ns - hour, times.st_mtime_ns - hour))

        second = snakemake(self.work, sessions)
        self.assertEqual(second.returncode, 0, second.stderr)
        rows = summary_rows(os.path.join(sessions, "summary.csv"))
        self.assertEqual(rows["restored"]["status"], "completed")
        self.assertNotEqual(os.stat(status).st_mtime_ns, before, "changed data did not run")

        with open(os.path.join(sessions, "dataset_description.json")) as handle:
            self.assertEqual(handle.read(), foreign)
        third = snakemake(self.work, sessions, "--dry-run")
        self.assertIn("Nothing to be done", third.stdout + third.stderr)


class Unreadable(Folder):
    """As a user who cannot read everything: a row for every session, always."""

    def test_every_session_gets_a_row(self):
        if os.geteuid() == 0 and not shutil.which("setpriv"):
            self.skipTest("running as root, and setpriv is missing to run as another user")
        user = NOBODY if os.geteuid() == 0 else None
        # A copy of the program and the workflow that the user can reach.
        cdi = os.path.join(self.work, "cdi")
        shutil.copy(CDI, cdi)
        snakefile_folder = os.path.join(self.work, "workflow")
        shutil.copytree(WORKFLOW, snakefile_folder)
        sessions = os.path.join(self.work, "sessions")
        for name in ("good", "locked", "closed", "readonly"):
            phantom(os.path.join(sessions, name))
        if user is not None:
            for folder, _, files in os.walk(self.work):
                os.chown(folder, user, user)
                for name in files:
                    os.chown(os.path.join(folder, name), user, user)
        os.chmod(os.path.join(sessions, "locked", "phantom.cdi"), 0)
        os.chmod(os.path.join(sessions, "closed"), 0)
        # A job that fails as a job: it cannot write its log in a read-only folder.
        os.chmod(os.path.join(sessions, "readonly"), 0o555)
        self.addCleanup(os.chmod, os.path.join(sessions, "closed"), 0o755)
        self.addCleanup(os.chmod, os.path.join(sessions, "readonly"), 0o755)

        result = snakemake(self.work, sessions, "--keep-going", user=user, cdi=cdi,
                           snakefile=os.path.join(snakefile_folder, "Snakefile"))
        summary = os.path.join(sessions, "summary.csv")
        self.assertTrue(os.path.exists(summary), result.stderr[-3000:])
        rows = summary_rows(summary)
        self.assertEqual(sorted(rows), ["closed", "good", "locked", "readonly"])
        self.assertEqual(rows["good"]["status"], "completed")
        self.assertEqual(rows["locked"]["status"],
                         "not run: cannot read phantom.cdi (Permission denied)")
        self.assertEqual(rows["closed"]["status"],
                         "not run: cannot read the folder (Permission denied)")
        self.assertEqual(rows["readonly"]["status"], "failed: the job did not finish (no run.json)")


class UnfinishedJobs(Folder):
    """A session whose job did not finish says what its run.json says, if anything."""

    def test_rows(self):
        cases = [
            ("no record", None, "failed: the job did not finish (no run.json)"),
            ("interrupted", {"status": "stopped", "errors": ["Stopped by the user."]},
             "failed: the job did not finish (run.json says stopped: Stopped by the user.)"),
            ("an earlier run's", {"status": "completed", "errors": []},
             "failed: the job did not finish (run.json says completed)"),
        ]
        for name, record, expected in cases:
            with self.subTest(name):
                folder = os.path.join(self.work, name.replace(" ", "_"))
                phantom(folder)
                if record is not None:
                    with open(os.path.join(folder, "run.json"), "w") as handle:
                        json.dump(record, handle)
                self.assertEqual(summarize.row(folder, name, "cdi_session.json")["status"],
                                 expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
