#!/usr/bin/env bash
# cli_start_bench.sh [BUILD] [RUNS]: how long zembrix-cli takes to start and answer, against the
# same command line built without Qt. Builds zembrix-cli in BUILD-noqt (BUILD's build type,
# -DZEMBRIX_WITH_QT=OFF: no window, no print), then runs `--version` and `check` on a copy of
# examples/candidates.xls with both, RUNS rounds (default 300), each round every command once in
# a rotating order, and `true` as the floor.
#   ZEMBRIX_CLI_BEFORE=PATH     adds another zembrix-cli (say, an older build) to the same rounds
#   ZEMBRIX_BEFORE_COMMIT=REV   builds that commit's zembrix-cli (git archive, in BUILD-before) and adds it
# Prints the shared libraries each one loads (ld.so's own count, LD_DEBUG=libs), the median wall
# time and peak memory of each, and the differences from the build without Qt.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
source bench/lib.sh
build=${1:-build}
runs=${2:-300}
cli=$build/zembrix-cli
[ -x "$cli" ] || { echo "cli_start_bench.sh: no $cli; build it first" >&2; exit 2; }
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
noqt=$build-noqt
if [ ! -f "$noqt/CMakeCache.txt" ]; then
  cmake -S . -B "$noqt" -DCMAKE_BUILD_TYPE="${type:-Release}" -DZEMBRIX_WITH_QT=OFF \
    -DZEMBRIX_BUILD_TESTS=OFF -DZEMBRIX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$noqt" -j2 --target zembrix-cli >"$noqt/build.log" 2>&1 || { cat "$noqt/build.log" >&2; exit 1; }

before=${ZEMBRIX_CLI_BEFORE:-}
if [ -z "$before" ] && [ -n "${ZEMBRIX_BEFORE_COMMIT:-}" ]; then
  old=$build-before
  commit=$(git rev-parse --verify "$ZEMBRIX_BEFORE_COMMIT^{commit}")
  if [ "$(cat "$old/commit" 2>/dev/null)" != "$commit" ]; then
    rm -rf "$old"
    mkdir -p "$old/source"
    git archive "$commit" | tar -x -C "$old/source"
    cmake -S "$old/source" -B "$old" -DCMAKE_BUILD_TYPE="${type:-Release}" -DZEMBRIX_BUILD_TESTS=OFF \
      -DZEMBRIX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$old" -j2 --target zembrix-cli >"$old/build.log" 2>&1 || { cat "$old/build.log" >&2; exit 1; }
    echo "$commit" >"$old/commit"
  fi
  before=$old/zembrix-cli
fi

make_work
cp examples/candidates.xls "$work/candidates.xls"

"$py" - "$runs" "$work/candidates.xls" "$noqt/zembrix-cli" "$cli" "$before" <<'EOF'
import os
import shutil
import statistics
import subprocess
import sys
import time

runs, book, noqt, new, before = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
programs = [("without Qt", noqt), ("this build", new)] + ([("before", before)] if before else [])
commands = [("true", [shutil.which("true")])]
for args in (["--version"], ["check", book]):
    for label, path in programs:
        commands.append((f"{label}: {' '.join(a if a != book else 'candidates.xls' for a in args)}", [path, *args]))


def libraries(argv):
    """The shared objects ld.so starts (their init calls) in one run, by LD_DEBUG=libs."""
    done = subprocess.run(argv, env={**os.environ, "LD_DEBUG": "libs"}, capture_output=True, text=True)
    names = {line.split("calling init:")[1].strip() for line in done.stderr.splitlines() if "calling init:" in line}
    return sorted(os.path.basename(n) for n in names)


devnull = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]


def once(argv):
    """The wall seconds of one run; fails on an exit code other than 0."""
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    wall = (time.perf_counter_ns() - start) / 1e9
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(argv)} exited {os.waitstatus_to_exitcode(status)}")
    return wall


def peak(argv):
    """The peak resident memory in MiB, by GNU time (this process's own memory would show in a
    child it spawns until that child execs)."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], capture_output=True, text=True, check=True)
    return int(done.stderr.strip().splitlines()[-1]) / 1024


print("shared libraries loaded (LD_DEBUG=libs):")
for label, argv in commands[1:]:
    libs = libraries(argv)
    qt = [n for n in libs if n.startswith("libQt")]
    print(f"  {label:34} {len(libs):3}  Qt: {', '.join(qt) if qt else 'none'}")

times = {label: [] for label, _ in commands}
for label, argv in commands:
    once(argv)  # warm the page cache
for r in range(runs):
    turn = commands[r % len(commands):] + commands[:r % len(commands)]
    for label, argv in turn:
        times[label].append(once(argv))
peaks = {label: statistics.median(peak(argv) for _ in range(5)) for label, argv in commands}

median = {label: statistics.median(v) * 1000 for label, v in times.items()}
print(f"\nmedian of {runs} runs each, taken in turn (peak memory: median of 5 under GNU time):")
for label, _ in commands:
    print(f"  {label:34} {median[label]:7.2f} ms  {peaks[label]:6.1f} MiB peak")
print("\ndifference from the build without Qt:")
for command in ("--version", "check candidates.xls"):
    base = median[f"without Qt: {command}"]
    for label, _ in programs[1:]:
        print(f"  {label + ': ' + command:34} {median[f'{label}: {command}'] - base:+7.2f} ms")
EOF
