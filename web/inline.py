#!/usr/bin/python3
"""Writes the one self-contained page: page.html with the style, the engine
(emscripten's script with the wasm inside), the page's script and the pictures
put in, and the window's texts taken from the desktop sources.

usage: inline.py --engine zembrix.js --resources DIR --version X.Y --out zembrix.html WEB_DIR
"""
import argparse
import base64
import pathlib
import re
import sys


def data_uri(path, mime):
    return "data:%s;base64,%s" % (mime, base64.b64encode(path.read_bytes()).decode("ascii"))


def string_constant(source, name):
    """The first string literal after `name =` in a C++ header."""
    match = re.search(name + r'\s*=\s*[^"]*"([^"]*)"', source)
    if not match:
        sys.exit("inline.py: %s not found" % name)
    return match.group(1)


def script(text):
    # Nothing inside a <script> may close it early.
    return text.replace("</script", "<\\/script").replace("<!--", "<\\!--")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, type=pathlib.Path)
    parser.add_argument("--resources", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("web", type=pathlib.Path)
    args = parser.parse_args()
    root = args.web.parent

    main_h = (root / "app" / "Main.h").read_text(encoding="utf-8")
    about_h = (root / "about" / "About.h").read_text(encoding="utf-8")
    look_h = (root / "widgets" / "look.h").read_text(encoding="utf-8")
    product = string_constant(look_h, "kApplicationTitle")
    # The caption: the product, "V" and the version, then the tail the window shows.
    tail = re.search(r'kCaptionTail\s*=.*?\+\s*QStringLiteral\("([^"]*)"\)', main_h, re.S)
    if not tail:
        sys.exit("inline.py: the caption's tail not found in app/Main.h")
    author = re.search(r"作者:(\w+)", tail.group(1))

    replacements = {
        "{{CAPTION}}": product + "V" + args.version + tail.group(1),
        "{{PRODUCT}}": product,
        "{{VERSION}}": args.version,
        "{{AUTHOR}}": author.group(1) if author else "",
        "{{PHONE}}": string_constant(about_h, "kContactPhone"),
        "{{UNIT}}": string_constant(about_h, "kContactUnit"),
        "{{EMAIL}}": string_constant(about_h, "kContactEmail"),
        "{{WEB}}": string_constant(about_h, "kWebAddress"),
        "{{ICON}}": data_uri(args.resources / "mainicon.png", "image/png"),
        "{{SIDE}}": data_uri(args.resources / "side.bmp", "image/bmp"),
        "{{SAMPLE_INPUT}}": data_uri(args.resources / "sample_input.jpg", "image/jpeg"),
        "{{SAMPLE_OUTPUT}}": data_uri(args.resources / "sample_output.jpg", "image/jpeg"),
        "{{STYLE}}": (args.web / "page.css").read_text(encoding="utf-8"),
    }
    # The scripts last, so that nothing inside them is taken for a placeholder.
    scripts = {
        "{{ENGINE}}": script(args.engine.read_text(encoding="utf-8")),
        "{{SCRIPT}}": script((args.web / "page.js").read_text(encoding="utf-8")),
    }
    page = (args.web / "page.html").read_text(encoding="utf-8")
    for key, value in replacements.items():
        page = page.replace(key, value)
    left = re.findall(r"\{\{[A-Z_]+\}\}", page.replace("{{ENGINE}}", "").replace("{{SCRIPT}}", ""))
    if left:
        sys.exit("inline.py: placeholders left: %s" % ", ".join(sorted(set(left))))
    head, rest = page.split("{{ENGINE}}")
    middle, end = rest.split("{{SCRIPT}}")
    page = head + scripts["{{ENGINE}}"] + middle + scripts["{{SCRIPT}}"] + end
    args.out.parent.mkdir(parents=True, exist_ok=True)
    tmp = args.out.with_suffix(".tmp")
    tmp.write_text(page, encoding="utf-8")
    tmp.replace(args.out)


if __name__ == "__main__":
    main()
