#!/usr/bin/env python3
"""The scripts that keep the Markdown pages right, run as the build runs
them, on pages written for each case in a folder of their own."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPTS = Path(__file__).resolve().parents[2] / "scripts"


def run(script, *arguments, folder):
    return subprocess.run([sys.executable, str(SCRIPTS / script), *arguments], cwd=folder,
                          capture_output=True, text=True)


class Pages(unittest.TestCase):
    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def write(self, name, text):
        path = self.folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
        return path


class CheckLinksTest(Pages):
    OTHER = ("# Other\n\n## A `code` heading (with, punctuation)\n\n## Twice\n\n## Twice\n\n"
             "```\n## Not a heading\n```\n")

    def check(self, page):
        self.write("docs/other.md", self.OTHER)
        self.write("picture.png", "")
        self.write("page.md", page)
        return run("check-links.py", "page.md", folder=self.folder)

    def test_links_that_resolve_pass(self):
        page = ("# Here\n\n"
                "[file](docs/other.md), [folder](docs), ![picture](picture.png), [same page](#here),\n"
                "[spelt as shown](docs/other.md#a-code-heading-with-punctuation), [second](docs/other.md#twice-1),\n"
                "[text over\ntwo lines](docs/other.md), [web](https://example.org/nowhere.md), [mail](mailto:a@b.c)\n"
                "[titled](docs/other.md \"title\")\n\n"
                "[definition]: docs/other.md#twice\n\n"
                "`[in a span](missing.md)` and\n\n```\n[in a block](missing.md)\n```\n")
        result = self.check(page)
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)

    def test_each_broken_link_is_named_with_its_line(self):
        cases = [
            ("[x](missing.md)", "missing.md: there is no missing.md"),
            ("[x](docs/other.md#nowhere)", "docs/other.md#nowhere: other.md has no heading with the anchor #nowhere"),
            ("[x](#nowhere)", "#nowhere: page.md has no heading with the anchor #nowhere"),
            ("[x](docs/other.md#twice-2)", "docs/other.md#twice-2: other.md has no heading with the anchor #twice-2"),
            ("[x](docs/other.md#not-a-heading)",
             "docs/other.md#not-a-heading: other.md has no heading with the anchor #not-a-heading"),
            ("[x](picture.png#top)", "picture.png#top: an anchor into a file that is not Markdown"),
            ("[x]()", "a link with no target"),
            ("[name]: gone/file.md", "gone/file.md: there is no gone/file.md"),
        ]
        for link, reason in cases:
            with self.subTest(link=link):
                result = self.check(f"# Page\n\nText, `code`,\n{link}\n")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, f"page.md:4: {reason}\n")


class UpdateGeneratedTest(Pages):
    def setUp(self):
        super().setUp()
        # A program found only through --path, printing its arguments a line each.
        tool = self.write("bin/say", "#!/bin/sh\nprintf '%s\\n' \"$@\"\n")
        tool.chmod(0o755)

    def update(self, *arguments):
        return run("update-generated.py", "--path", str(self.folder / "bin"), *arguments, "page.md",
                   folder=self.folder)

    def test_a_stale_part_fails_the_check_and_is_written_again(self):
        page = ("# Page\n\nProse stays.\n\n"
                "<!-- generated text: say one 'two words' -->\n```\nold\n```\n<!-- end generated -->\n\n"
                "Between.\n\n"
                "<!-- generated: say '| a | b |' -->\nold table\n<!-- end generated -->\nEnd.\n")
        current = ("# Page\n\nProse stays.\n\n"
                   "<!-- generated text: say one 'two words' -->\n```\none\ntwo words\n```\n<!-- end generated -->\n\n"
                   "Between.\n\n"
                   "<!-- generated: say '| a | b |' -->\n| a | b |\n<!-- end generated -->\nEnd.\n")
        path = self.write("page.md", page)

        check = self.update("--check")
        self.assertEqual(check.returncode, 1)
        self.assertIn("page.md: the text of `say one 'two words'` is not what it prints now; `make docs` writes it "
                      "again", check.stderr)
        self.assertIn("page.md: the text of `say '| a | b |'` is not what it prints now", check.stderr)
        self.assertIn("-old table\n+| a | b |\n", check.stderr)
        self.assertEqual(path.read_text(), page)

        self.assertEqual(self.update().returncode, 0)
        self.assertEqual(path.read_text(), current)
        again = self.update("--check")
        self.assertEqual((again.returncode, again.stderr), (0, ""))

    def test_malformed_markers_and_failing_commands_stop_it_and_write_nothing(self):
        cases = [
            ("<!-- generated: say a -->\nno end\n", "line 3: `say a` has no end marker"),
            ("<!-- end generated -->\n<!-- generated: say a -->\na\n<!-- end generated -->\n",
             "line 3: an end marker without a start"),
            ("<!-- generated: say a -->\n<!-- generated: say b -->\n<!-- end generated -->\n",
             "line 4: a generated part starts inside another"),
            ("<!-- generated: false -->\n<!-- end generated -->\n", "`false` failed with exit status 1"),
            ("<!-- generated: no-such-program -->\n<!-- end generated -->\n", "`no-such-program` cannot run"),
        ]
        for body, reason in cases:
            with self.subTest(body=body):
                page = "# Page\n\n" + body
                path = self.write("page.md", page)
                result = self.update()
                self.assertEqual(result.returncode, 2)
                self.assertIn(reason, result.stderr)
                self.assertEqual(path.read_text(), page)


if __name__ == "__main__":
    unittest.main()
