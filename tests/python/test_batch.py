"""python3 -m zelmor.batch on Dask, all on the loopback: a LocalCluster, a cluster started as
separate `dask scheduler` and `dask worker` processes, a worker killed mid-file, and TLS with a
client the cluster's authority did not sign."""

import glob
import json
import os
import pathlib
import signal as signals
import subprocess
import sys
import time

import numpy
import pytest

from conftest import read_wav, render, signal, write_wav

SETTINGS = ["--set", "tract=1", "--set", "gain=10", "--set", "air=4", "--float", "--json"]


def batch(*args, cwd, timeout=300):
    result = subprocess.run([sys.executable, "-m", "zelmor.batch"] + list(args), capture_output=True, text=True,
                            cwd=cwd, timeout=timeout)
    return result.returncode, result.stdout, result.stderr


def make_inputs(folder, count, frames=48000, bad=True):
    names = []
    for i in range(count):
        name = "take%02d.wav" % i
        write_wav(folder / name, signal(1 + i % 2, frames, 44100 if i % 3 == 0 else 48000, seed=i), 44100 if i % 3 == 0 else 48000, bits=16)
        names.append(name)
    if bad:
        (folder / "broken.wav").write_bytes(b"RIFF\x10\x00\x00\x00WAVEnot audio")
        names.insert(1, "broken.wav")
    return names


def expect_same_as_zelmor_render(folder, names, status, out, err, others=()):
    """The batch's lines and files are zelmor-render's, and of the hidden files in its output
    folder only those of others (another run's writing there) are left."""
    code, expected_out, expected_err = render(*SETTINGS, "--output-dir", "expected", *names, cwd=folder)
    assert status == code, err
    assert out.replace("out/", "expected/") == expected_out
    assert err.strip().splitlines()[-1] == expected_err.strip().splitlines()[-1]  # "N done, M failed"
    for line in expected_out.splitlines():
        entry = json.loads(line)
        if "error" not in entry:
            ours = folder / entry["output"].replace("expected/", "out/")
            assert numpy.array_equal(read_wav(ours)[0], read_wav(folder / entry["output"])[0]), entry["output"]
    assert sorted(glob.glob(str(folder / "out" / ".*"))) == sorted(str(folder / "out" / name) for name in others), \
        "temporary files left behind, or another run's removed"


def test_a_local_cluster_gives_zelmor_render_s_files_and_lines(tmp_path):
    names = make_inputs(tmp_path, 4)
    # zelmor-render (or another batch) writing the same file into the same folder meanwhile:
    # its temporary file is its own business.
    (tmp_path / "out").mkdir()
    foreign = ".take00.wav.tmp-%d-0" % os.getpid()
    (tmp_path / "out" / foreign).write_bytes(b"another run's")
    status, out, err = batch(*SETTINGS, "--output-dir", "out", "--workers", "2", *names, cwd=tmp_path)
    assert "cannot read 'broken.wav'" in err
    expect_same_as_zelmor_render(tmp_path, names, status, out, err, others=[foreign])
    assert status == 2
    assert (tmp_path / "out" / foreign).read_bytes() == b"another run's"


def test_usage_errors_stop_the_batch_before_it_starts(tmp_path):
    names = make_inputs(tmp_path, 1, bad=False)
    status, _, err = batch("--set", "hpf=500", "--output-dir", "out", *names, cwd=tmp_path)
    assert status == 1 and "hpf" in err
    status, _, err = batch(*names, cwd=tmp_path)
    assert status == 1 and "output" in err.lower()
    assert not (tmp_path / "out").exists()


