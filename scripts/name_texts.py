#!/usr/bin/env python3
"""Names the language texts at their call sites: Lang(260, ...) becomes Lang(Text::ServerLineFailed, ...).

The names come from src/shared/texts.h (enum class Text). The script rewrites, in src/, tests/,
bench/ and fuzz/:
  - the text-number argument of the calls that take one (Lang, LangStr, LangStrArgs, ReportProblem,
    the ident server's Stop, and the helpers that pass a number on: OpenListWindow, askIdentity,
    refuse), when it is a number or a choice between numbers (cond ? 99 : 100);
  - the parameters and stores that keep a number for later (ReportProblem's parameter, the start-up
    problems, Stop, OpenListWindow, the identity and refusal lambdas, the DCC request's fault text)
    from int to Text;
  - the include of shared/texts.h in every file that now names a text.
It leaves alone tests/test_language.cpp, whose numbers are keys of the language files it writes.

Then it lists what it could not rewrite: text numbers held in variables of int type (test tables,
numbers parsed from strings), which still work because the calls take an int as well, and any rule
that matched nothing (code that moved or changed shape: rewrite that place by hand).

Usage: python3 scripts/name_texts.py [--check] [repository root]
  --check  changes nothing; prints what would change and what is left.
Running it again changes nothing more.
"""

import os
import re
import sys

SOURCE_DIRS = ("src", "tests", "bench", "fuzz")
SKIP_FILES = {
    "src/shared/texts.h",
    "src/shared/language.h",
    "src/shared/language.cpp",
    "tests/test_language.cpp",  # its numbers are keys of its own test language files
}
INCLUDE = '#include "shared/texts.h"'

# The calls that take a text number, the 0-based positions of that argument, and an optional
# pattern that the text before the function name must match (a receiver) or a file it must be in.
CALLS = [
    ("Lang", (0,), None),
    ("LangStr", (1,), None),
    ("LangStrArgs", (1,), None),
    ("ReportProblem", (0,), None),
    ("Stop", (0,), lambda path, before: before.endswith("Identd->") or path.endswith("identd.cpp")),
    ("OpenListWindow", (2,), None),
    ("askIdentity", (2, 3, 4), None),
    ("refuse", (1,), None),
]

# Parameters and stores that keep a text number: (description, pattern, replacement, the pattern
# of the rewritten form). Each one should be found, as it was or rewritten; one that is not is
# reported.
DECLARATIONS = [
    ("ReportProblem's parameter", r"\bReportProblem\(int (\w+)", r"ReportProblem(Text \1",
     r"\bReportProblem\(Text \w+"),
    ("the start-up problems", r"std::pair<int, std::string>>(\s+)m_startUpProblems",
     r"std::pair<Text, std::string>>\1m_startUpProblems", r"std::pair<Text, std::string>>\s+m_startUpProblems"),
    ("the ident server's Stop", r"\bStop\(int text\)", r"Stop(Text text)", r"\bStop\(Text text\)"),
    ("OpenListWindow's caption", r"(\bOpenListWindow\([^()]*?)\bint caption\)", r"\1Text caption)",
     r"\bOpenListWindow\([^()]*?\bText caption\)"),
    ("askIdentity's texts", r"\bint caption,(\s*)int prompt,(\s*)int cancelled\)",
     r"Text caption,\1Text prompt,\2Text cancelled)", r"\bText caption,\s*Text prompt,\s*Text cancelled\)"),
    ("refuse's text", r"(auto refuse = \[&\]\(const SettingSpec &spec, )int text\b", r"\1Text text",
     r"auto refuse = \[&\]\(const SettingSpec &spec, Text text\b"),
    # const int text = request.Fault == DccRequest::BadAddress ? 483 : ... ? 486 : 487;
    ("the DCC request's fault text", r"\bconst int text = (request\.Fault\b[^;]*);",
     lambda m, names: "const Text text = " + name_choices(m.group(1), names) + ";", r"\bconst Text text = request\.Fault\b"),
]


def load_names(root):
    names = {}
    with open(os.path.join(root, "src/shared/texts.h"), encoding="utf-8") as f:
        for m in re.finditer(r"^\s*(\w+)\s*=\s*(\d+)\s*,", f.read(), re.M):
            number = int(m.group(2))
            if number in names:
                sys.exit(f"texts.h: {number} has two names")
            names[number] = m.group(1)
    return names


def split_arguments(text, open_paren):
    """The argument spans (start, end) of the call whose "(" is at open_paren, and the index of its ")"."""
    depth = 0
    spans = []
    start = open_paren + 1
    i = open_paren + 1
    while i < len(text):
        c = text[i]
        if c in "\"'":
            quote = c
            i += 1
            while i < len(text) and text[i] != quote:
                i += 2 if text[i] == "\\" else 1
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                spans.append((start, i))
                return spans, i
            depth -= 1
        elif c == "," and depth == 0:
            spans.append((start, i))
            start = i + 1
        i += 1
    return None, None


