#!/usr/bin/python3
"""Writes the one self-contained page: page.html with the style, the engine
(emscripten's script, and its wasm gzipped in base64), the page's script and the pictures
put in, and every text the page shows of its own (the caption, the buttons, About, the dialogs) from
the message catalogue.

usage: inline.py --engine zembrix.js --resources DIR --version X.Y --catalogue DIR --out zembrix.html WEB_DIR
"""
import argparse
import base64
import gzip
import html
import pathlib
import re
import sys

ENTRY = re.compile(r'^ZEMBRIX_MESSAGE\((\w+), "((?:[^"\\]|\\.)*)"\)$')
ESCAPES = {"n": "\n", '"': '"', "\\": "\\"}


def catalogue(folder):
    """Every entry of the catalogue's .def files: name to template."""
    texts = {}
    for path in sorted(folder.glob("*.def")):
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            line = line.strip()
            if not line.startswith("ZEMBRIX_MESSAGE("):
                continue
            match = ENTRY.match(line)
            if not match:
                sys.exit("inline.py: %s:%d: not one entry with one string" % (path, number))
            texts[match.group(1)] = re.sub(r"\\(.)", lambda m: ESCAPES[m.group(1)], match.group(2))
    return texts


def render(template, *args):
    return re.sub(r"\{(\d)\}", lambda m: args[int(m.group(1))], template).replace("{{", "{")


def data_uri(path, mime):
    return "data:%s;base64,%s" % (mime, base64.b64encode(path.read_bytes()).decode("ascii"))


