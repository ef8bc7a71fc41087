"""Checks the licence statement as installed, for install_test.sh.

    licence_check.py COPYRIGHT DEP5_FILE [METAINFO]

DEP5_FILE (usr/share/doc/trawler/copyright) must be machine-readable in Debian's copyright
format 1.0 as far as tools rely on it: the format line first, each Files paragraph with
Copyright and License, a stand-alone License paragraph with text for each licence that a
Files paragraph names without text, and "Files: *" among them. The licence statement of
COPYRIGHT (its paragraph that starts "No licence is granted") must be the text of the
LicenseRef-proprietary paragraph and, when METAINFO is given, the description's last
paragraph there, whose project_license must be LicenseRef-proprietary.

Prints one line per fault and exits 1 when there is any; exits 0 silently otherwise.
Python's standard library only.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def words(text):
    """The text with every run of white space made one space: layout aside."""
    return " ".join(text.split())


def paragraphs(text):
    """Deb822 paragraphs as dicts: field name -> (first line, continuation lines)."""
    result = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, name = {}, None
        for line in block.splitlines():
            if line.startswith((" ", "\t")) and name:
                # A line of one "." stands for an empty line of the text.
                fields[name][1].append("" if line.strip() == "." else line.strip())
            elif re.match(r"^[A-Za-z][A-Za-z0-9-]*:", line):
                name, value = line.split(":", 1)
                fields[name] = (value.strip(), [])
            else:
                raise ValueError(f"not a field nor a continuation line: {line!r}")
        result.append(fields)
    return result


def main(copyright_path, dep5_path, metainfo_path=None):
    faults = []
    with open(copyright_path, encoding="utf-8") as f:
        found = re.search(r"^No licence is granted.*?(?=\n\s*\n|\Z)", f.read(), re.M | re.S)
    if not found:
        print(f"{copyright_path}: no paragraph starts 'No licence is granted'")
        return 1
    statement = words(found.group(0))

    with open(dep5_path, encoding="utf-8") as f:
        try:
            dep5 = paragraphs(f.read())
        except ValueError as error:
            print(f"{dep5_path}: {error}")
            return 1
    if dep5[0].get("Format", ("",))[0] != FORMAT:
        faults.append(f"{dep5_path}: the first paragraph does not say Format: {FORMAT}")
    files = [p for p in dep5[1:] if "Files" in p]
    texts = {p["License"][0]: p["License"][1] for p in dep5[1:]
             if "Files" not in p and "License" in p}
    if not any(p["Files"][0].split() == ["*"] for p in files):
        faults.append(f"{dep5_path}: no 'Files: *' paragraph")
    for p in files:
        for field in ("Copyright", "License"):
            if not p.get(field, ("",))[0]:
                faults.append(f"{dep5_path}: Files: {p['Files'][0]} has no {field}")
        name, text = p.get("License", ("", []))
        if name and not text and not texts.get(name):
            faults.append(f"{dep5_path}: licence {name} has no paragraph with its text")
    if words(" ".join(texts.get("LicenseRef-proprietary", []))) != statement:
        faults.append(f"{dep5_path}: the LicenseRef-proprietary text is not COPYRIGHT's "
                      f"statement: {statement!r}")

    if metainfo_path:
        component = ElementTree.parse(metainfo_path).getroot()
        if component.findtext("project_license") != "LicenseRef-proprietary":
            faults.append(f"{metainfo_path}: project_license is not LicenseRef-proprietary")
        said = component.findall("description/p")
        if not said or words(said[-1].text or "") != statement:
            faults.append(f"{metainfo_path}: the description does not end with COPYRIGHT's "
                          f"statement: {statement!r}")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