class Unnamed(Exception):
    pass


def text_name(number, names):
    if number not in names:
        raise Unnamed(number)
    return "Text::" + names[number]


def name_choices(argument, names):
    """A number, or a choice between numbers (a ? 1 : b ? 2 : 3), with each number named."""
    if re.fullmatch(r"\s*\d+\s*", argument):
        return re.sub(r"\d+", lambda m: text_name(int(m.group()), names), argument)
    return re.sub(r"(?<=[?:])(\s*)(\d+)(?=\s*(?::|$))",
                  lambda m: m.group(1) + text_name(int(m.group(2)), names), argument)


def held_in_int(argument, text):
    """Whether the argument is a variable of int type in this file, or a computed int."""
    if re.fullmatch(r"\w+", argument):
        return bool(re.search(r"\bint\s+" + argument + r"\b|QFETCH\(int,\s*" + argument + r"\)", text))
    return bool(re.search(r"\bsto[il]\(|\bint\(|static_cast<int>", argument))


def rewrite_calls(path, text, names, left, unnamed):
    edits = []  # (start, end, replacement)
    for function, positions, accept in CALLS:
        for m in re.finditer(r"\b" + function + r"\(", text):
            before = text[max(0, m.start() - 40):m.start()]
            if accept and not accept(path, before):
                continue
            spans, _ = split_arguments(text, m.end() - 1)
            if not spans:
                continue
            for position in positions:
                if position >= len(spans):
                    continue
                start, end = spans[position]
                argument = text[start:end]
                if re.search(r"(?<!\w)Text::", argument) or not argument.strip():
                    continue
                try:
                    named = name_choices(argument, names)
                except Unnamed as e:
                    unnamed.append(f"{path}:{text.count(chr(10), 0, start) + 1}: {function}: no name for {e.args[0]}")
                    continue
                if named != argument:
                    edits.append((start, end, named))
                elif held_in_int(argument.strip(), text):
                    line = text.count("\n", 0, start) + 1
                    left.append(f"{path}:{line}: {function}({argument.strip()}"
                                f"{', ...' if position + 1 < len(spans) else ''})")
    for start, end, replacement in sorted(set(edits), reverse=True):
        text = text[:start] + replacement + text[end:]
    return text


def add_include(text):
    if INCLUDE in text or not re.search(r"(?<!\w)Text::|(?<!\w)Text \w+[,)]|<Text,", text):
        return text
    includes = list(re.finditer(r'^#include "([^"]+)"[^\n]*\n', text, re.M))
    if not includes:
        m = re.search(r"^#pragma once[^\n]*\n", text, re.M)
        at = m.end() if m else 0
        return text[:at] + INCLUDE + "\n" + text[at:]
    # In order among the project's includes after the file's own header (the first one in a .cpp).
    later = [m for m in includes[1:] if m.group(1) > "shared/texts.h"]
    at = later[0].start() if later else includes[-1].end()
    return text[:at] + INCLUDE + "\n" + text[at:]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    check = "--check" in sys.argv[1:]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    names = load_names(root)
    left, unnamed, changed = [], [], []
    matched = {declaration[0]: 0 for declaration in DECLARATIONS}
    for directory in SOURCE_DIRS:
        for folder, _, files in os.walk(os.path.join(root, directory)):
            for file in sorted(files):
                if not file.endswith((".cpp", ".h")):
                    continue
                full = os.path.join(folder, file)
                path = os.path.relpath(full, root)
                if path in SKIP_FILES:
                    continue
                with open(full, encoding="utf-8") as f:
                    original = f.read()
                text = original
                for description, pattern, replacement, done in DECLARATIONS:
                    if callable(replacement):
                        text, count = re.subn(pattern, lambda m, r=replacement: r(m, names), text)
                    else:
                        text, count = re.subn(pattern, replacement, text)
                    if count or re.search(done, text):
                        matched[description] += 1
                text = rewrite_calls(path, text, names, left, unnamed)
                text = add_include(text)
                if text != original:
                    changed.append(path)
                    if not check:
                        with open(full, "w", encoding="utf-8") as f:
                            f.write(text)
    print(("would change" if check else "changed") + f" {len(changed)} files")
    for path in changed:
        print("  " + path)
    for description, count in matched.items():
        if count == 0:
            print(f"not found (rewrite by hand where it went): {description}")
    if unnamed:
        print("numbers without a name in src/shared/texts.h (add them, then run again):")
        for line in unnamed:
            print("  " + line)
    if left:
        print("text numbers in variables, left as int (the calls still take an int):")
        for line in left:
            print("  " + line)
    return 1 if unnamed else 0


if __name__ == "__main__":
    sys.exit(main())
