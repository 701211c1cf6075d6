"""Whether a SLURM cluster could ever run the workflow's jobs, asked before any is submitted.

SLURM accepts a job that asks for more CPUs or memory than any node of its partition
has, and leaves it pending for ever (Reason=PartitionConfig); Snakemake then waits
without a word. The Snakefile asks sinfo first and stops with one line instead.
"""
import subprocess


def submits_to_slurm(argv):
    """True for the Snakemake command that submits jobs to SLURM: Snakemake 7's
    --slurm, Snakemake 8's --executor slurm (or -e slurm); not the job step that runs
    inside a job (--slurm-jobstep, --executor slurm-jobstep)."""
    for at, word in enumerate(argv):
        if word == "--slurm":
            return True
        if word in ("--executor", "-e") and at + 1 < len(argv) and argv[at + 1] == "slurm":
            return True
        if word == "--executor=slurm":
            return True
    return False


def default_partition(workflow):
    """The partition given by --default-resources slurm_partition=NAME, or None."""
    for holder in (workflow, getattr(workflow, "resource_settings", None)):
        resources = getattr(holder, "default_resources", None)
        value = getattr(resources, "_args", {}).get("slurm_partition") if resources else None
        if value:
            return str(value).strip("'\"")
    return None


def parse_nodes(text):
    """sinfo -h -N -o '%P|%c|%m' -> [(partition, cpus, memory_mb)]; the default
    partition keeps its '*'."""
    nodes = []
    for line in text.splitlines():
        fields = line.strip().split("|")
        if len(fields) != 3:
            continue
        try:
            nodes.append((fields[0], int(fields[1].rstrip("+")), int(fields[2].rstrip("+"))))
        except ValueError:
            continue
    return nodes


def misfit(nodes, partition, threads, mem_mb):
    """One line saying why no node could run a job of threads CPUs and mem_mb MiB in
    partition (the default partition when None); None when some node could."""
    if partition:
        chosen = [n for n in nodes if n[0].rstrip("*") == partition]
        where = f"partition '{partition}'"
        if not chosen:
            known = sorted({n[0].rstrip("*") for n in nodes})
            return (f"SLURM has no partition '{partition}' (sinfo shows: "
                    f"{', '.join(known) or 'none'}); set slurm_partition to one of them.")
    else:
        chosen = [n for n in nodes if n[0].endswith("*")] or nodes
        if not chosen:
            return "sinfo shows no SLURM node at all; no job could ever start."
        names = sorted({n[0].rstrip("*") for n in chosen})
        where = f"partition '{', '.join(names)}'"
    if any(cpus >= threads and memory >= mem_mb for _, cpus, memory in chosen):
        return None
    most_cpus = max(cpus for _, cpus, _ in chosen)
    most_memory = max(memory for _, _, memory in chosen)
    return (f"no node of {where} can run a session's job, which asks for threads={threads} "
            f"CPUs and mem_mb={mem_mb} MiB: its nodes offer at most {most_cpus} CPUs and "
            f"{most_memory} MiB; lower threads or mem_mb (--config), or choose another "
            f"partition.")


def check(partition, threads, mem_mb):
    """misfit() for the nodes sinfo shows now; None also when sinfo cannot be asked
    (sbatch then says why)."""
    try:
        result = subprocess.run(["sinfo", "-h", "-N", "-o", "%P|%c|%m"], capture_output=True,
                                text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if result.returncode != 0:
        return None
    return misfit(parse_nodes(result.stdout), partition, threads, mem_mb)
