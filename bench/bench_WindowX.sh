#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# F5 of one big file as a user meets it, beside `cp -a` on the same data, in rounds that alternate
# which side goes first (medians, with the spread):
#  - ours: the real program started fresh (default settings, a fresh HOME) under Xvfb with a window
#    manager (openbox), `-QBLeft src -QBRight dst`; 1 s after its window maps, End then F5 (through
#    XTEST, as the X server sends a user's keys), Return as soon as the window manager has given
#    the operation's dialog the focus (bench/xwatch.c follows it); the clock runs from F5 until the destination is complete on disk (its name, the source's size and
#    modification time), then the program is ended;
#  - the peer: `cp -a src/big.bin dst/`, from its spawn to its exit;
#  - cold: the source written back and dropped from the page cache (POSIX_FADV_DONTNEED) before
#    each side; warm: read into the page cache before each side. The destination is removed and
#    the volume synced before each side.
# Beside each row: the CPU the copying process used and the function-call interrupts (IPIs) the
# machine took meanwhile (/proc/interrupts CAL), and the load average.
# Usage: bench/bench_WindowX.sh <build dir | program> [parent folder on disk] [rounds] [rows]
#   rows: cold,warm (default both). QB_BENCH_BIG_MIB sets the file's size (default 2048).
#   QB_BENCH_ATTACH: a command run from F5 until the file is complete, "{pid}" replaced by the
#   program's process id (e.g. 'perf stat -e context-switches,cpu-migrations -p {pid}'); it is
#   ended with SIGINT, its output goes to the error output. QB_BENCH_END_WAIT: seconds between End
#   and F5 (default 0.05).
#   QB_BENCH_SETTLE=<MiB>: memory touched and freed just before each side starts, so that both meet
#   the same state of the machine's memory (default none; see settle()).
#   QB_BENCH_PEER_WAIT: by default `cp -a` waits after its preparation as long as the program took
#   from its preparation to F5 (see the comment at peer()); 0 starts it at once.
# Beside "from F5", each row gives "from Return" (the copy itself, as cp's time) and the time from
# F5 to Return (the operation's dialog shown and given the focus by the window manager).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"; parent="${2:-/var/tmp}"; rounds="${3:-7}"; rows="${4:-cold,warm}"
. "$here/xbench.sh"
xb_need xdotool xdotool Xvfb xvfb openbox openbox
xb_peers none
if [ -f "$build" ]; then
  qb="$(realpath "$build")"
  build="$(dirname "$qb")/.."
else
  cmake --build "$build" -j3 --target quillbarrow >/dev/null
  qb="$(cd "$build/bin" && pwd)/quillbarrow"
fi
xb_xwatch "$build"

work="$(mktemp -d "$parent/qb-windowx.XXXXXX")"
chmod 755 "$work"
XB_WORK="$work"
cleanup() {
  [ -z "${WMPID:-}" ] || kill "$WMPID" 2>/dev/null || true
  xb_stop_x 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/src" "$work/dst"
size_mib="${QB_BENCH_BIG_MIB:-2048}"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/src/big.bin"
touch -d '2020-01-02 03:04:05.123456789' "$work/src/big.bin"
if [ "$(id -u)" = 0 ]; then chown -R $XB_UID:$XB_UID "$work/src" "$work/dst"; fi
sync -f "$work/src/big.bin"

xb_start_x
"${XB_AS[@]}" openbox >/dev/null 2>&1 &
WMPID=$!
sleep 1
echo "load before: $(uptime)"
python3 - "$qb" "$work" "$rounds" "$rows" "$XB_WORK" "$XWATCH" "${XB_AS[@]}" <<'PY'
import os, shutil, signal, statistics, subprocess, sys, time

qb, work, rounds, rows, xbwork = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4].split(","), sys.argv[5]
xwatch = sys.argv[6]
as_user = sys.argv[7:]
src, dst = os.path.join(work, "src"), os.path.join(work, "dst")
big = os.path.join(src, "big.bin")
target = os.path.join(dst, "big.bin")
want = os.stat(big)
uid = 65534 if os.getuid() == 0 else os.getuid()

