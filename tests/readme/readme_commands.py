#!/usr/bin/env python3
"""Runs the README's examples as written, in order, in one shell session, in a throw-away clone
folder on the demo network, and compares what they print with what the README shows.

Usage: readme_commands.py README APP_DIR DEMO_NETWORK

Every code block of the README is marked with an HTML comment just before it (docs/readme-tests.md):
  <!-- readme-test: run -->            each line runs; it must exit 0
  <!-- readme-test: output -->         "$ command" lines run, the lines under each are its output
  <!-- readme-test: output COMMAND --> COMMAND runs, the block is its output
  <!-- readme-test: skip REASON -->    not run, for the reason given
A block without a marker fails the test, so no example goes unchecked by accident.
"""

import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!--\s*readme-test:\s*(run|output|skip)\b\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)```")
ELISION = re.compile(r"^\s*\.\.\..*\.\.\.\s*$")
# A clone of the README's reader, wherever the test's is.
CLONE_SHOWN = "/home/me/zeph60"
TIMES = [
    re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d(:\d\d)?(Z|[+-]\d\d:\d\d)?"),
    re.compile(r"\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ \d]\d \d\d:\d\d\b"),
]
COMMAND_TIMEOUT = 180


class Block:
    def __init__(self, line, lines, fenced):
        self.line = line  # 1-based line of the block's first text line
        self.lines = lines
        self.fenced = fenced
        self.kind = None
        self.arg = ""


def blocks_of(text):
    """The code blocks with their markers; problems as (line, message)."""
    lines = text.split("\n")
    blocks, problems = [], []
    pending = None  # (line, kind, arg) of a marker waiting for its block
    i = 0
    prev_blank = True
    while i < len(lines):
        line = lines[i]
        m = MARKER.match(line.strip())
        fence = FENCE.match(line)
        if m:
            if pending:
                problems.append((pending[0], "marker not followed by a code block"))
            pending = (i + 1, m.group(1), m.group(2))
            i += 1
            prev_blank = True  # a marker stands in for the blank line before an indented block
            continue
        if fence:
            j = i + 1
            while j < len(lines) and not FENCE.match(lines[j]):
                j += 1
            block = Block(i + 2, lines[i + 1:j], True)
            i = j + 1
        elif prev_blank and line.startswith("    ") and line.strip():
            j = i
            while j < len(lines) and (lines[j].startswith("    ") or not lines[j].strip()):
                j += 1
            body = [l[4:] for l in lines[i:j]]
            while body and not body[-1].strip():
                body.pop()
            block = Block(i + 1, body, False)
            i = j
        else:
            if line.strip() and pending:
                problems.append((pending[0], "marker not followed by a code block"))
                pending = None
            prev_blank = not line.strip()
            i += 1
            continue
        prev_blank = False
        if pending:
            block.kind, block.arg = pending[1], pending[2]
            pending = None
        blocks.append(block)
    if pending:
        problems.append((pending[0], "marker not followed by a code block"))
    for b in blocks:
        if b.kind is None:
            problems.append((b.line, "code block without a readme-test marker"))
        elif b.kind == "skip" and not b.arg:
            problems.append((b.line, "skip without a reason"))
        elif b.kind == "output" and not b.fenced:
            problems.append((b.line, "output blocks are fenced"))
    return blocks, problems


def normalise(text, clone):
    text = text.replace(clone, CLONE_SHOWN)
    for t in TIMES:
        text = t.sub("<time>", text)
    lines = [l.rstrip() for l in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def matches(expected, actual):
    pattern = "".join(r"(?:[^\n]*\n)*?" if ELISION.match(l) else re.escape(l) + r"\n" for l in expected)
    return re.fullmatch(pattern, "".join(l + "\n" for l in actual)) is not None


class Session:
    """One shell after another in the folder the last one ended in, as a reader at a terminal."""

    def __init__(self, root, env):
        self.cwd = root
        self.env = env
        self.where = os.path.join(env["HOME"], ".cwd")

    def run(self, command):
        script = 'cd "$1" || exit 97\n' + command + '\nrc=$?\npwd > "$2"\nexit $rc\n'
        try:
            p = subprocess.run(["bash", "-c", script, "readme", self.cwd, self.where], env=self.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            return 124, "(no end within %d s)" % COMMAND_TIMEOUT
        if os.path.exists(self.where):
            with open(self.where) as f:
                self.cwd = f.read().strip() or self.cwd
            os.remove(self.where)
        return p.returncode, p.stdout.decode("utf-8", "replace")


def transcript(block):
    """(command, expected lines) pairs of a "$ command" block."""
    out = []
    for l in block.lines:
        if l.startswith("$ "):
            out.append((l[2:], []))
        elif out:
            out[-1][1].append(l)
        elif l.strip():
            return None
    return out


def main():
    readme, app, demo = (os.path.abspath(a) for a in sys.argv[1:4])
    with open(readme, encoding="utf-8") as f:
        blocks, problems = blocks_of(f.read())
    for line, what in problems:
        print("README.md:%d: %s" % (line, what))
    if problems:
        return 1

    tmp = tempfile.mkdtemp(prefix="readme-")
    try:
        clone = os.path.join(tmp, "clone")
        # The clone after its release build: the programs, the tools and the demo network it stages.
        dest = os.path.join(clone, "build-release", "app")
        os.makedirs(dest)
        shutil.copy(readme, clone)
        for name in os.listdir(app):
            src = os.path.join(app, name)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(dest, name), symlinks=True,
                                ignore=shutil.ignore_patterns("*.tmp", "*.cfg", "*.lock"))
            else:
                os.symlink(src, os.path.join(dest, name))
        shutil.copy(demo, os.path.join(dest, "resources", "plcsim.json"))
        home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(home, "lock"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C", "LC_ALL": "C",
               "QT_QPA_PLATFORM": "offscreen", "ZEPH60_LOCK_DIR": os.path.join(home, "lock"), "TZ": "UTC"}
        # A sanitizer build's options reach its programs.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        session = Session(clone, env)

        failures = 0
        ran = compared = 0
        skipped = []

        def check(line, command, expected):
            nonlocal failures, ran, compared
            rc, out = session.run(command)
            ran += 1
            if rc != 0:
                failures += 1
                print("README.md:%d: `%s` exited with %d:\n%s" % (line, command, rc, out))
                return
            if expected is None:
                return
            compared += 1
            want = normalise("\n".join(expected), clone)
            got = normalise(out, clone)
            if not matches(want, got):
                failures += 1
                print("README.md:%d: `%s` printed something else than the README shows:" % (line, command))
                sys.stdout.writelines(l + "\n" for l in difflib.unified_diff(want, got, "README", "printed", lineterm=""))

        for b in blocks:
            if b.kind == "skip":
                skipped.append("README.md:%d: %s" % (b.line, b.arg))
            elif b.kind == "run":
                for n, l in enumerate(b.lines):
                    if l.strip():
                        check(b.line + n, l, None)
            elif b.arg:
                check(b.line, b.arg, b.lines)
            else:
                pairs = transcript(b)
                if pairs is None:
                    failures += 1
                    print("README.md:%d: an output block shows no \"$ command\" first" % b.line)
                    continue
                for command, expected in pairs:
                    check(b.line, command, expected)
        print("%d commands run, %d outputs compared, %d failed" % (ran, compared, failures))
        for s in skipped:
            print("not checked: " + s)
        return 1 if failures else 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
