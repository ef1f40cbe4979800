#!/usr/bin/env python3
"""Doxygen input filter for the engine's headers: doxygen_filter.py HEADER.

The headers are written for people reading them in an editor: a plain comment
block at the top says what the file does, and commands.h groups its commands
under one-line "// --- Heading ---" rules with plain notes below them. Doxygen
reads none of that. This filter hands it the same text as documentation,
leaving the file on disk as it is:

- the opening comment block becomes the file's description, and the file
  joins the group of its folder (docs/groups.dox defines one per subsystem);
- in the command set, each heading becomes a member group named after it,
  with the notes under it as the group's description;
- a plain note at namespace level between two commands becomes the detailed
  description of the command after it (Graphics3D's, for one).

Apart from the two lines that open the file's description, lines are replaced
one for one, so Doxygen's line numbers stay close to the file's.
"""
import os
import re
import sys

HEADING = re.compile(r"^// -{3} (.*?) -*$")
PLAIN = re.compile(r"^//(?!/)(.*)$")


def escape(text):
    # Doxygen reads these as commands or HTML inside a comment.
    return re.sub(r"([\\@<>&#%$])", r"\\\1", text)


def group_of(path):
    parts = os.path.normpath(path).split(os.sep)
    if "engine" not in parts:
        return None
    rest = parts[len(parts) - 1 - parts[::-1].index("engine") + 1:]
    return rest[0] if len(rest) > 1 else "commands"


def main():
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = list(lines)
    group = group_of(path)
    grouped_headings = os.path.basename(path) == "commands.h"

    # The opening block: the file's description, in its folder's group.
    n = 0
    while n < len(lines) and PLAIN.match(lines[n]):
        n += 1
    for i in range(n):
        out[i] = escape(PLAIN.match(lines[i]).group(1).removeprefix(" "))
    if n > 0:
        # @file and @ingroup each take the rest of their line: lines of their own.
        out[0] = "/** @file\n" + ("@ingroup " + group + "\n" if group else "") + out[0]
        out[n - 1] += " */"
    start = n

    # The command set's own headers: every command and constant joins the
    # group too, so the group's page lists them under their headings.
    if group == "commands" and os.path.basename(path) != "kestrel.h":
        first = next((k for k, l in enumerate(lines) if l.startswith("namespace kestrel {")), None)
        last = max((k for k, l in enumerate(lines) if l.startswith("}  // namespace kestrel")), default=None)
        if first is not None and last is not None:
            out[first] += " /** @addtogroup commands */ /** @{ */"
            out[last] = "/** @} */ " + out[last]

    if grouped_headings:
        open_group = False
        i = start
        last_namespace_line = max((k for k, l in enumerate(lines) if l.startswith("}  // namespace kestrel")),
                                  default=len(lines) - 1)
        while i < len(lines):
            m = HEADING.match(lines[i])
            if m and i < last_namespace_line:
                # The notes under the heading describe the group.
                j = i + 1
                while j < len(lines) and PLAIN.match(lines[j]) and not HEADING.match(lines[j]):
                    j += 1
                notes = [escape(PLAIN.match(l).group(1).strip()) for l in lines[i + 1:j]]
                text = ("/** @} */ " if open_group else "") + "/** @name " + escape(m.group(1))
                out[i] = text + (" */ /** @{ */" if not notes else "")
                for k, note in enumerate(notes):
                    out[i + 1 + k] = "    " + note + (" */ /** @{ */" if k == len(notes) - 1 else "")
                open_group = True
                i = j
                continue
            p = PLAIN.match(lines[i])
            if p and i < last_namespace_line:
                # A note at namespace level: the next command's description.
                out[i] = "///" + p.group(1)
            i += 1
        if open_group:
            out[last_namespace_line] = "/** @} */ " + out[last_namespace_line]
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
