"""zelmor-render's batch mode on Dask's distributed scheduler.

    python3 -m zelmor.batch [SETTINGS] --output-dir DIR [--format F] [--json] INPUT... \\
        [--scheduler tcp://HOST:8786 | tls://HOST:8786] [--workers N]
        [--tls-ca-file CA --tls-cert CERT --tls-key KEY] [--connect-timeout 30s]

Takes zelmor-render's settings and batch options and gives its file naming, JSON objects, exit
codes, "N done, M failed" line and progress bar. Without --scheduler it starts a LocalCluster on
this machine (one worker process per core, or --workers N), bound to the loopback. With
--scheduler it sends the work to a running cluster, whose machines must all reach the inputs
and the output folder under the same paths. Over tls:// the certificate options (or Dask's own
configuration, distributed.comm.tls) say who this client is.

Each file is one task. It renders into a hidden folder of the run's own in the output folder
and is moved into place on success, so a worker that dies mid-file leaves no partial output; the
scheduler runs the task again on another worker. The run removes that folder when it ends, and
nothing of any other run's or zelmor-render's writing into the same folder.
"""

import argparse
import os
import secrets
import shutil
import sys

from . import _zelmor, _Paths, _unspelled


def _render_one(args, folder, index, run):
    """One file of the batch (the input at index), rendered and named by the engine as
    zelmor-render renders and names it: (exit status, its lines for standard output, its
    errors). Paths are bytes; run is the run's private folder in the output folder."""
    # A folder of this attempt's own: once rendered, the output is the only file in it. The
    # engine writes it there, and it is moved into place here, under the name the OS gives it:
    # the engine holds a name that is not UTF-8 only as a stand-in.
    attempt = os.path.join(run, secrets.token_hex(8).encode())
    os.makedirs(attempt)
    try:
        with _Paths(folder) as paths:
            status, out, err = _zelmor.render_batch_file([paths.arg(arg) for arg in args], paths.folder, index, paths.arg(attempt))
            out, err = paths.restore(out), paths.restore(err)
        if status == 0:
            for name in os.listdir(attempt):
                os.replace(os.path.join(attempt, name), os.path.join(os.path.dirname(run), _unspelled(os.fsdecode(name))))
    finally:
        shutil.rmtree(attempt, ignore_errors=True)
    return status, out, err


def _os_bytes(text):
    """Text with names as the OS gave them (os.fsdecode's str) as those bytes."""
    return text.encode("utf-8", "surrogateescape")


def _write(writes):
    """What the engine's printer wrote: (1 for standard output or 2 for standard error, bytes)."""
    for stream, text in writes:
        stream = sys.stdout if stream == 1 else sys.stderr
        stream.write(text.decode("utf-8", "surrogateescape"))
        stream.flush()


def _split(argv):
    """Our own options apart from zelmor-render's."""
    ours = argparse.ArgumentParser(prog="python3 -m zelmor.batch", add_help=False)
    ours.add_argument("--scheduler")
    ours.add_argument("--workers", type=int)
    ours.add_argument("--tls-ca-file")
    ours.add_argument("--tls-cert")
    ours.add_argument("--tls-key")
    ours.add_argument("--connect-timeout", default="30s")
    ours.add_argument("--help", "-h", action="store_true")
    return ours.parse_known_args(argv)


def _client(options):
    from distributed import Client, LocalCluster
    from distributed.security import Security

    if options.scheduler:
        security = None
        if options.tls_ca_file or options.tls_cert or options.tls_key:
            security = Security(tls_ca_file=options.tls_ca_file, tls_client_cert=options.tls_cert,
                                tls_client_key=options.tls_key, require_encryption=True)
        return Client(options.scheduler, security=security, timeout=options.connect_timeout), None

    workers = options.workers or os.cpu_count() or 1
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None)
    return Client(cluster), cluster