def script(text):
    # Nothing inside a <script> may close it early.
    return text.replace("</script", "<\\/script").replace("<!--", "<\\!--")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, type=pathlib.Path)
    parser.add_argument("--resources", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--catalogue", required=True, type=pathlib.Path)
    parser.add_argument("web", type=pathlib.Path)
    args = parser.parse_args()
    texts = catalogue(args.catalogue)
    product = texts["ApplicationTitle"]
    # The caption: the product, then the tail the window shows.
    caption = product + render(texts["CaptionTail"], args.version)
    attribute = lambda text: html.escape(text, quote=True)
    kept = lambda text: attribute(text).replace(" ", "&nbsp;")
    # A button's "&A": A underlined, the key that goes with Alt.
    underlined = lambda text: re.sub(r"&amp;(\w)", r"<u>\1</u>", attribute(text))

    replacements = {
        "{{CAPTION}}": attribute(caption),
        "{{PRODUCT}}": attribute(product),
        # The window's About lines, their spaces kept as the window shows them.
        "{{ABOUT_VERSION}}": kept(render(texts["AboutVersion"], args.version)),
        "{{ABOUT_PHONE}}": kept(render(texts["AboutPhone"], texts["ContactPhone"])),
        "{{ABOUT_UNIT}}": kept(render(texts["AboutUnit"], texts["ContactUnit"])),
        "{{ABOUT_AUTHOR}}": kept(render(texts["PageAboutAuthor"], texts["AboutAuthor"])),
        "{{ABOUT_EMAIL}}": kept(texts["PageAboutEmail"]),
        "{{ABOUT_WEB}}": kept(texts["PageAboutWeb"]),
        "{{ABOUT_TITLE}}": attribute(texts["PageAboutTitle"]),
        "{{ABOUT_BUTTON}}": underlined(texts["PageAboutButton"]),
        # The page's own words: the steps, the pictures beside them, the dialogs' buttons.
        "{{SAMPLE_INPUT_CAPTION}}": attribute(texts["PageSampleInput"]),
        "{{SAMPLE_INPUT_TEXT}}": attribute(texts["PageSampleInputText"]),
        "{{SAMPLE_OUTPUT_CAPTION}}": attribute(texts["PageSampleOutput"]),
        "{{SAMPLE_OUTPUT_TEXT}}": attribute(texts["PageSampleOutputText"]),
        "{{OPEN_BUTTON}}": attribute(texts["PageOpenButton"]),
        "{{CHECK_BUTTON}}": attribute(texts["PageCheckButton"]),
        "{{EXECUTE_BUTTON}}": attribute(texts["PageExecuteButton"]),
        "{{LISTS_CAPTION}}": attribute(texts["PageListsCaption"]),
        "{{MERGED_BUTTON}}": attribute(texts["PageMergedButton"]),
        "{{PROGRESS}}": attribute(texts["PageProgress"]),
        "{{NO_SCRIPT}}": attribute(texts["PageNoScript"]),
        "{{OK}}": attribute(texts["PageOk"]),
        "{{YES}}": attribute(texts["PageYes"]),
        "{{NO}}": attribute(texts["PageNo"]),
        "{{CANCEL}}": attribute(texts["PageCancel"]),
        "{{CLOSE}}": attribute(texts["PageClose"]),
        "{{PHONE}}": attribute(texts["ContactPhone"]),
        "{{UNIT}}": attribute(texts["ContactUnit"]),
        "{{EMAIL}}": attribute(texts["ContactEmail"]),
        "{{WEB}}": attribute(texts["WebAddress"]),
        "{{NO_WASM}}": attribute(texts["PageNoWebAssembly"]),
        "{{ROOMS_MENU}}": attribute(texts["RoomsMenu"]),
        "{{ROOMS_TITLE}}": attribute(texts["RoomsTitle"]),
        "{{ROOMS_CHOOSE}}": attribute(texts["RoomsChoosePlan"]),
        "{{ROOMS_DROP}}": attribute(texts["RoomsDropPlan"]),
        "{{ROOMS_SEPARATE_LABEL}}": attribute(texts["RoomsSeparateLabel"]),
        "{{ROOMS_SEPARATE_NONE}}": attribute(texts["RoomsSeparateNone"]),
        "{{ROOMS_SEPARATE_IN_ROOMS}}": attribute(texts["RoomsSeparateInRooms"]),
        "{{ROOMS_SEPARATE_ACROSS_ROOMS}}": attribute(texts["RoomsSeparateAcrossRooms"]),
        "{{ROOMS_RULE_LABEL}}": attribute(texts["RoomsRuleLabel"]),
        "{{ROOMS_RULE_FOUR}}": attribute(texts["RoomsRuleFour"]),
        "{{ROOMS_RULE_EIGHT}}": attribute(texts["RoomsRuleEight"]),
        "{{VERIFY_MENU}}": attribute(texts["VerifyMenu"]),
        "{{VERIFY_TITLE}}": attribute(texts["VerifyTitle"]),
        "{{PRINT_MENU}}": attribute(texts["PrintMenu"]),
        "{{PRINT_TITLE}}": attribute(texts["PrintDialogTitle"]),
        "{{PRINT_EXAM_TITLE}}": attribute(texts["PrintExamTitle"]),
        "{{PRINT_GO}}": attribute(texts["PrintPreviewButton"]),
        "{{PRINT_CANCEL}}": attribute(texts["PrintCancel"]),
        "{{ICON}}": data_uri(args.resources / "mainicon.png", "image/png"),
        "{{SIDE}}": data_uri(args.resources / "side.bmp", "image/bmp"),
        "{{SAMPLE_INPUT}}": data_uri(args.resources / "sample_input.jpg", "image/jpeg"),
        "{{SAMPLE_OUTPUT}}": data_uri(args.resources / "sample_output.jpg", "image/jpeg"),
        "{{STYLE}}": (args.web / "page.css").read_text(encoding="utf-8"),
    }
    # The scripts last, so that nothing inside them is taken for a placeholder.
    scripts = {
        "{{ENGINE}}": script(args.engine.read_text(encoding="utf-8")),
        # A third of the size, inflated by the browser's own DecompressionStream;
        # mtime 0 so that the same engine gives the same page.
        "{{ENGINE_WASM}}": base64.b64encode(gzip.compress(args.engine.with_suffix(".wasm").read_bytes(), 9, mtime=0)).decode("ascii"),
        "{{WORKER}}": script((args.web / "worker.js").read_text(encoding="utf-8")),
        "{{SCRIPT}}": script((args.web / "page.js").read_text(encoding="utf-8")),
    }
    page = (args.web / "page.html").read_text(encoding="utf-8")
    for key, value in replacements.items():
        page = page.replace(key, value)
    page = page.replace("{{ENGINE_WASM}}", scripts.pop("{{ENGINE_WASM}}"))
    left = re.findall(r"\{\{[A-Z_]+\}\}", page.replace("{{ENGINE}}", "").replace("{{WORKER}}", "").replace("{{SCRIPT}}", ""))
    if left:
        sys.exit("inline.py: placeholders left: %s" % ", ".join(sorted(set(left))))
    head, rest = page.split("{{ENGINE}}")
    between, rest = rest.split("{{WORKER}}")
    middle, end = rest.split("{{SCRIPT}}")
    page = head + scripts["{{ENGINE}}"] + between + scripts["{{WORKER}}"] + middle + scripts["{{SCRIPT}}"] + end
    args.out.parent.mkdir(parents=True, exist_ok=True)
    tmp = args.out.with_suffix(".tmp")
    tmp.write_text(page, encoding="utf-8")
    tmp.replace(args.out)


if __name__ == "__main__":
    main()
