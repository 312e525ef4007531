#!/usr/bin/env python3
"""Calls and connections between our classes are typed: a wrong name must
fail to compile. This check fails, naming file:line, for every call of a
member by a string (invokeMethod with a name, SIGNAL()/SLOT(), index
look-ups of methods, dynamic properties by name) and every look-up of an
object by its name (findChild with a name, objectName() compared), outside
the few places listed below. A dynamic property may be set by name only
when a style sheet selects on it (STYLE_PROPERTIES); none is read by name.

With --expect-planted the check runs over a folder of planted cases and
passes only when it reports exactly the lines marked "// planted", so that
it cannot go blind."""

import os
import re
import sys

# (file below src/, text of the line, why it may stay)
ALLOWED = [
    ("gui/Ui_frmKorvalinkMain.cpp", "window->findChild<QWidget *>(name)",
     "the form's tab order, listed by the widgets' object names as the form is"),
    ("gui/CMainFormBase.cpp", 'QAction::staticMetaObject.indexOfSignal("triggered()")',
     "Qt's own signal, the form without argument that the member actions fire"),
    ("gui/CMainFormBase.cpp", "findChild<QAction *>(QString::fromLatin1(entry.action))",
     "the window's action table: its test resolves and triggers every row"),
    ("gui/CMainFormBase.cpp", "target->metaObject()->indexOfMethod(entry.slot)",
     "the window's action table: its test resolves and triggers every row"),
    ("transfer/CPacScript.cpp", "roperty(QStringLiteral(",
     "properties of the proxy script's JavaScript objects, no objects of ours"),
]

# Dynamic properties whose only reader is a style sheet rule
# ("[filteractive=true]"): whoever sets one applies the sheet again.
STYLE_PROPERTIES = {"filteractive", "backgroundState", "zeroTo20LoResValue", "highlight", "info", "selected",
                    "hasError"}

TYPED_CALLABLE = re.compile(r"\s*(&|\[|qOverload|QOverload|std::)")

PATTERNS = [
    ("SIGNAL()/SLOT() macro", re.compile(r"\b(SIGNAL|SLOT)\s*\(")),
    ("method index look-up", re.compile(r"\bindexOf(Method|Signal|Slot)\s*\(")),
    ("slots connected by name", re.compile(r"\bconnectSlotsByName\s*\(")),
    ("object look-up by name", re.compile(r"\bfindChild(ren)?\s*<[^;()\n]*?>\s*\(\s*(?!\)|QString\(\)|Qt::)")),
]

INVOKE = re.compile(r"\binvokeMethod\s*\(")

# property("name") and setProperty("name", ...), the name also given as
# QStringLiteral, QByteArrayLiteral or QLatin1String; group 1 is "set" for
# a write, group 2 the opening quote of the name.
PROPERTY = re.compile(r"\b(set)?[pP]roperty\s*\(\s*(?:(?:QStringLiteral|QByteArrayLiteral|QLatin1String)\s*\(\s*)?(\")")

# An object found by comparing its name: objectName() == x, x != objectName().
OBJECT_NAME = re.compile(r"\bobjectName\s*\(\s*\)\s*[!=]=|[!=]=\s*[\w.>\-]*\bobjectName\s*\(\s*\)")


def second_argument(text, start):
    """The text after the first top-level comma of the call opened at start."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return None
            depth -= 1
        elif c == "," and depth == 0:
            return text[i + 1:i + 200]
        elif c == '"':
            i = text.index('"', i + 1)
        i += 1
    return None


def names_a_member(argument, text):
    """Whether the callable argument of invokeMethod is a name: a string, or
    a variable of this file declared as a text."""
    if TYPED_CALLABLE.match(argument):
        return False
    variable = re.match(r"\s*([A-Za-z_]\w*)\s*[,)]", argument)
    if variable:
        declared = r"(const\s+char\s*\*|QByteArray|QString|QLatin1String)\s*&?\s*" + variable.group(1) + r"\b"
        return re.search(declared, text) is not None
    return True


def strip_comments(text):
    """Comments and string contents blanked, line breaks kept."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text[i] == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            out.append('"' + "x" * (j - i - 1) + '"')
            i = j + 1
        elif text[i] == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (j - i + 1))
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def findings(root):
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if relative.startswith("lib/"):
                continue  # third-party code kept as it came
            with open(path, encoding="utf-8", errors="replace") as handle:
                original = handle.read()
            text = strip_comments(original)
            lines = original.split("\n")

            def report(offset, what):
                number = text.count("\n", 0, offset) + 1
                line = lines[number - 1].strip()
                for allowed_file, allowed_text, _ in ALLOWED:
                    if relative == allowed_file and allowed_text in line:
                        return None
                return "%s:%d: %s: %s" % (relative, number, what, line)

            for what, pattern in PATTERNS:
                for match in pattern.finditer(text):
                    found = report(match.start(), what)
                    if found:
                        yield found
            for match in PROPERTY.finditer(text):
                quote = match.start(2)
                name = original[quote + 1:original.find('"', quote + 1)]
                if match.group(1) and name in STYLE_PROPERTIES:
                    continue
                what = "dynamic property set by name" if match.group(1) else "dynamic property read by name"
                found = report(match.start(), what)
                if found:
                    yield found
            for match in OBJECT_NAME.finditer(text):
                found = report(match.start(), "object look-up by its name")
                if found:
                    yield found
            for match in INVOKE.finditer(text):
                argument = second_argument(text, match.end())
                if argument is not None and names_a_member(argument, text):
                    found = report(match.start(), "invokeMethod by name")
                    if found:
                        yield found


def planted_lines(root):
    """file:line of every line below root marked as a planted case."""
    marked = set()
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as handle:
                for number, line in enumerate(handle, 1):
                    if "// planted" in line:
                        marked.add("%s:%d" % (relative, number))
    return marked


def main():
    arguments = sys.argv[1:]
    expect_planted = "--expect-planted" in arguments
    arguments = [a for a in arguments if a != "--expect-planted"]
    root = arguments[0] if arguments else os.path.join(os.path.dirname(__file__), "..", "src")
    found = list(findings(root))
    if expect_planted:
        reported = {":".join(line.split(":")[:2]) for line in found}
        marked = planted_lines(root)
        for line in sorted(marked - reported):
            print("%s: planted case not reported" % line)
        for line in sorted(reported - marked):
            print("%s: reported but not planted" % line)
        return 0 if marked and reported == marked else 1
    for line in found:
        print(line)
    if found:
        print("%d call(s) or look-up(s) by name; make them typed" % len(found))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
