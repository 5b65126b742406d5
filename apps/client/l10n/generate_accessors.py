#!/usr/bin/env python3
"""Writes the typed text accessors from the English text file.

Every message of texts/app_en.ts becomes one accessor of AppLocalizations and one member of the
QML object L10n: a getter (and a QML property) for a plain text, a function (and a QML
invokable) for a text with values. The values are named and typed by the message's comment,
"%1 = days (integer), %2 = date (text)", in placeholder order.

usage: generate_accessors.py app_en.ts OUTPUT_DIR
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

KINDS = {"integer": "int", "text": "const QString&"}
# QObject members that a QML property's C++ getter must not hide.
QOBJECT_NAMES = {"connect", "disconnect"}
IDENTIFIER = re.compile(r"[a-z][A-Za-z0-9]*$")
PARAMETER = re.compile(r"%(\d+) = ([a-z][A-Za-z0-9]*) \((integer|text)\)$")


class Key:
    def __init__(self, ident, parameters):
        self.ident = ident
        self.parameters = parameters  # [(name, kind)]

    def signature(self):
        return ", ".join(f"{KINDS[kind]} {name}" for name, kind in self.parameters)

    def arguments(self):
        return ", ".join(name for name, _ in self.parameters)

    def getter(self):
        return self.ident + "Text" if self.ident in QOBJECT_NAMES else self.ident


def fail(message):
    sys.exit(f"generate_accessors: {message}")


def read_keys(path):
    root = ElementTree.parse(path).getroot()
    keys = []
    for message in root.iter("message"):
        ident = message.get("id") or ""
        if not IDENTIFIER.match(ident):
            fail(f"message id {ident!r} is not a lower camel case name")
        text = message.findtext("translation") or ""
        if not text:
            fail(f"{ident}: no English text")
        placeholders = sorted({int(n) for n in re.findall(r"%(\d+)", text)})
        parameters = []
        comment = message.findtext("extracomment")
        if comment:
            for i, item in enumerate(comment.split(", "), start=1):
                match = PARAMETER.match(item)
                if not match or int(match.group(1)) != i:
                    fail(f"{ident}: parameter {i} is not written as '%{i} = name (integer|text)'")
                parameters.append((match.group(2), match.group(3)))
        if placeholders != list(range(1, len(parameters) + 1)):
            fail(f"{ident}: placeholders {placeholders} do not match {len(parameters)} parameters")
        keys.append(Key(ident, parameters))
    names = [k.ident for k in keys]
    if len(set(names)) != len(names):
        fail("a message id appears twice")
    if not keys:
        fail("no messages")
    return keys


def value_expression(name, kind):
    return f"QString::number({name})" if kind == "integer" else name


def write(path, lines):
    text = "\n".join(lines) + "\n"
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def accessor_declarations(keys):
    lines = ["// Generated from app_en.ts by generate_accessors.py. Do not edit.", " public:"]
    for k in keys:
        lines.append(f"  QString {k.ident}({k.signature()}) const;")
    return lines


def qml_members(keys):
    lines = ["// Generated from app_en.ts by generate_accessors.py. Do not edit."]
    for k in keys:
        if not k.parameters:
            lines.append(f"  Q_PROPERTY(QString {k.ident} READ {k.getter()} NOTIFY languageChanged)")
    lines.append(" public:")
    for k in keys:
        if k.parameters:
            lines.append(f"  Q_INVOKABLE QString {k.ident}({k.signature()}) const;")
    lines.append(" private:")
    for k in keys:
        if not k.parameters:
            lines.append(f"  QString {k.getter()}() const;")
    return lines


def definitions(keys):
    lines = [
        "// Generated from app_en.ts by generate_accessors.py. Do not edit.",
        '#include "app_localizations.h"',
        '#include "l10n.h"',
        "",
        "namespace kestrune {",
        "",
    ]
    for k in keys:
        call = f'text("{k.ident}")'
        if k.parameters:
            values = ", ".join(value_expression(n, t) for n, t in k.parameters)
            call += f".arg({values})"
        lines += [
            f"QString AppLocalizations::{k.ident}({k.signature()}) const {{",
            f"  return {call};",
            "}",
            "",
        ]
    for k in keys:
        name = k.ident if k.parameters else k.getter()
        lines += [
            f"QString L10n::{name}({k.signature()}) const {{",
            f"  return texts_->{k.ident}({k.arguments()});",
            "}",
            "",
        ]
    lines.append("const std::vector<TextKey>& textKeys() {")
    lines.append("  static const std::vector<TextKey> keys{")
    for k in keys:
        lines.append(f'      {{"{k.ident}", {len(k.parameters)}}},')
    lines += ["  };", "  return keys;", "}", "", "}  // namespace kestrune"]
    return lines


def main():
    if len(sys.argv) != 3:
        fail("usage: generate_accessors.py app_en.ts OUTPUT_DIR")
    keys = read_keys(sys.argv[1])
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "app_localizations_accessors.inc"), accessor_declarations(keys))
    write(os.path.join(out, "l10n_members.inc"), qml_members(keys))
    write(os.path.join(out, "app_localizations_accessors.cpp"), definitions(keys))
    # Unchanged outputs keep their time, so a new text alone rebuilds nothing; the stamp tells
    # the build that the generator ran.
    with open(os.path.join(out, "accessors.stamp"), "w", encoding="utf-8"):
        pass


if __name__ == "__main__":
    main()