def test_folders_and_files_named_in_bytes_that_are_not_utf8_are_rendered_under_their_own_names(tmp_path):
    # An old archive's Latin-1 names: the working folder, the inputs and the output folder.
    names = make_inputs(tmp_path, 2, bad=False)
    code, expected_out, _ = render(*SETTINGS, "--output-dir", "expected", *names, cwd=tmp_path)
    assert code == 0
    expected = [json.loads(line) for line in expected_out.splitlines()]

    folder = os.path.join(os.fsencode(tmp_path), b"archiv-\xe9")
    os.mkdir(folder)
    ours = [b"chanson-\xe9t\xe9.wav", names[1].encode()]
    for name, theirs in zip(ours, names):
        os.link(tmp_path / theirs, os.path.join(folder, name))
    result = subprocess.run([sys.executable, "-m", "zelmor.batch", *SETTINGS, "--output-dir", b"sortie-\xe9", "--workers", "1",
                             *ours, b"absent-\xe9.wav"], capture_output=True, cwd=folder, timeout=300)
    assert result.returncode == 2, result.stderr.decode(errors="replace")[-3000:]
    assert b"zelmor-render: cannot read 'absent-\xe9.wav'" in result.stderr

    lines = [json.loads(line.decode("utf-8", "surrogateescape")) for line in result.stdout.splitlines()]
    assert [(entry["input"], entry["output"]) for entry in lines] == \
        [(os.fsdecode(name), os.fsdecode(b"sortie-\xe9/" + name)) for name in ours + [b"absent-\xe9.wav"]]
    for entry, reference in zip(lines, expected):
        assert {k: v for k, v in entry.items() if k not in ("input", "output")} == \
            {k: v for k, v in reference.items() if k not in ("input", "output")}
        produced = read_wav(os.fsdecode(os.path.join(folder, os.fsencode(entry["output"]))))[0]
        assert numpy.array_equal(produced, read_wav(tmp_path / reference["output"])[0]), entry["output"]
    assert sorted(os.listdir(os.path.join(folder, b"sortie-\xe9"))) == sorted(ours)


