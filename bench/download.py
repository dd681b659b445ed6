#!/usr/bin/env python3
"""Download engine speed against curl and aria2c, all from nginx on loopback.

    bash scripts/bench download          (build, Wine prefix and tools set up)
    source scripts/testenv build/bench-wineprefix     (or by hand)
    QB_BIN_DIR=build/x86_64 python3 bench/download.py [--size-mib 256]

Prints the times of one run and their ratios: the engine's download + join +
verification against `curl` (one stream) + `md5sum` and `aria2c -x4 -s4` +
`md5sum`; GetFileMd5's throughput against `md5sum`; the probe's peak working
set after the download and after the verification."""
import argparse
import hashlib
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "testing"))
os.environ.setdefault("QB_BIN_DIR", str(ROOT / "build" / "x86_64"))
import httpserver  # noqa: E402
import qbtest  # noqa: E402


def ensure_tools():
    missing = [tool for tool in ("nginx", "aria2c", "curl", "md5sum") if shutil.which(tool) is None
               and not os.path.exists("/usr/sbin/" + tool)]
    if missing:
        subprocess.run(["apt-get", "install", "-y", "nginx", "aria2", "curl"], check=True)


def start_nginx(root, port, work):
    conf = work / "nginx.conf"
    conf.write_text(f"""
daemon off;
master_process off;
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log off;
    sendfile on;
    client_body_temp_path {work}/body;
    proxy_temp_path {work}/proxy;
    fastcgi_temp_path {work}/fastcgi;
    uwsgi_temp_path {work}/uwsgi;
    scgi_temp_path {work}/scgi;
    server {{
        listen 127.0.0.1:{port};
        root {root};
    }}
}}
""")
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    process = subprocess.Popen([nginx, "-c", str(conf), "-p", str(work)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return process
        except OSError:
            time.sleep(0.1)
    process.kill()
    raise RuntimeError("nginx did not start")


def timed(command, cwd=None):
    begin = time.perf_counter()
    subprocess.run(command, check=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - begin


def values(output):
    result = {}
    for line in output.decode("latin-1").splitlines():
        key, sep, value = line.partition("=")
        if sep:
            result[key] = value
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mib", type=int, default=256)
    args = parser.parse_args()
    if "WINEPREFIX" not in os.environ:
        sys.exit("no Wine prefix: run it through `bash scripts/bench` or source scripts/testenv first")
    ensure_tools()

    work = pathlib.Path(tempfile.mkdtemp(prefix="qbbench_"))
    os.chmod(work, 0o755)
    try:
        served = work / "www"
        served.mkdir()
        os.chmod(served, 0o755)
        data_path = served / "update.zip"
        with open(data_path, "wb") as f:
            for _ in range(args.size_mib):
                f.write(os.urandom(1 << 20))
        os.chmod(data_path, 0o644)
        digest = hashlib.md5(data_path.read_bytes()).hexdigest()
        port = httpserver.closed_port()
        nginx = start_nginx(served, port, work)
        url = f"http://127.0.0.1:{port}/update.zip"
        try:
            out = work / "out"
            out.mkdir()
            curl_s = timed(["sh", "-c", f"curl -s -o curl.bin {url} && md5sum curl.bin"], cwd=out)
            aria_s = timed(["sh", "-c", f"aria2c -q -x4 -s4 --allow-overwrite=true -o aria.bin {url} "
                                        "&& md5sum aria.bin"], cwd=out)
            md5sum_s = timed(["md5sum", str(data_path)])

            updater = work / "updater"
            updater.mkdir()
            probe = updater / "download_probe.exe"
            shutil.copy(qbtest.binary("download_probe.exe"), probe)
            (updater / "ProductConfig.xml").write_text(
                "<?xml version=\"1.0\"?><Config><CacheName>dlbench</CacheName></Config>")
            qbtest.run(probe, "idle", "0", cwd=updater)  # wine warm-up
            begin = time.perf_counter()
            engine = qbtest.run(probe, "engine", url + "?1", digest, cwd=updater, timeout=600)
            engine_process_s = time.perf_counter() - begin
            v = values(engine.stdout)
            if v.get("check") != "1":
                raise RuntimeError("engine run failed: " + engine.stdout.decode("latin-1"))
            engine_s = (int(v["start_ms"]) + int(v["check_ms"])) / 1000.0

            md5_run = values(qbtest.run(probe, "md5", qbtest.unix_to_windows(data_path), cwd=updater,
                                        timeout=600).stdout)
            get_md5_s = int(md5_run["md5_ms"]) / 1000.0
        finally:
            nginx.kill()
            nginx.wait()

        mib = args.size_mib
        print(f"archive: {mib} MiB from nginx on 127.0.0.1")
        print(f"curl + md5sum:            {curl_s:7.3f} s")
        print(f"aria2c -x4 -s4 + md5sum:  {aria_s:7.3f} s")
        print(f"engine download+join+check: {engine_s:7.3f} s  (download+join {int(v['start_ms'])/1000:.3f} s, "
              f"check {int(v['check_ms'])/1000:.3f} s; whole wine process {engine_process_s:.3f} s)")
        print(f"ratio engine / (curl + md5sum):   {engine_s / curl_s:5.2f}  (goal <= 1.5)")
        print(f"ratio engine / (aria2c + md5sum): {engine_s / aria_s:5.2f}")
        print(f"GetFileMd5: {mib / get_md5_s:7.1f} MiB/s   md5sum: {mib / md5sum_s:7.1f} MiB/s   "
              f"ratio md5sum time / GetFileMd5 time: {md5sum_s / get_md5_s:5.2f}")
        print(f"peak working set: after download {int(v['peak_ws_download']) / 2**20:.1f} MiB, "
              f"after verification {int(v['peak_ws_check']) / 2**20:.1f} MiB; "
              f"GetFileMd5 alone {int(md5_run['peak_ws']) / 2**20:.1f} MiB")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
