#!/usr/bin/env bash
# Writes the package's copyright file (machine-readable format): VORNA's own
# notice from LICENSE, then JUCE's terms as Debian records them, with JUCE's
# paths placed under juce/ because they name files of the JUCE tree, not ours.
#   packaging/copyright.sh LICENSE JUCE_DEBIAN_COPYRIGHT CONTACT WEBSITE
set -euo pipefail
python3 - "$1" "$2" "$3" "$4" <<'PY'
import sys
license_path, juce_path, contact, website = sys.argv[1:5]
notice = open(license_path, encoding="utf-8").read().strip().splitlines()
body = "\n".join(" " + line if line.strip() else " ." for line in notice)
print("""Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: VORNA
Upstream-Contact: """ + contact + """
Source: """ + website + """

Files: *
Copyright: 2026 KELDMARE
License: AGPL-3
Comment:
""" + body + """
 .
 The plug-ins and programs link JUCE 8, whose terms follow.
""")

# JUCE's paragraphs after its header; Files patterns moved under juce/.
paragraphs = open(juce_path, encoding="utf-8").read().split("\n\n")
out = []
for para in paragraphs[1:]:
    lines = para.strip("\n").splitlines()
    if not lines:
        continue
    fixed, in_files = [], False
    for line in lines:
        if line.startswith("Files:"):
            in_files = True
            patterns = line[len("Files:"):].split()
            fixed.append("Files:" + "".join(" juce/" + p for p in patterns))
            continue
        if in_files and line.startswith(" "):
            fixed.append(" " + " ".join("juce/" + p for p in line.split()))
            continue
        in_files = False
        fixed.append(line)
    out.append("\n".join(fixed))
print("\n\n".join(out))
PY
