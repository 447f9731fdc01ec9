#!/usr/bin/env python3
"""Corrects the Turtle files that JUCE 7.0.5 writes into an LV2 bundle.

Run after JUCE's own generator (the build does this for every LV2 build). It reads and rewrites
manifest.ttl, dsp.ttl and ui.ttl in place and is idempotent:

- Scale points of choice and switch parameters get the value the plug-in reads (for a choice, its
  index), spread evenly over the parameter's own minimum..maximum in listed order. JUCE writes
  index / last index, so a host that picks "Hard Clip" from a 0..9 menu would send 0.333.
- doap:maintainer and doap:release move to a doap:Project that the plug-in names with lv2:project.
- An empty maintainer e-mail (foaf:mbox <>) is dropped; a bare address gets its mailto: scheme.
- lv2:portProperty is removed from parameters: it is defined for ports only.
- Audio ports are no longer marked lv2:connectionOptional: JUCE's wrapper reads every audio input
  it declares, so a host that took the promise and left a side-chain input unconnected would make
  the plug-in read through a null pointer.
- With --class, the plug-in is also typed with that LV2 plug-in class (JUCE writes only lv2:Plugin).
- The UI lists ui:noUserResize (a feature) no longer as extension data, and opts:interface (extension
  data) no longer as an optional feature.
- The state key that the program presets store is declared as a labelled property.
- The default, minimum, maximum and scale point values of atom:Int parameters (choices, switches and
  whole numbers) are written as integers (JUCE writes decimals). An atom:Bool range is an error: no
  literal for its values reads right in every host (Qtractor 0.9.31 reads only booleans there, Ardour
  7.3 only numbers), so the wrapper declares switches atom:Int with 0 and 1.

Unexpected input (a parameter with scale points but no range, a file without the pieces JUCE always
writes) is an error, so that a changed generator fails the build rather than shipping bad metadata.
"""

import os
import re
import sys


class MetadataError (Exception):
    pass


# One Turtle object as JUCE writes them: an <IRI> or a prefixed name; and a comma-separated list.
OBJECT = r"(?:<[^>]*>|[A-Za-z][\w-]*:[\w-]+(?:\.[\w-]+)*)"
OBJECT_LIST = r"%s(?:\s*,\s*%s)*" % (OBJECT, OBJECT)


def format_number (value):
    """Shortest plain decimal text, with integers written without a point."""
    if abs (value - round (value)) < 1e-9:
        return str (int (round (value)))
    return ("%.9f" % value).rstrip ("0").rstrip (".")


def split_statements (text):
    """Splits a JUCE-written Turtle file into blank-line separated blocks (prefixes, subjects)."""
    return re.split (r"\n[ \t]*\n", text)


def fix_scale_points (block, subject):
    points = list (re.finditer (r"(rdf:value\s+)(\S+?)(\s*;)", block))
    if not points:
        return block

    def bound (name):
        match = re.search (r"lv2:%s\s+(-?[0-9.eE+-]+|true|false)\b" % name, block)
        if match is None:
            raise MetadataError ("%s has scale points but no lv2:%s" % (subject, name))
        text = match.group (1)
        return 1.0 if text == "true" else 0.0 if text == "false" else float (text)

    low, high = bound ("minimum"), bound ("maximum")
    last = len (points) - 1
    values = [low if last == 0 else low + (high - low) * i / last for i in range (len (points))]

    pieces, end = [], 0
    for match, value in zip (points, values):
        pieces.append (block[end:match.start (2)])
        pieces.append (format_number (value))
        end = match.end (2)
    pieces.append (block[end:])
    return "".join (pieces)