def ns():
    return time.monotonic_ns()

def cal():
    with open("/proc/interrupts") as f:
        for line in f:
            if line.lstrip().startswith("CAL:"):
                return sum(int(v) for v in line.split()[1:] if v.isdigit())
    return 0

def cpu_ms(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0

def copy_thread_ms(pid, seen):
    # The CPU of the thread that copies (kept per thread id: it may end before the file is seen).
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                    comm, rest = f.read().split(" (", 1)[1].rsplit(")", 1)
                if comm.startswith("qb::TtrdFileOp"):
                    fields = rest.split()
                    seen[tid] = (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")
            except OSError:
                pass
    except OSError:
        pass
    return sum(seen.values())

def complete():
    try:
        st = os.stat(target)
    except OSError:
        return False
    return st.st_size == want.st_size and st.st_mtime_ns == want.st_mtime_ns

def evict(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)

def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass

prepared = [0]

def prepare(cold):
    shutil.rmtree(dst, ignore_errors=True)
    os.mkdir(dst)
    os.chown(dst, uid, uid)
    fd = os.open(work, os.O_RDONLY | os.O_DIRECTORY)
    os.syncfs(fd) if hasattr(os, "syncfs") else subprocess.run(["sync", "-f", work])
    os.close(fd)
    (evict if cold else warm)(big)
    prepared[0] = ns()

def settle():
    # QB_BENCH_SETTLE=<MiB>: just before each side's clock starts, a helper touches that much memory
    # and frees it, so that both copies meet the same state of the machine's memory (on a virtual
    # machine the host takes freed memory back within seconds, and a copy that meets that state
    # runs several times longer, whichever program makes it): a second view of the same rounds.
    mib = int(os.environ.get("QB_BENCH_SETTLE", "0"))
    if mib > 0:
        subprocess.run(["dd", "if=/dev/zero", "of=/dev/null", "bs=%dM" % mib, "count=1"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def windows(pid):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return set(r.stdout.split())

def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)

def fresh_home():
    home = os.path.join(xbwork, "home.%d" % ns())
    for sub in (".config", ".local/share", ".cache", ".run"):
        os.makedirs(os.path.join(home, sub))
    os.chmod(os.path.join(home, ".run"), 0o700)
    for root, dirs, files in os.walk(home):
        os.chown(root, uid, uid)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home + "/.run")
    return home, env

def ours(cold):
    home, env = fresh_home()
    prog = subprocess.Popen(as_user + [qb, "-QBLeft", src, "-QBRight", dst], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        shown = set()
        while not shown and time.monotonic() < deadline:
            shown = windows(prog.pid)
            if not shown:
                time.sleep(0.01)
        if not shown:
            return None
        time.sleep(1.0)
        key("End")
        time.sleep(float(os.environ.get("QB_BENCH_END_WAIT", "0.05")))
        attach = None
        if os.environ.get("QB_BENCH_ATTACH"):
            attach = subprocess.Popen(os.environ["QB_BENCH_ATTACH"].replace("{pid}", str(prog.pid)), shell=True,
                                      stdout=sys.stderr, start_new_session=True)
            time.sleep(0.5)
        settle()
        cal0, cpu0 = cal(), cpu_ms(prog.pid)
        gaps.append((ns() - prepared[0]) / 1e9)
        # F5, and Return as soon as the window manager has given the operation's dialog the focus
        # (before that it would reach the list, and open the file); xwatch follows the focus.
        keys = subprocess.Popen([xwatch, "answer", "F5", "Return"], stdout=subprocess.PIPE, text=True)
        copier, polls = {}, 0
        while time.monotonic() < deadline + 300:
            polls += 1
            if polls % 20 == 0:
                copy_thread_ms(prog.pid, copier)
            if complete():
                t1 = ns()
                if attach:
                    os.killpg(attach.pid, signal.SIGINT)
                    attach.wait()
                t0, answered = (int(v) for v in keys.communicate(timeout=60)[0].split())
                return ((t1 - t0) / 1e6, (t1 - answered) / 1e6 if answered > 0 else -1, cpu_ms(prog.pid) - cpu0,
                        cal() - cal0, copy_thread_ms(prog.pid, copier))
            time.sleep(0.001)
        keys.kill()
        return None
    finally:
        prog.terminate()
        try:
            prog.wait(10)
        except subprocess.TimeoutExpired:
            prog.kill()
            prog.wait()
        shutil.rmtree(home, ignore_errors=True)

gaps = []

def peer(cold):
    # Both sides start as long after their preparation: the program's F5 comes that long after it
    # (a fresh start and 1 s of rest); the peer waits the median of those gaps (2.5 s before the
    # first). Memory that the removed destination and the evicted source freed is handed back to
    # the host of a virtual machine after a few seconds (free page reporting): a copy that starts
    # later takes it back page by page and can run three times longer, whatever the program.
    if os.environ.get("QB_BENCH_PEER_WAIT", "match") == "match":
        time.sleep(statistics.median(gaps) if gaps else 2.5)
    settle()
    cal0, t0 = cal(), ns()
    p = subprocess.Popen(as_user + ["cp", "-a", big, dst + "/"])
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = status
    t1 = ns()
    if status != 0 or not complete():
        return None
    cpu = (usage.ru_utime + usage.ru_stime) * 1000
    return ((t1 - t0) / 1e6, -1, cpu, cal() - cal0, cpu)

def spread(v):
    return "%.0f (%.0f-%.0f)" % (statistics.median(v), min(v), max(v)) if v else "nan"

for row in rows:
    cold = row == "cold"
    a, b, loads = [], [], []
    for i in range(rounds):
        for side in ((ours, peer) if i % 2 else (peer, ours)):
            prepare(cold)
            r = side(cold)
            if r is None:
                print("%s: %s round %d did not finish whole" % (row, side.__name__, i), file=sys.stderr)
                continue
            (a if side is ours else b).append(r)
            loads.append(os.getloadavg()[0])
            print("  %-4s %-4s round %d: %8.1f ms  (from Return %8.1f ms)  CPU %6.0f ms (the copying thread %6.0f ms)  "
                  "CAL +%d  load %.1f" % (row, side.__name__, i, r[0], r[1], r[2], r[4], r[3], loads[-1]), flush=True)
    ra, rb = [x[0] for x in a], [x[0] for x in b]
    ratio = statistics.median(ra) / statistics.median(rb) if ra and rb else 0
    pairs = [x[0] / y[0] for x, y in zip(a, b)]
    returned = [x[1] for x in a]
    ratio_return = statistics.median(returned) / statistics.median(rb) if returned and rb else 0
    print("F5 %d MiB file, %-4s ours %s ms  cp -a %s ms  ratio %.2f (pairs %s)  | from Return %s ms, ratio %.2f; "
          "F5 to Return %s ms | CPU ours %s "
          "(copying thread %s), cp %s ms | CAL ours %s, cp %s | load %.1f-%.1f  (%d/%d rounds)" % (
              want.st_size >> 20, row, spread(ra), spread(rb), ratio, spread([p * 100 for p in pairs]).replace(" (", "% ("),
              spread(returned), ratio_return, spread([x[0] - x[1] for x in a]), spread([x[2] for x in a]), spread([x[4] for x in a]), spread([x[2] for x in b]),
              spread([x[3] for x in a]), spread([x[3] for x in b]), min(loads or [0]), max(loads or [0]), len(a), len(b)),
          flush=True)
PY
echo "load after: $(uptime)"
