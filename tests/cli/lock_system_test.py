"""usage: lock_system_test.py ZEMBRIX-CLI ROSTER.xls

The lock check of zembrix-cli arrange as it runs for real, with no stand-in: a
LibreOffice lock (.~lock.NAME#) naming this machine stops the save while a soffice.bin
process of this user runs, found by reading /proc; once that process is gone the lock
is stale and the command says so in one line and saves. A lock naming another machine
stops the save whatever runs here.

So that no other LibreOffice on the machine (another test, a user's) decides what the
command sees, the test runs itself again in a PID namespace of its own (unshare), whose
/proc holds only its own processes; the stand-in for LibreOffice is /bin/sleep copied
as soffice.bin, which is then that process's name in /proc/PID/comm. Exit 77 (skipped)
where no PID namespace can be made.
"""
import os
import shutil
import socket
import subprocess
import sys

from cli_util import candidates, fail, run, workdir

cli, roster = sys.argv[1], sys.argv[2]
if sys.argv[3:] != ["--inside"]:
    unshare = ["unshare", "--pid", "--fork", "--mount-proc"]
    if os.getuid() != 0:
        unshare[1:1] = ["--user", "--map-root-user"]
    probe = subprocess.run(unshare + ["true"], capture_output=True, timeout=60)
    if probe.returncode != 0:
        print("skipped: no PID namespace of our own:", probe.stderr.decode(errors="replace").strip())
        sys.exit(77)
    sys.exit(subprocess.run(unshare + [sys.executable, os.path.abspath(__file__), cli, roster, "--inside"],
                            timeout=300).returncode)

work = workdir()
path = os.path.join(work, "名单.xls")
lock = os.path.join(work, ".~lock.名单.xls#")
office = os.path.join(work, "soffice.bin")
shutil.copy("/bin/sleep", office)
refused = "文件正在被其他程序（如WPS、Excel或LibreOffice）打开"
stale = f"注意：“{lock}”是本机 LibreOffice 留下的过期锁定标记（LibreOffice 已不在运行），已忽略。"


def running_office():
    return subprocess.Popen([office, "300"])


def ended_office():
    """A LibreOffice that had the file open and then crashed: its process is gone."""
    p = running_office()
    p.kill()
    p.wait()
    return None


# (what, the lock's host, the office process to have, whether the save goes ahead)
cases = (
    ("lock of this machine, soffice.bin running", socket.gethostname(), running_office, False),
    ("lock of this machine, soffice.bin ended", socket.gethostname(), ended_office, True),
    ("lock of another machine, no soffice.bin", "another-pc", ended_office, False),
)
for what, host, start, saves in cases:
    shutil.copyfile(roster, path)
    before = open(path, "rb").read()
    with open(lock, "w", encoding="utf-8") as f:
        f.write(f"王老师,wang,{host},13.12.2026 09:30,file:///home/wang/.config/libreoffice/4;")
    process = start()
    try:
        code, out, err = run(cli, "arrange", path)
    finally:
        if process:
            process.kill()
            process.wait()
    if saves:
        if code != 0 or stale not in out.splitlines() or refused in err:
            fail(f"{what}: exit {code}, {out!r}, {err!r}")
        if not all(c["d"] for c in candidates(path)):
            fail(f"{what}: the workbook was not arranged")
    else:
        if code != 2 or refused not in err or lock not in err or "wang" not in err or stale in out:
            fail(f"{what}: exit {code}, {out!r}, {err!r}")
        if open(path, "rb").read() != before:
            fail(f"{what}: the workbook was written")
    os.remove(lock)
print("ok: a lock of this machine stops the save while soffice.bin runs, is stale once it ended; another machine's always stops it")