def _replaces_its_input(folder, plan):
    """The output (as the engine names it) that would replace its own input, if any. The engine
    checks this too, but an input whose name is not UTF-8 reaches it under another name."""
    for name, output in zip(plan["inputs"], plan["outputs"]):
        if os.path.normpath(os.path.join(folder, output)) == os.path.normpath(os.path.join(folder, name)):
            return output
    return None


def main(argv=None):
    """Runs a batch from a command line (``sys.argv[1:]`` by default) and returns the exit
    status: 0 when every file was rendered, 1 for a usage error (nothing rendered), 2 when any
    file failed or the cluster could not be reached."""
    options, args = _split([os.fsdecode(arg) for arg in (sys.argv[1:] if argv is None else argv)])

    if options.help:
        print(__doc__.strip())
        return 0

    # Names are printed as the OS gave them, UTF-8 or not, as zelmor-render prints them.
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="surrogateescape")

    folder = os.getcwdb()
    args = [os.fsencode(arg) for arg in args]
    with _Paths(folder) as paths:
        status, message, plan = _zelmor.check_render([paths.arg(arg) for arg in args], paths.folder)
        message = paths.restore(message)
        if plan is not None:
            plan["inputs"] = [paths.given(name) for name in plan["inputs"]]
            plan["outputs"] = [paths.restore(name) for name in plan["outputs"]]
            plan["output_dir"] = paths.given(plan["output_dir"])

    if status != 0:
        print("zelmor.batch: " + message, file=sys.stderr)
        return status

    if not plan["output_dir"]:
        print("zelmor.batch: a batch needs --output-dir DIR", file=sys.stderr)
        return 1

    replaced = _replaces_its_input(os.fsdecode(folder), plan)
    if replaced:
        print("zelmor.batch: '%s' would replace its own input" % replaced, file=sys.stderr)
        return 1

    output_dir = os.path.join(os.fsdecode(folder), plan["output_dir"])

    try:
        os.makedirs(output_dir, exist_ok=True)
    except OSError:
        print("zelmor.batch: cannot make the folder '%s'" % plan["output_dir"], file=sys.stderr)
        return 2

    inputs = plan["inputs"]
    json_output, quiet = plan["json"], plan["quiet"]

    try:
        client, cluster = _client(options)
    except Exception as error:  # unreachable, refused (TLS), or a cluster that would not start
        where = options.scheduler or "a local cluster"
        print("zelmor.batch: cannot reach %s: %s" % (where, error or type(error).__name__), file=sys.stderr)
        return 2

    # The run's own folder for what its workers are writing, named so that no other run's is.
    run = os.fsencode(os.path.join(output_dir, ".zelmor-batch-" + secrets.token_hex(8)))

    try:
        from distributed import as_completed

        futures = [client.submit(_render_one, args, folder, i, run, pure=False) for i in range(len(inputs))]
        index = {future.key: i for i, future in enumerate(futures)}
        # zelmor-render's printing: each file's lines in the order of the inputs, as soon as it
        # and those before it are done, and its bar, which counts files here (a worker's frames
        # are rendered in another process).
        printer = _zelmor.BatchPrinter(len(inputs), json_output, quiet, sys.stderr.isatty())
        _write(printer.show_progress(0, len(inputs)))

        for future in as_completed(futures):
            i = index[future.key]
            try:
                file_status, out, err = future.result()
            except Exception as error:  # the task itself failed (its workers kept dying)
                file_status, out, err = 2, "", "zelmor-render: '%s' could not be rendered: %s\n" % (inputs[i], error)
            _write(printer.add(i, file_status, _os_bytes(out), _os_bytes(err)))
            _write(printer.show_progress(printer.printed, len(inputs)))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
        # What workers that died mid-file left (their files were rendered again).
        shutil.rmtree(run, ignore_errors=True)

    # The closing count last, after whatever the cluster said as it closed.
    status, writes = printer.finish()
    _write(writes)
    return status


if __name__ == "__main__":
    sys.exit(main())
