"""Tests of tools/lv2/fix_lv2_bundle.py on small bundles written the way JUCE 7.0.5 writes them."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

FIXER = os.path.join (os.path.dirname (os.path.abspath (__file__)), "..", "..", "tools", "lv2", "fix_lv2_bundle.py")

MANIFEST = """@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .
@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .

<urn:test>
\ta lv2:Plugin ;
\trdfs:seeAlso <dsp.ttl> .

<urn:test:preset1>
\ta pset:Preset ;
\tlv2:appliesTo <urn:test> ;
\trdfs:label "Default" ;
\tstate:state [ <urn:test:Program> "0"^^xsd:int ; ] .

"""


def parameter (name, low, high, values, value_type = "Float", default = None):
    text = ("plug:%s\n\ta lv2:Parameter ;\n\trdfs:label \"%s\" ;\n\trdfs:range atom:%s ;\n"
            "\tlv2:default %s ;\n\tlv2:minimum %s ;\n\tlv2:maximum %s\t"
            % (name, name, value_type, low if default is None else default, low, high))
    if values:
        text += "\t ;\n\tlv2:portProperty lv2:enumeration ;\n\tlv2:scalePoint "
        text += ", ".join ("[\n\t\trdfs:label \"%s %d\" ;\n\t\trdf:value %s ;\n\t]" % (name, i, v)
                           for i, v in enumerate (values))
    return text + " .\n"


def dsp (parameters, mbox = ""):
    return ("@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
            "@prefix plug:  <urn:test:> .\n\n"
            + "\n".join (parameters) +
            "\n<urn:test>\n\ta lv2:Plugin ;\n\tdoap:name \"Test\" ;\n"
            "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"Maker\" ;\n"
            "\t\tfoaf:mbox <%s> ;\n\t] ;\n"
            "\tlv2:port [\n\t\ta lv2:InputPort , lv2:AudioPort ;\n\t\tlv2:index 0 ;\n"
            "\t\tlv2:portProperty lv2:connectionOptional ;\n\t] , [\n"
            "\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:index 1 ;\n"
            "\t\tlv2:portProperty lv2:reportsLatency , lv2:connectionOptional , pprop:notOnGUI ;\n\t] .\n" % mbox)


UI = """<urn:test:UI>
\tlv2:extensionData
\t\tui:idleInterface ,
\t\topts:interface ,
\t\tui:noUserResize ,
\t\tui:resize ;

\tlv2:requiredFeature
\t\tui:idleInterface ,
\t\t<http://lv2plug.in/ns/ext/instance-access> ;

