#!/usr/bin/env python3
"""Writes the generated parts of Markdown files again, or checks them.

    update-generated.py [--check] [--path DIR]... FILE.md...

A generated part lies between a start marker naming the command whose
standard output it is, and an end marker:

    <!-- generated: COMMAND -->        the output as it is (Markdown)
    <!-- generated text: COMMAND -->   the output as a fenced block of text
    ...
    <!-- end generated -->

COMMAND is split into words as a shell does (no pipes, no variables) and run
in the folder this script is run from, with each --path DIR in front of
PATH and the C locale, so that what it prints depends on the programs alone.
Without --check each part is replaced by what its command prints now, and
the files are written when that changes them; with --check nothing is
written, and each part that differs is shown as a diff: the exit status is 1
when any does.
"""

import argparse
import difflib
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

START = re.compile(r"^<!-- generated( text)?: (.+?) -->\n", re.MULTILINE)
END = re.compile(r"^<!-- end generated -->\n", re.MULTILINE)
REGENERATE = "make docs"


class MarkerError(Exception):
    pass


def command_output(command, environment):
    try:
        run = subprocess.run(shlex.split(command), env=environment, capture_output=True, text=True)
    except OSError as error:
        raise MarkerError(f"`{command}` cannot run: {error}") from None
    if run.returncode != 0:
        raise MarkerError(f"`{command}` failed with exit status {run.returncode}: {run.stderr.strip()}")
    return run.stdout


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def generated(text, environment):
    """The text with every generated part made again: (new text, the
    commands of the parts that changed)."""
    pieces, changed, position = [], [], 0
    for start in START.finditer(text):
        command = start.group(2)
        if start.start() < position:
            raise MarkerError(f"line {line_of(text, start.start())}: a generated part starts inside another")
        stray = END.search(text, position, start.start())
        if stray:
            raise MarkerError(f"line {line_of(text, stray.start())}: an end marker without a start")
        end = END.search(text, start.end())
        if not end:
            raise MarkerError(f"line {line_of(text, start.start())}: `{command}` has no end marker")
        output = command_output(command, environment)
        if output and not output.endswith("\n"):
            output += "\n"
        if start.group(1):
            output = f"```\n{output}```\n"
        if text[start.end():end.start()] != output:
            changed.append(command)
        pieces += [text[position:start.end()], output, end.group(0)]
        position = end.end()
    stray = END.search(text, position)
    if stray:
        raise MarkerError(f"line {line_of(text, stray.start())}: an end marker without a start")
    pieces.append(text[position:])
    return "".join(pieces), changed


def main():
    parser = argparse.ArgumentParser(description="Writes or checks the generated parts of Markdown files.")
    parser.add_argument("--check", action="store_true", help="write nothing; fail when a part is not current")
    parser.add_argument("--path", action="append", default=[], metavar="DIR",
                        help="a folder to find the commands in, before PATH")
    parser.add_argument("files", nargs="+", metavar="FILE.md")
    arguments = parser.parse_args()

    environment = dict(os.environ, LC_ALL="C.UTF-8")
    environment.pop("LANGUAGE", None)
    environment["PATH"] = os.pathsep.join(arguments.path + [os.environ.get("PATH", "")])

    stale = False
    for name in arguments.files:
        text = Path(name).read_text(encoding="utf-8")
        try:
            current, changed = generated(text, environment)
        except MarkerError as error:
            print(f"{name}: {error}", file=sys.stderr)
            return 2
        if not changed:
            continue
        if not arguments.check:
            Path(name).write_text(current, encoding="utf-8")
            print(f"{name}: wrote the output of {', '.join(changed)} again")
            continue
        stale = True
        for command in changed:
            print(f"{name}: the text of `{command}` is not what it prints now; "
                  f"`{REGENERATE}` writes it again", file=sys.stderr)
        sys.stderr.writelines(difflib.unified_diff(text.splitlines(True), current.splitlines(True),
                                                   f"{name} (as it is)", f"{name} (as generated)"))
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