class Cluster:
    """A scheduler and workers started as a cluster's machines start them."""

    def __init__(self, folder, workers=2, tls=None):
        self.folder, self.processes = folder, []
        options = ["--tls-ca-file", tls["ca"], "--tls-cert", tls["cert"], "--tls-key", tls["key"]] if tls else []
        scheduler_file = folder / "scheduler.json"
        self.start(["dask", "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                    "--scheduler-file", str(scheduler_file)] + (["--protocol", "tls"] if tls else []) + options)
        deadline = time.time() + 60
        # The scheduler writes its file in more than one step: it may exist and still be empty.
        self.address = None
        while self.address is None and time.time() < deadline:
            try:
                self.address = json.loads(scheduler_file.read_text())["address"]
            except (OSError, ValueError, KeyError):
                time.sleep(0.1)
        if self.address is None:
            raise RuntimeError("the scheduler wrote no usable %s in time" % scheduler_file)
        for _ in range(workers):
            self.start(["dask", "worker", self.address, "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard"] + options)
        self.wait_for_workers(workers, options)

    def start(self, command):
        self.processes.append(subprocess.Popen(command, cwd=self.folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                               start_new_session=True))

    def wait_for_workers(self, count, tls_options):
        code = ("import sys; from distributed import Client; from distributed.security import Security\n"
                "a = sys.argv[1:]; s = Security(tls_ca_file=a[1], tls_client_cert=a[2], tls_client_key=a[3], require_encryption=True) if len(a) > 1 else None\n"
                "c = Client(sys.argv[1], security=s, timeout='60s'); c.wait_for_workers(%d, timeout=60); c.close()" % count)
        subprocess.run([sys.executable, "-c", code, self.address] + tls_options[1::2], check=True, timeout=120)

    def workers(self):
        """The processes that render (each worker's own, under its nanny)."""
        result = subprocess.run(["pgrep", "-f", "distributed.cli.dask_worker|dask worker|from multiprocessing"],
                                capture_output=True, text=True)
        return [int(pid) for pid in result.stdout.split()]

    def close(self):
        """Stops every process of the cluster, the workers' own under their nannies included, and
        returns only once they are all gone (tests after this one may want the whole machine)."""
        for process in self.processes:
            try:
                os.killpg(process.pid, signals.SIGTERM)
            except ProcessLookupError:
                pass
        for process in self.processes:
            process.wait(timeout=30)
        deadline = time.time() + 30
        for process in self.processes:
            while True:
                try:
                    os.killpg(process.pid, signals.SIGKILL if time.time() > deadline else 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)


@pytest.fixture
def cluster(tmp_path):
    started = Cluster(tmp_path)
    yield started
    started.close()


def test_a_cluster_of_separate_processes_gives_zelmor_render_s_files(tmp_path, cluster):
    names = make_inputs(tmp_path, 5)
    status, out, err = batch(*SETTINGS, "--output-dir", "out", "--scheduler", cluster.address, *names, cwd=tmp_path)
    expect_same_as_zelmor_render(tmp_path, names, status, out, err)


def test_a_worker_killed_mid_file_leaves_no_partial_output_and_the_batch_completes(tmp_path, cluster):
    names = make_inputs(tmp_path, 6, frames=48000 * 40, bad=False)
    run = subprocess.Popen([sys.executable, "-m", "zelmor.batch", *SETTINGS, "--output-dir", "out", "--scheduler", cluster.address, *names],
                           cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    # A file being rendered is a hidden temporary in the run's own folder within the output
    # folder, named with the worker's process ID: that worker is killed in the middle of it.
    killed = None
    deadline = time.time() + 120
    while killed is None and time.time() < deadline and run.poll() is None:
        for temporary in glob.glob(str(tmp_path / "out" / ".zelmor-batch-*" / "*" / ".*.tmp-*")):
            pid = int(temporary.rsplit(".tmp-", 1)[1].split("-")[0])
            try:
                os.kill(pid, signals.SIGKILL)
                killed = temporary
            except ProcessLookupError:
                continue
            break
        time.sleep(0.002)

    out, err = run.communicate(timeout=300)
    assert killed, "no file was caught in the middle of rendering"
    expect_same_as_zelmor_render(tmp_path, names, run.returncode, out, err)
    assert run.returncode == 0


def certificates(folder):
    """A cluster's authority and a certificate it signed; another authority and a client
    certificate that one signed."""
    def openssl(*args):
        subprocess.run(["openssl"] + list(args), cwd=folder, check=True, capture_output=True)

    for authority in ("ca", "rogue-ca"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + authority,
                "-keyout", authority + ".key", "-out", authority + ".pem")
    for name, authority in (("node", "ca"), ("rogue", "rogue-ca")):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout", name + ".key", "-out", name + ".csr")
        openssl("x509", "-req", "-in", name + ".csr", "-CA", authority + ".pem", "-CAkey", authority + ".key",
                "-CAcreateserial", "-days", "2", "-out", name + ".pem")
    return {"ca": str(folder / "ca.pem"), "cert": str(folder / "node.pem"), "key": str(folder / "node.key")}


def test_over_tls_the_cluster_renders_and_refuses_a_client_its_authority_did_not_sign(tmp_path):
    tls = certificates(tmp_path)
    cluster = Cluster(tmp_path, workers=1, tls=tls)
    try:
        assert cluster.address.startswith("tls://")
        names = make_inputs(tmp_path, 2, bad=False)
        status, out, err = batch(*SETTINGS, "--output-dir", "out", "--scheduler", cluster.address, "--tls-ca-file", tls["ca"],
                                 "--tls-cert", tls["cert"], "--tls-key", tls["key"], *names, cwd=tmp_path)
        expect_same_as_zelmor_render(tmp_path, names, status, out, err)

        for leftover in (tmp_path / "out").iterdir():
            leftover.unlink()
        status, out, err = batch(*SETTINGS, "--output-dir", "out", "--scheduler", cluster.address, "--tls-ca-file", tls["ca"],
                                 "--tls-cert", str(tmp_path / "rogue.pem"), "--tls-key", str(tmp_path / "rogue.key"),
                                 "--connect-timeout", "5s", *names, cwd=tmp_path)
        assert status == 2 and "cannot reach" in err
        assert list((tmp_path / "out").iterdir()) == []
    finally:
        cluster.close()
