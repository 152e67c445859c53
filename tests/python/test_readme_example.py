"""The README's Python example is python/examples/grab.py, shown whole: the
indented block after the paragraph that names the file is the file's text."""

import os

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
NAME = "python/examples/grab.py"


def readme_block(readme, name):
    """The indented code block that follows the first paragraph naming name,
    without its four-space indent."""
    lines = readme.splitlines()
    at = next(i for i, line in enumerate(lines) if f"`{name}`" in line and not line.startswith("    "))
    while lines[at].strip():  # the rest of that paragraph
        at += 1
    while not lines[at].strip():
        at += 1
    block = []
    while at < len(lines) and (lines[at].startswith("    ") or not lines[at].strip()):
        block.append(lines[at][4:])
        at += 1
    while block and not block[-1].strip():
        block.pop()
    return "\n".join(block) + "\n"


def test_the_readme_shows_the_example_file_verbatim():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    with open(os.path.join(ROOT, NAME), encoding="utf-8") as f:
        example = f.read()
    assert readme_block(readme, NAME) == example


def test_a_changed_line_is_caught():
    # The comparison itself: one character off in the block fails it.
    text = "Intro `x.py`:\n\n    a = 1\n\n    b = 2\n\nAfter.\n"
    assert readme_block(text, "x.py") == "a = 1\n\nb = 2\n"
    assert readme_block(text.replace("b = 2", "b = 3"), "x.py") != "a = 1\n\nb = 2\n"
