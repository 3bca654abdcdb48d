#!/usr/bin/python3
"""Corrects the Turtle that JUCE 7 writes for the LV2 bundle, where hosts read it wrong.

    fix_turtle.py BUNDLE --version X.Y.Z --license URI --ui-binary FILE [--class lv2:SomePlugin ...]

- Ranges and defaults become decimals: JUCE writes "lv2:maximum 2", an integer, where LV2 wants
  a float (hosts and lv2lint read it as the wrong type).
- A choice's scale points carry the values a host sends for each choice (0, 1, 2): JUCE writes
  them normalised (0, 0.5, 1) beside a range of 0..2, so "Fast" sent the middle choice.
- The plugin says what it is (its classes), under which licence, and which version: JUCE writes
  minor and micro version 0 for 1.0.0, which hosts show as no version at all. LV2 keeps the
  major version in the URI and reserves an odd or zero minor version for development, so
  X.Y.Z is published as minor 2 (Y + 1), micro 2 Z; doap:revision keeps "X.Y.Z".
- The presets' URIs count with as many digits as the last one needs: hosts list presets in the
  order of their URIs (preset10 came before preset2), and now that is the programs' order.
- The UI's entry point is in a binary of its own (it hands over to the plugin's).
- The maintainer's address is a mailto: IRI.

Everything else stays as JUCE wrote it. Running it twice changes nothing more.
"""

import argparse
import pathlib
import re
import sys


def decimal(text):
    value = float(text)
    return repr(value) if value != int(value) else "%d.0" % value


def fix_dsp(text, version, license_uri, classes):
    lines = text.split("\n")
    out = []
    minimum = maximum = None
    for line in lines:
        if re.match(r"^plug:\S+\s*$", line) or line.startswith("<"):
            minimum = maximum = None

        match = re.match(r"^(\s*lv2:(default|minimum|maximum) )(-?[0-9.eE+-]+)(.*)$", line)
        if match:
            if match.group(2) == "minimum":
                minimum = float(match.group(3))
            elif match.group(2) == "maximum":
                maximum = float(match.group(3))
            line = match.group(1) + decimal(match.group(3)) + match.group(4)

        match = re.match(r"^(\s*rdf:value )(-?[0-9.eE+-]+)(.*)$", line)
        if match and minimum is not None and maximum is not None:
            # JUCE writes the normalised value i / (n - 1); hosts send the parameter's own.
            normalised = float(match.group(2))
            line = match.group(1) + decimal(round(minimum + normalised * (maximum - minimum), 6)) + match.group(3)

        out.append(line)

    text = "\n".join(out)
    major, minor, micro = (int(v) for v in version.split("."))
    plugin_types = ", ".join(["lv2:Plugin"] + classes + ["doap:Project"])
    text = re.sub(r"(\n\ta )lv2:Plugin( ;\n\tdoap:name)", r"\g<1>" + plugin_types + r"\2", text, count=1)
    text = re.sub(r"\tlv2:minorVersion \d+ ;", "\tlv2:minorVersion %d ;" % (2 * (minor + 1)), text, count=1)
    text = re.sub(r"\tlv2:microVersion \d+ ;", "\tlv2:microVersion %d ;" % (2 * micro), text, count=1)
    # The maintainer's address as the IRI it is meant to be.
    text = re.sub(r"foaf:mbox <(?!mailto:)([^>]+)>", r"foaf:mbox <mailto:\1>", text)
    if "doap:license" not in text:
        text = text.replace("\tdoap:maintainer [", "\tdoap:license <%s> ;\n\tdoap:maintainer [" % license_uri, 1)
    return text


def fix_manifest(text, ui_binary):
    numbers = [int(n) for n in re.findall(r":preset(\d+)>", text)]
    width = len(str(max(numbers))) if numbers else 1
    text = re.sub(r":preset(\d+)>", lambda m: ":preset%0*d>" % (width, int(m.group(1))), text)
    # The UI's block: the one typed as a UI.
    return re.sub(r"(\ta ui:\w+ ;\n\tlv2:binary <)[^>]*(>)", r"\g<1>" + ui_binary + r"\2", text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bundle")
    parser.add_argument("--version", required=True)
    parser.add_argument("--license", required=True)
    parser.add_argument("--ui-binary", required=True)
    parser.add_argument("--class", dest="classes", action="append", default=[])
    args = parser.parse_args()

    bundle = pathlib.Path(args.bundle)
    dsp, manifest = bundle / "dsp.ttl", bundle / "manifest.ttl"
    dsp.write_text(fix_dsp(dsp.read_text(), args.version, args.license, args.classes))
    manifest.write_text(fix_manifest(manifest.read_text(), args.ui_binary))
    return 0


sys.exit(main())