def type_literals (block, subject):
    """Writes an atom:Int range's values as integers. Numbers stay numbers for atom:Float."""
    match = re.search (r"rdfs:range\s+atom:(\w+)", block)
    value_type = match.group (1) if match else "Float"
    if value_type == "Bool":
        raise MetadataError ("%s: an atom:Bool range reads wrong in Qtractor or in Ardour; declare the switch atom:Int"
                             % subject)
    if value_type != "Int":
        return block

    def typed (match):
        text = match.group (2)
        try:
            number = float (text)
        except ValueError:
            raise MetadataError ("%s: %s is not a number" % (subject, text))
        if abs (number - round (number)) > 1e-6:
            raise MetadataError ("%s: %s is not a whole number" % (subject, text))
        return match.group (1) + str (int (round (number)))

    return re.sub (r"((?:lv2:default|lv2:minimum|lv2:maximum|rdf:value)\s+)([^\s;]+)", typed, block)


def remove_port_properties (block):
    return re.sub (r"\n\s*lv2:portProperty\s+%s\s*;" % OBJECT_LIST, "", block)


def fix_parameter_block (block):
    subject = block.strip ().split (None, 1)[0]
    block = remove_port_properties (block)
    block = fix_scale_points (block, subject)
    block = type_literals (block, subject)
    # JUCE leaves a stray tab before the ';' that ends the lv2:maximum line.
    return re.sub (r"[ \t]+;", " ;", block)


def require_audio_connections (block):
    def fix_port (match):
        port = match.group (0)
        if not re.search (r"\blv2:AudioPort\b", port):
            return port
        port = re.sub (r"\n\s*lv2:portProperty\s+lv2:connectionOptional\s*;", "", port)
        return re.sub (r"(lv2:portProperty\s+(?:%s\s*,\s*)*)lv2:connectionOptional\s*,\s*" % OBJECT, r"\1", port)

    return re.sub (r"\[[^\[\]]*\]", fix_port, block)


def move_maintainer_to_project (block):
    """doap:maintainer and doap:release belong to a doap:Project. Typing the plug-in itself as one
    would make hosts file it under "Project", so they move to a project node that the plug-in names
    with lv2:project (where hosts look for the author when the plug-in has none)."""
    subject = block.strip ().split (None, 1)[0]
    if not (subject.startswith ("<") and subject.endswith (">")):
        raise MetadataError ("dsp.ttl: unexpected plug-in subject %s" % subject)

    pattern = r"\n\s*(doap:(?:maintainer|release)\s*\[[^\[\]]*\])\s*;"
    statements = [m.group (1) for m in re.finditer (pattern, block)]
    if not statements or re.search (r"\blv2:project\b", block):
        return block, None

    project = "<%s#project>" % subject[1:-1]
    block = re.sub (pattern, "", block)
    block = re.sub (r"(\n\s*doap:name\s+\"[^\"]*\"\s*;)", r"\1\n\tlv2:project %s ;" % project.replace ("\\", "\\\\"), block, count = 1)
    if project not in block:
        raise MetadataError ("dsp.ttl: the plug-in has no doap:name")

    name = re.search (r"doap:name\s+(\"[^\"]*\")", block).group (1)
    statements = [re.sub (r"\n\s*foaf:mbox\s*<\s*>\s*;", "", st) for st in statements]
    statements = [re.sub (r"(foaf:mbox\s*<)(?!mailto:)([^>]+@[^>]+>)", r"\1mailto:\2", st) for st in statements]
    project_block = "%s\n\ta doap:Project ;\n\tdoap:name %s ;\n\t%s .\n" % (project, name, " ;\n\t".join (statements))
    return block, project_block


def add_plugin_class (block, plugin_class):
    """JUCE types every effect plain lv2:Plugin; hosts file it under the class named here."""
    if plugin_class is None or re.search (r"\blv2:%s\b" % plugin_class, block):
        return block
    return re.sub (r"(\n\s*a\s+lv2:Plugin)(\s*;)", r"\1 , lv2:%s\2" % plugin_class, block, count = 1)


