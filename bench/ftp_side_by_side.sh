#!/usr/bin/env bash
# Times sending 50 saved pictures (the main road's save of a 12-megapixel
# photograph: 1600 pixels, at most 300 KB, under 50 names) to pyftpdlib on
# 127.0.0.1, each tool in one connection, side by side in one run: our FTP
# client in passive and in active mode, the upload dialog's whole road
# (login, folder made, listing, one STOR a file), curl -T with the 50 files
# in both modes, and python's ftplib. Each run of a tool goes to a fresh
# folder and is checked file by file. Prints times and the ratios to curl.
# (curl 7.88 in passive mode often waits a whole second before it opens a
# data connection; its active mode does not, so both are shown.)
#   bench/ftp_side_by_side.sh [picture.jpg]    RUNS=n (default 5), COUNT=n (default 50), BUILD=dir (default build)
set -euo pipefail
count=${COUNT:-50}
RUNS=${RUNS:-5}
. "$(dirname "$0")/bench_setup.sh" "${1:-}" trovisk_ftp_upload trovisk_mainroad

/usr/bin/python3 - "$build" "$tmp" "$runs" "$picture" "$count" <<'PY'
import os, shutil, statistics, subprocess, sys, time
build, tmp, runs, src, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=f"{tmp}/config", XDG_DATA_HOME=f"{tmp}/data",
           XDG_CACHE_HOME=f"{tmp}/cache", DBUS_SESSION_BUS_ADDRESS="", XDG_RUNTIME_DIR=tmp)
pictures, served = f"{tmp}/pictures", f"{tmp}/served"
os.makedirs(pictures)
os.makedirs(served)
subprocess.run([f"{build}/bench/trovisk_mainroad", src, f"{tmp}/saved.jpg", "1600", "300", "item"], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
files = []
for i in range(1, count + 1):
    files.append(f"{pictures}/sized_{i:03d}.jpg")
    shutil.copyfile(f"{tmp}/saved.jpg", files[-1])
size = os.path.getsize(files[0])

# The server: started here, stopped by its process id at the end.
server = subprocess.Popen(["/usr/bin/python3", "tests/common/ftp_server.py", served, "--user",
                           "Anonymous:guest:elradfmwMT"], stdout=subprocess.PIPE, text=True)
try:
    port = int(server.stdout.readline())

    def run(cmd):
        return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              env=env).stderr

    clicks = []

    def ours(folder, mode="client"):
        run([f"{build}/bench/trovisk_ftp_upload", mode, "127.0.0.1", str(port), "Anonymous", "guest", folder]
            + files)

    def ours_active(folder):
        ours(folder, "active")

    def dialog(folder):
        err = run([f"{build}/bench/trovisk_ftp_upload", "dialog", "127.0.0.1", str(port), "Anonymous", "guest",
                   "/" + folder] + files)
        clicks.append(float(err.split("upload ")[1].split(" ms")[0]) / 1000)

    def curl(folder, extra=()):
        run(["curl", "-s", "-S", "--ftp-create-dirs", *extra, "-u", "Anonymous:guest", "-T",
             "{" + ",".join(files) + "}", f"ftp://127.0.0.1:{port}/{folder}/"])

    def curl_active(folder):
        curl(folder, ("--ftp-port", "127.0.0.1"))

    def ftplib(folder):
        run(["/usr/bin/python3", "-c", "import ftplib, os, sys\n"
             "f = ftplib.FTP(); f.connect('127.0.0.1', int(sys.argv[1])); f.login('Anonymous', 'guest')\n"
             "f.mkd(sys.argv[2]); f.cwd(sys.argv[2])\n"
             "for p in sys.argv[3:]:\n"
             "    with open(p, 'rb') as h: f.storbinary('STOR ' + os.path.basename(p), h)\n"
             "f.quit()\n", str(port), folder] + files)

    tools = [("trovisk client", ours), ("trovisk active", ours_active), ("trovisk dialog", dialog),
             ("curl -T", curl), ("curl -T active", curl_active), ("python ftplib", ftplib)]
    times = {}
    for r in range(runs):  # interleaved, so load from elsewhere hits every tool alike
        for name, fn in tools:
            folder = f"run{r}_{name.replace(' ', '_')}"
            t0 = time.perf_counter()
            fn(folder)
            times.setdefault(name, []).append(time.perf_counter() - t0)
            got = sorted(os.listdir(f"{served}/{folder}"))
            if got != [os.path.basename(p) for p in files] or any(
                    os.path.getsize(f"{served}/{folder}/{n}") != size for n in got):
                sys.exit(f"{name}: the files did not all arrive whole")
            shutil.rmtree(f"{served}/{folder}")
finally:
    server.terminate()
    server.wait()

total = count * size
print(f"{count} pictures of {size} bytes ({total / 1e6:.1f} MB) to pyftpdlib on 127.0.0.1, one connection each; "
      f"{os.cpu_count()} cores; {runs} runs; load {os.getloadavg()[0]:.1f}")
print(f"{'tool':16} {'best ms':>9} {'median ms':>10} {'MB/s (best)':>12}")
for name, _ in tools:
    best = min(times[name])
    print(f"{name:16} {best * 1000:9.1f} {statistics.median(times[name]) * 1000:10.1f} {total / best / 1e6:12.1f}")
times["dialog OK alone"] = clicks
print(f"{'dialog OK alone':16} {min(clicks) * 1000:9.1f} {statistics.median(clicks) * 1000:10.1f} "
      f"{total / min(clicks) / 1e6:12.1f}   (the click to the closed connection, without start-up)")
for ours_name, curl_name in (("trovisk client", "curl -T"), ("trovisk dialog", "curl -T"),
                              ("python ftplib", "curl -T"), ("trovisk active", "curl -T active"),
                              ("trovisk client", "curl -T active"), ("trovisk dialog", "curl -T active"),
                              ("dialog OK alone", "curl -T active"), ("python ftplib", "curl -T active")):
    print(f"{ours_name} / {curl_name}: best {min(times[ours_name]) / min(times[curl_name]):.2f}x, "
          f"median {statistics.median(times[ours_name]) / statistics.median(times[curl_name]):.2f}x")
PY
