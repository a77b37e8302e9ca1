"""usage: lock_test.py ZEMBRIX-CLI ROSTER.xls

arrange while another program has the workbook (or -o's target) open, as its lock
marker beside the file says: exit 2, the message naming the marker, the workbook's bytes
untouched; once the marker is gone, the same command saves. The temporary file a save
killed halfway left beside the workbook is removed by the next save, which says so; one a
running save holds (locked) is not.
"""
import fcntl
import os
import shutil
import sys

from cli_util import fail, run, workdir

cli, roster = sys.argv[1], sys.argv[2]
work = workdir()
path = os.path.join(work, "名单.xls")
shutil.copyfile(roster, path)
before = open(path, "rb").read()

for marker, target, args in ((".~lock.名单.xls#", path, []), ("~$名单.xls", path, []), (".~名单.xls", path, []),
                             (".~lock.out.xls#", os.path.join(work, "out.xls"), ["-o", os.path.join(work, "out.xls")])):
    marker_path = os.path.join(work, marker)
    with open(marker_path, "w", encoding="utf-8") as f:
        f.write("王老师,wang,another-pc,12.12.2026 09:30,file:///home/wang/.config/libreoffice/4;")
    code, out, err = run(cli, "arrange", path, *args)
    if code != 2 or "文件正在被其他程序（如WPS、Excel或LibreOffice）打开" not in err or marker_path not in err:
        fail(f"{marker}: exit {code}, {out!r}, {err!r}")
    if open(path, "rb").read() != before or (args and os.path.exists(target)):
        fail(f"{marker}: a file was written")
    os.remove(marker_path)
    code, out, err = run(cli, "arrange", path, *args)
    if code != 0 or not os.path.exists(target):
        fail(f"{marker} removed: exit {code}, {out!r}, {err!r}")
    shutil.copyfile(roster, path)

dead, live = (os.path.join(work, ".名单.xls.zembrix-" + s) for s in ("Dead01", "Live01"))
for p in (dead, live):
    with open(p, "wb") as f:
        f.write(b"half a workbook")
with open(live, "rb") as held:
    fcntl.flock(held, fcntl.LOCK_EX)
    code, out, err = run(cli, "arrange", path)
if code != 0 or "已删除上次保存中断时留下的临时文件“%s”" % dead not in out or live in out:
    fail(f"leftovers: exit {code}, {out!r}, {err!r}")
if os.path.exists(dead) or not os.path.exists(live):
    fail("leftovers: the dead save's file stayed or the live one's went")
print("ok: markers stop arrange, their removal lets it save; a dead save's file is removed and named")