def fix_dsp (text, plugin_class = None):
    blocks = split_statements (text)
    found_plugin = False

    for i, block in enumerate (blocks):
        if re.search (r"\n\s*a\s+lv2:Parameter\s*;", block):
            blocks[i] = fix_parameter_block (block)
        elif re.search (r"\n\s*a\s+lv2:(?:Instrument)?Plugin\b", block):
            block, project = move_maintainer_to_project (add_plugin_class (block, plugin_class))
            blocks[i] = require_audio_connections (block)
            if project is not None:
                blocks.insert (i + 1, project)
            found_plugin = True

    if not found_plugin:
        raise MetadataError ("dsp.ttl: no plug-in description found")

    return "\n\n".join (blocks)


def edit_object_list (text, predicate, unwanted):
    """Removes objects from every 'predicate a , b , c ;' list; drops a list left empty."""

    def rewrite (match):
        objects = [o.strip () for o in match.group (2).split (",")]
        kept = [o for o in objects if o and o not in unwanted]
        if not kept:
            return match.group (3).lstrip () if match.group (3).strip () == "." else ""
        return match.group (1) + " ,\n\t\t".join (kept) + match.group (3)

    pattern = re.compile (r"(%s\s+)(%s)(\s*[;.])" % (re.escape (predicate), OBJECT_LIST))
    return pattern.sub (rewrite, text)


def fix_ui (text):
    text = edit_object_list (text, "lv2:extensionData", {"ui:noUserResize"})
    text = edit_object_list (text, "lv2:optionalFeature", {"opts:interface"})
    return text


def fix_manifest (text):
    keys = sorted (set (re.findall (r"state:state\s*\[\s*<([^>]+)>", text)))

    for key in keys:
        if re.search (r"<%s>\s*\n\s*a\s+rdf:Property" % re.escape (key), text):
            continue
        if "@prefix rdf:" not in text:
            text = "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n" + text
        label = key.rsplit (":", 1)[-1].rsplit ("#", 1)[-1].rsplit ("/", 1)[-1]
        text = (text.rstrip ("\n") + "\n\n<%s>\n\ta rdf:Property ;\n\trdfs:label \"%s\" ;\n"
                "\trdfs:comment \"Index of the plug-in program that a preset selects.\" .\n" % (key, label))

    return text


def fix_bundle (bundle, plugin_class = None):
    fixers = { "manifest.ttl": fix_manifest,
               "dsp.ttl": lambda text: fix_dsp (text, plugin_class),
               "ui.ttl": fix_ui }

    if not os.path.isfile (os.path.join (bundle, "manifest.ttl")):
        raise MetadataError ("%s: no manifest.ttl (is this an LV2 bundle?)" % bundle)

    # Every file is corrected in memory first, so that an error leaves the whole bundle untouched.
    changes = []

    for name, fixer in fixers.items ():
        path = os.path.join (bundle, name)
        if not os.path.isfile (path):
            if name == "ui.ttl":
                continue
            raise MetadataError ("%s: missing %s" % (bundle, name))

        with open (path, encoding = "utf-8") as f:
            original = f.read ()

        fixed = fixer (original)

        if fixed != original:
            changes.append ((path, fixed))

    for path, text in changes:
        temporary = path + ".tmp"
        with open (temporary, "w", encoding = "utf-8") as f:
            f.write (text)
        os.replace (temporary, path)


def main (argv):
    arguments = argv[1:]
    plugin_class = None
    if len (arguments) == 3 and arguments[0] == "--class":
        plugin_class, arguments = arguments[1], arguments[2:]
    if len (arguments) != 1 or (plugin_class is not None and not re.fullmatch (r"[A-Z][A-Za-z]*Plugin", plugin_class)):
        print ("usage: fix_lv2_bundle.py [--class DistortionPlugin] BUNDLE_DIR", file = sys.stderr)
        return 2
    try:
        fix_bundle (arguments[0], plugin_class)
    except (MetadataError, OSError) as e:
        print ("fix_lv2_bundle: %s" % e, file = sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit (main (sys.argv))
