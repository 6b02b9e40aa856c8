#!/usr/bin/env python3
"""Checks the relative links of Markdown files.

    check-links.py FILE.md...

Every link that is not a web address ([text](docs/osc.md#feedback),
![picture](resources/screenshots/dendrix-tree.png), [text](#tree-files), and
reference definitions [name]: target) must name a file or folder that exists,
relative to the file that links to it, and an anchor must be a heading of the
Markdown file it points into, spelt as GitHub spells a heading's anchor.
Links inside code (fenced blocks, `spans`) are text, not links. Prints each
broken link as FILE:LINE: reason and exits 1 when there is any.
"""

import re
import sys
from pathlib import Path
from urllib.parse import unquote

FENCE = re.compile(r"^ {0,3}(```|~~~)")
HEADING = re.compile(r"^ {0,3}#{1,6}[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.DOTALL)
INLINE_LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:[ \t]*<?([^\s>]+)>?", re.MULTILINE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose(text):
    """The text with its fenced code blocks blanked out, line for line, so
    that line numbers stay as they are."""
    lines = []
    fence = None
    for line in text.split("\n"):
        opening = FENCE.match(line)
        if fence is None and opening:
            fence = opening.group(1)
            lines.append("")
        elif fence is not None:
            if line.strip().startswith(fence):
                fence = None
            lines.append("")
        else:
            lines.append(line)
    return "\n".join(lines)


def without_code_spans(text):
    """Each code span's text replaced by as many spaces (its line breaks
    kept), so that nothing in it reads as a link."""
    return CODE_SPAN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def anchor(heading):
    """The anchor GitHub gives a heading: the text as shown, in lower case,
    without punctuation but hyphens and underscores, spaces made hyphens."""
    shown = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    shown = shown.replace("`", "").strip().lower()
    shown = re.sub(r"[^\w\- ]", "", shown)
    return shown.replace(" ", "-")


def anchors(path):
    """The anchors of a Markdown file's headings; a repeated one gets -1,
    -2... after the first, as on GitHub."""
    found = set()
    for line in prose(path.read_text(encoding="utf-8")).split("\n"):
        heading = HEADING.match(line)
        if heading:
            base = anchor(heading.group(1))
            name, n = base, 0
            while name in found:
                n += 1
                name = f"{base}-{n}"
            found.add(name)
    return found


def broken_links(path, anchors_of):
    """(line, reason) for each broken relative link in the Markdown file."""
    text = without_code_spans(prose(path.read_text(encoding="utf-8")))
    targets = [(m.start(1), m.group(1)) for m in INLINE_LINK.finditer(text)]
    targets += [(m.start(1), m.group(1)) for m in REFERENCE_DEFINITION.finditer(text)]
    for offset, target in sorted(targets):
        line = text.count("\n", 0, offset) + 1
        if not target:
            yield line, "a link with no target"
            continue
        if SCHEME.match(target) or target.startswith("//"):
            continue
        file_part, _, fragment = target.partition("#")
        linked = (path.parent / unquote(file_part)).resolve() if file_part else path.resolve()
        if not linked.exists():
            yield line, f"{target}: there is no {file_part}"
        elif fragment:
            if linked.suffix != ".md" or not linked.is_file():
                yield line, f"{target}: an anchor into a file that is not Markdown"
            elif unquote(fragment) not in anchors_of(linked):
                yield line, f"{target}: {linked.name} has no heading with the anchor #{fragment}"


def main(files):
    if not files:
        print("usage: check-links.py FILE.md...", file=sys.stderr)
        return 2
    cache = {}

    def anchors_of(path):
        if path not in cache:
            cache[path] = anchors(path)
        return cache[path]

    broken = 0
    for name in files:
        for line, reason in broken_links(Path(name), anchors_of):
            print(f"{name}:{line}: {reason}")
            broken += 1
    if broken:
        print(f"check-links: {broken} broken link{'s' if broken > 1 else ''}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
