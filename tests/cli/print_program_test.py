"""usage: print_program_test.py ZEMBRIX-CLI ZEMBRIX-PRINT WORKBOOK

zembrix-cli loads no Qt: every command but print runs without a Qt library (ld.so's own list,
LD_DEBUG=libs), and print's usage mistakes are refused without starting zembrix-print. print
runs zembrix-print beside zembrix-cli in the build tree and from ../libexec/zembrix when
zembrix-cli is in a bin folder; a zembrix-print that is missing, cannot start, dies or fails
to load its libraries is reported in Chinese with exit 2 and no PDF; one ended by a signal from
outside ends zembrix-cli the same way; what it prints and its exit code pass through as they are.
"""
import os
import shutil
import subprocess
import sys

from cli_util import fail, run, workdir

cli, printer, book = sys.argv[1:4]
work = workdir()


def qt_libraries(*args):
    """(exit code, the Qt libraries ld.so started in the run, its stdout)."""
    done = subprocess.run([cli, *args], env={**os.environ, "LD_DEBUG": "libs"}, capture_output=True, timeout=300)
    err = done.stderr.decode("utf-8", "replace")
    loaded = {line.split("calling init:")[1].strip() for line in err.splitlines() if "calling init:" in line}
    return done.returncode, sorted(os.path.basename(n) for n in loaded if os.path.basename(n).startswith("libQt")), \
        done.stdout.decode("utf-8")


arranged = os.path.join(work, "arranged.xls")
shutil.copyfile(book, arranged)
code, out, err = run(cli, "arrange", arranged)
if code != 0:
    fail(f"arrange: {code} {out!r} {err!r}")
fresh = os.path.join(work, "fresh.xls")
shutil.copyfile(book, fresh)

# Every command but print, and print's own refusals, without Qt; print itself with it (the check sees Qt).
for args, expected in ((["--version"], 0), (["--help"], 0), (["check", fresh], 0), (["verify", arranged], 0),
                       (["show", arranged, "3"], 0), (["print", arranged, "--doc", "posters"], 2),
                       (["print", arranged, "-o", arranged], 2), (["print"], 2)):
    code, qt, _ = qt_libraries(*args)
    if code != expected or qt:
        fail(f"{args}: exit {code} (expected {expected}), Qt libraries loaded: {qt}")
code, qt, out = qt_libraries("print", arranged, "--doc", "summary", "-o", os.path.join(work, "qt.pdf"))
if code != 0 or "libQt6Gui.so.6" not in qt or "考场安排总表" not in out:
    fail(f"print: exit {code}, Qt libraries {qt}, {out!r}")
print("ok: no Qt but for print")


def folder_with(name, helper=None, mode=0o755, installed=False):
    """A copy of zembrix-cli in a folder of its own (in bin/ when installed), with helper (a path to
    link, or a script's text) as its zembrix-print; returns (zembrix-cli, where zembrix-print goes)."""
    top = os.path.join(work, name)
    bin_folder = os.path.join(top, "usr", "bin") if installed else top
    helper_folder = os.path.join(top, "usr", "libexec", "zembrix") if installed else top
    os.makedirs(bin_folder)
    os.makedirs(helper_folder, exist_ok=True)
    copy = os.path.join(bin_folder, "zembrix-cli")
    shutil.copy2(cli, copy)
    target = os.path.join(helper_folder, "zembrix-print")
    if helper and os.path.isabs(helper) and os.path.exists(helper):
        os.symlink(helper, target)
    elif helper:
        with open(target, "w") as f:
            f.write(helper)
        os.chmod(target, mode)
    return copy, target


def pdf_of(name):
    return os.path.join(work, name + ".pdf")


# The installed layout: bin/zembrix-cli runs libexec/zembrix/zembrix-print, whose report passes through.
installed, _ = folder_with("installed", printer, installed=True)
code, out, err = run(installed, "print", arranged, "--doc", "seating", "-o", pdf_of("installed"))
if code != 0 or "考场座次表" not in out or err or not os.path.exists(pdf_of("installed")):
    fail(f"installed print: {code} {out!r} {err!r}")
code, out, err = run(installed, "print", fresh, "-o", pdf_of("refused"))
if code != 1 or "请重新编排" not in out or err or os.path.exists(pdf_of("refused")):
    fail(f"installed print of an unarranged sheet: {code} {out!r} {err!r}")
print("ok: the installed layout")

# What cannot print: each says so in Chinese, exit 2, no PDF; usage mistakes still come first.
alone, expected = folder_with("alone")
code, out, err = run(alone, "print", arranged, "--doc", "posters")
if code != 2 or "未知的文档" not in err:
    fail(f"usage mistake without zembrix-print: {code} {out!r} {err!r}")
gone, gone_helper = folder_with("gone", installed=True)
cases = [
    ("alone", alone, f"找不到打印考场文档的程序 {expected}，没有生成 PDF。请重新安装 Zembrix。"),
    ("gone", gone, f"找不到打印考场文档的程序 {gone_helper}，"),
    ("not executable", folder_with("unexecutable", "#!/bin/sh\nexit 0\n", mode=0o644)[0], "无法启动打印考场文档的程序"),
    ("not a program", folder_with("garbage", "\x7fELF nothing", mode=0o755)[0], "无法启动打印考场文档的程序"),
    ("its libraries missing", folder_with("unloadable", "#!/bin/sh\n"
                                          "echo 'zembrix-print: error while loading shared libraries' >&2\nexit 127\n")[0],
     "无法启动打印考场文档的程序"),
    ("killed", folder_with("killed", "#!/bin/sh\nkill -SEGV $$\n")[0], "异常结束（信号 11），PDF 没有写成。"),
    ("odd exit", folder_with("odd", "#!/bin/sh\nexit 5\n")[0], "异常结束（退出码 5），PDF 没有写成。"),
]
for what, program, needle in cases:
    pdf = pdf_of(what.replace(" ", "_"))
    code, out, err = run(program, "print", arranged, "-o", pdf)
    if code != 2 or needle not in err or os.path.exists(pdf):
        fail(f"print with zembrix-print {what}: {code} {out!r} {err!r}")
# A signal from outside (here a TERM) ends zembrix-cli as it ends zembrix-print, without a message.
code, out, err = run(folder_with("terminated", "#!/bin/sh\nkill -TERM $$\n")[0], "print", arranged, "-o", pdf_of("terminated"))
if code != -15 or err:
    fail(f"print with zembrix-print terminated: {code} {out!r} {err!r}")
# A zembrix-print's own outcome, output and arguments come back as they are.
echo, _ = folder_with("echo", "#!/bin/sh\necho \"out $*\"\necho err >&2\nexit 1\n")
code, out, err = run(echo, "print", arranged, "--title", "两 个词", "--doc", "seating")
if code != 1 or out != f"out print {arranged} --title 两 个词 --doc seating\n" or err != "err\n":
    fail(f"zembrix-print's outcome: {code} {out!r} {err!r}")
print("ok: a missing or broken zembrix-print")