\tlv2:optionalFeature
\t\tui:resize ,
\t\topts:interface ,
\t\topts:options .
"""


class FixLv2BundleTest (unittest.TestCase):
    def make_bundle (self, parameters, mbox = ""):
        folder = tempfile.TemporaryDirectory ()
        self.addCleanup (folder.cleanup)
        for name, text in (("manifest.ttl", MANIFEST), ("dsp.ttl", dsp (parameters, mbox)), ("ui.ttl", UI)):
            with open (os.path.join (folder.name, name), "w") as f:
                f.write (text)
        return folder.name

    def run_fixer (self, bundle):
        return subprocess.run ([sys.executable, FIXER, bundle], capture_output = True, text = True)

    def read (self, bundle, name):
        with open (os.path.join (bundle, name)) as f:
            return f.read ()

    def scale_values (self, text, name):
        block = re.search (r"plug:%s\n.*?\n\n" % name, text, re.S).group (0)
        return [float (v) for v in re.findall (r"rdf:value (\S+) ;", block)]

    def test_scale_points_carry_the_values_the_plug_in_reads (self):
        # (name, minimum, maximum, values as JUCE writes them, values the plug-in reads)
        cases = [
            ("choice", 0, 9, [0, 0.111111, 0.222222, 0.333333, 0.444444, 0.555556, 0.666667, 0.777778, 0.888889, 1],
             list (range (10))),
            ("pair", 0, 1, [0, 1], [0, 1]),
            ("offset", 2, 5, [0, 0.333333, 0.666667, 1], [2, 3, 4, 5]),
            ("stepped", -1, 1, [0, 0.5, 1], [-1, 0, 1]),
        ]
        bundle = self.make_bundle ([parameter (c[0], c[1], c[2], c[3]) for c in cases]
                                   + [parameter ("continuous", 0, 100, [])])
        self.assertEqual (self.run_fixer (bundle).returncode, 0)
        text = self.read (bundle, "dsp.ttl")

        for name, _, _, _, expected in cases:
            self.assertEqual (self.scale_values (text, name), expected, name)

        self.assertIn ("plug:continuous\n\ta lv2:Parameter", text)

    def test_switch_and_whole_number_ranges_are_integers (self):
        # JUCE writes every range as a decimal; a choice's and a switch's must read as integers.
        bundle = self.make_bundle ([parameter ("limiter", "0.0", "1.0", [0, 1], "Int", default = "1.0"),
                                    parameter ("sidechain", "0.0", "1.0", [0, 1], "Int"),
                                    parameter ("mode", "0.0", "9.0", [i / 9 for i in range (10)], "Int", default = "3.0"),
                                    parameter ("depth", "1.0", "16.0", [], "Int", default = "8.0"),
                                    parameter ("gain", "-24.0", "24.0", [], "Float", default = "0.5")])
        self.assertEqual (self.run_fixer (bundle).returncode, 0)
        text = self.read (bundle, "dsp.ttl")

        def ranges (name):
            block = re.search (r"plug:%s\n.*?\n\n" % name, text, re.S).group (0)
            return ([re.search (r"lv2:%s (\S+)\s*[;.]" % key, block).group (1) for key in ("default", "minimum", "maximum")],
                    re.findall (r"rdf:value (\S+) ;", block))

        cases = [("limiter", ["1", "0", "1"], ["0", "1"]),
                 ("sidechain", ["0", "0", "1"], ["0", "1"]),
                 ("mode", ["3", "0", "9"], [str (i) for i in range (10)]),
                 ("depth", ["8", "1", "16"], []),
                 ("gain", ["0.5", "-24.0", "24.0"], [])]
        for name, bounds, points in cases:
            self.assertEqual (ranges (name), (bounds, points), name)

        # A Bool range reads wrong in one host or the other whatever its literals: an error, not a bundle
        # that switches the Limiter off in Ardour or cannot switch Sidechain on in Qtractor.
        bundle = self.make_bundle ([parameter ("switch", "0.0", "1.0", [0, 1], "Bool")])
        result = self.run_fixer (bundle)
        self.assertNotEqual (result.returncode, 0)
        self.assertIn ("plug:switch: an atom:Bool range reads wrong in Qtractor or in Ardour", result.stderr)

        # A fraction in a whole-number range is an error too.
        bundle = self.make_bundle ([parameter ("odd", "0.0", "2.5", [], "Int")])
        result = self.run_fixer (bundle)
        self.assertNotEqual (result.returncode, 0)
        self.assertIn ("plug:odd: 2.5 is not a whole number", result.stderr)

    def test_port_properties_leave_parameters_and_audio_ports_must_be_connected (self):
        bundle = self.make_bundle ([parameter ("choice", 0, 2, [0, 0.5, 1])])
        self.run_fixer (bundle)
        text = self.read (bundle, "dsp.ttl")
        self.assertEqual (text.count ("lv2:portProperty"), 1)
        self.assertIn ("lv2:portProperty lv2:reportsLatency , lv2:connectionOptional , pprop:notOnGUI ;", text)

    def test_maintainer_project_ui_lists_and_preset_key (self):
        bundle = self.make_bundle ([parameter ("choice", 0, 2, [0, 0.5, 1])])
        self.run_fixer (bundle)
        text = self.read (bundle, "dsp.ttl")
        plugin = re.search (r"\n<urn:test>\n.*?\n\n", text, re.S).group (0)
        project = re.search (r"\n<urn:test#project>\n.*", text, re.S).group (0)
        self.assertIn ("a lv2:Plugin ;", plugin)
        self.assertIn ("lv2:project <urn:test#project> ;", plugin)
        self.assertNotIn ("doap:maintainer", plugin)
        self.assertIn ("a doap:Project ;", project)
        self.assertIn ("doap:maintainer [", project)
        self.assertIn ("foaf:name \"Maker\"", project)
        self.assertNotIn ("foaf:mbox", text)

        ui = self.read (bundle, "ui.ttl")
        extension_data = re.search (r"lv2:extensionData(.*?);", ui, re.S).group (1)
        optional = re.search (r"lv2:optionalFeature(.*?)\.", ui, re.S).group (1)
        self.assertNotIn ("noUserResize", extension_data)
        self.assertIn ("ui:resize", extension_data)
        self.assertNotIn ("opts:interface", optional)
        self.assertIn ("opts:options", optional)
        self.assertIn ("<http://lv2plug.in/ns/ext/instance-access>", ui)

        manifest = self.read (bundle, "manifest.ttl")
        self.assertRegex (manifest, r"<urn:test:Program>\n\ta rdf:Property ;\n\trdfs:label \"Program\"")
        self.assertIn ("@prefix rdf:", manifest)

    def test_a_plugin_class_is_added_once (self):
        bundle = self.make_bundle ([])
        for _ in range (2):
            result = subprocess.run ([sys.executable, FIXER, "--class", "DistortionPlugin", bundle], capture_output = True, text = True)
            self.assertEqual (result.returncode, 0, result.stderr)
        self.assertEqual (self.read (bundle, "dsp.ttl").count ("a lv2:Plugin , lv2:DistortionPlugin ;"), 1)

        refused = subprocess.run ([sys.executable, FIXER, "--class", "rm -rf", bundle], capture_output = True, text = True)
        self.assertEqual (refused.returncode, 2)

    def test_an_address_gets_its_mailto_scheme (self):
        bundle = self.make_bundle ([], mbox = "info@example.com")
        self.run_fixer (bundle)
        self.assertIn ("foaf:mbox <mailto:info@example.com> ;", self.read (bundle, "dsp.ttl"))

    def test_a_second_run_changes_nothing (self):
        bundle = self.make_bundle ([parameter ("choice", 0, 3, [0, 0.333333, 0.666667, 1], "Int"),
                                    parameter ("switch", "0.0", "1.0", [0, 1], "Int")])
        self.run_fixer (bundle)
        first = [self.read (bundle, n) for n in ("manifest.ttl", "dsp.ttl", "ui.ttl")]
        self.assertEqual (self.run_fixer (bundle).returncode, 0)
        self.assertEqual ([self.read (bundle, n) for n in ("manifest.ttl", "dsp.ttl", "ui.ttl")], first)

    def test_unexpected_input_fails_and_leaves_the_files_alone (self):
        broken = parameter ("choice", 0, 2, [0, 0.5, 1]).replace ("\tlv2:maximum 2", "\tlv2:default 0")
        bundle = self.make_bundle ([broken])
        before = self.read (bundle, "dsp.ttl")
        result = self.run_fixer (bundle)
        self.assertNotEqual (result.returncode, 0)
        self.assertIn ("plug:choice has scale points but no lv2:maximum", result.stderr)
        self.assertEqual (self.read (bundle, "dsp.ttl"), before)

        os.remove (os.path.join (bundle, "manifest.ttl"))
        self.assertNotEqual (self.run_fixer (bundle).returncode, 0)


if __name__ == "__main__":
    unittest.main ()
