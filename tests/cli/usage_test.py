"""usage: usage_test.py ZEMBRIX-CLI ROSTER.xls NOT-A-WORKBOOK

Command-line mistakes end with exit code 2 and one Chinese line on stderr naming the mistake
and where the usage is (nothing of CLI11's own English, not the usage itself), and leave the
workbook untouched; help prints the usage and exits 0; files that cannot be read exit 2 without
the usage.
"""
import hashlib
import os
import shutil
import sys

from cli_util import fail, run, workdir

cli, roster, not_workbook = sys.argv[1], sys.argv[2], sys.argv[3]
work = workdir()
book = os.path.join(work, "roster.xls")
shutil.copy(roster, book)


def digest():
    with open(book, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


original = digest()

code, usage, err = run(cli, "--help")
if code != 0 or err or not usage.startswith("用法：\n"):
    fail(f"--help: exit {code}, stderr {err!r}, stdout starts {usage[:20]!r}")
for line in ("zembrix-cli check FILE", "zembrix-cli arrange FILE.xls... [-o OUT.xls|文件夹] [名单选项] [考场选项]",
             "zembrix-cli verify FILE.xls... [名单选项] [考场选项]", "--sheets all|名称", "FILE.xls=学校", "--seats N", "--rooms", "zembrix-cli show FILE", "退出码："):
    if line not in usage:
        fail(f"the usage lacks {line!r}")
for args in (["-h"], ["verify", "--help"], ["arrange", book, "-h"]):
    if run(cli, *args) != (0, usage, ""):
        fail(f"{args}: not the usage with exit 0")

seats_bad = "每个考室的座位数必须是1到99之间的整数：“{}”"
cases = [
    ([], "缺少命令。"),
    (["foo", book], "未知的命令：foo"),
    (["--bogus"], "无法理解的参数：--bogus"),
    (["check"], "缺少要处理的 .xls 或 .xlsx 文件。"),
    (["verify", "--seats", "7"], "缺少要处理的 .xls 或 .xlsx 文件。"),
    (["arrange", book, "--seats", "0"], seats_bad.format("0")),
    (["arrange", book, "--seats", "100"], seats_bad.format("100")),
    (["arrange", book, "--seats", "abc"], seats_bad.format("abc")),
    (["arrange", book, "--seats=-3"], seats_bad.format("-3")),
    (["arrange", book, "--seats", "7.5"], seats_bad.format("7.5")),
    (["arrange", book, "--seats", ""], seats_bad.format("")),
    (["verify", book, "--seats", "0"], seats_bad.format("0")),
    (["arrange", book, "--seats"], "选项 --seats 后面缺少取值。"),
    (["arrange", book, "-o"], "选项 -o 后面缺少取值。"),
    (["arrange", book, "-o", ""], "-o 后面缺少要保存的文件名。"),
    (["arrange", book, "--seats", "7", "--seats", "8"], "选项 --seats 只能给一次。"),
    (["arrange", book, "--bogus"], "无法理解的参数：--bogus"),
    (["check", book, "--seats", "7"], "无法理解的参数：--seats"),
    (["verify", book, "-o", "out.xls"], "无法理解的参数：-o"),
    (["show", book, "3", "4"], "无法理解的参数：4"),
    (["show", book, "x"], "行数必须是0到99999之间的整数：“x”"),
]
for args, message in cases:
    code, out, err = run(cli, *args)
    if (code, out, err) != (2, "", message + "（zembrix-cli --help 列出全部用法）\n"):
        fail(f"{args}: exit {code}, stdout {out!r}, stderr {err[:200]!r}; expected {message!r} and where the usage is")
    if digest() != original:
        fail(f"{args} changed the workbook")

# Files that cannot be read: the reader's own message, no usage.
missing = os.path.join(work, "missing.xls")
for args in (["verify", missing], ["arrange", missing, "--seats", "7"], ["verify", not_workbook, "--seats", "7"]):
    code, out, err = run(cli, *args)
    if code != 2 or out or not err.strip() or "用法" in err:
        fail(f"{args}: exit {code}, stdout {out!r}, stderr {err!r}")
    if args[1] == missing and "找不到文件" not in err:
        fail(f"{args}: {err!r} does not say the file is missing")
print("ok")
