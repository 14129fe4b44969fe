// Writes the LV2 bundle's description (manifest.ttl, dsp.ttl, ui.ttl,
// presets.ttl) from the parameter table, the factory programs and the port
// map: the build runs it, so the description never drifts from the code.
//
//   ostrid-lv2-description BUNDLE-FOLDER BINARY-NAME

#include "OstridVersion.h"
#include "Parameters.h"
#include "PlateWords.h"
#include "Programs.h"
#include "StateBlock.h"
#include "formats/lv2/Lv2Ports.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace ostrid;

// Held as a std::string so that the suffixes and fragments below can be joined to it with +.
const std::string uri = lv2Uri;

const char* prefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                       "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                       "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                       "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                       "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
                       "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                       "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                       "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                       "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                       "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

/** The shortest decimal that reads back as exactly this float, always with a
    point or an exponent so that Turtle takes it as a number with a fraction. */
std::string number (float v)
{
    // For example, "1" becomes "1.0", while "0.25" and "1e-05" pass unchanged.
    std::string s = shortestText (v).toStdString();
    if (s.find_first_of (".e") == std::string::npos)
        s += ".0";
    return s;
}

// Builds the preset's identifier from its name: letters and digits are lowered and each other byte
// becomes one dash, so a name such as "Bus Glue 2" would give "#preset-bus-glue-2". manifest() and
// presets() both call this, which keeps the two files talking about the same subject. Names that
// differ only in case or punctuation would collide, and renaming a program changes its URI.
std::string presetUri (int program)
{
    std::string slug;
    // The casts to unsigned char matter because the cctype functions are undefined for negative
    // char values, which bytes outside ASCII can be.
    for (const char* c = programName (program); *c != 0; ++c)
        slug += std::isalnum ((unsigned char) *c) ? (char) std::tolower ((unsigned char) *c) : '-';
    return uri + "#preset-" + slug;
}

std::string manifest (const std::string& binary)
{
    std::ostringstream out;
    out << prefixes;
    out << "<" << uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary << "> ;\n    rdfs:seeAlso <dsp.ttl> .\n\n";
    // The UI's optional features stand here, not in ui.ttl: a host may size
    // its window before it reads the UI's own file (Ardour does), and only a
    // window it knows it cannot stretch follows each size the plate asks for,
    // smaller ones too.
    out << "<" << uri << lv2::uiSuffix << ">\n    a ui:X11UI ;\n    ui:binary <" << binary << "> ;\n"
        << "    lv2:optionalFeature ui:parent, ui:resize, ui:touch, ui:noUserResize, urid:map ;\n"
        << "    rdfs:seeAlso <ui.ttl> .\n";
    for (int p = 0; p < numPrograms; ++p)
        out << "\n<" << presetUri (p) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << uri << "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
    return out.str();
}

/** The positions of a stepped control, in the plate's words, at the values a
    host reads back for them (what presets and saved states hold): hosts
    without our UI offer these as a choice. */
std::vector<std::pair<std::string, float>> scalePoints (int index)
{
    std::vector<std::pair<std::string, float>> points;
    const auto& p = parameterTable[(size_t) index];
    if (p.wording != Wording::stops)
        return points;
    for (size_t k = 0; k < p.stopCount; ++k)
    {
        ParameterSet s; // the position the plate's value for the stop lands on
        storeNormalised (s, index, p.stops[k].value);
        points.emplace_back (plateText (s, index).toStdString(), readNormalised (s, index));
    }
    return points;
}

std::string controlPort (int index)
{
    std::ostringstream out;
    const auto name = parameterName (index);
    out << "[\n        a lv2:InputPort, lv2:ControlPort ;\n"
        << "        lv2:index " << lv2::parameterPort (index) << " ;\n"
        << "        lv2:symbol \"" << name << "\" ;\n"
        << "        lv2:name \"" << name << "\" ;\n"
        << "        lv2:default " << number (parameterDefault (index)) << " ;\n"
        << "        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n";
    if (isToggle (index))
        out << "        lv2:portProperty lv2:toggled ;\n";
    if (lv2::parameterPortIsOptional (index))
        out << "        lv2:portProperty lv2:connectionOptional ;\n";
    const auto points = scalePoints (index);
    if (! points.empty())
    {
        out << "        lv2:portProperty lv2:enumeration ;\n        lv2:scalePoint ";
        for (size_t k = 0; k < points.size(); ++k)
            out << "[ rdfs:label \"" << points[k].first << "\" ; rdf:value " << number (points[k].second) << " ]"
                << (k + 1 < points.size() ? " , " : " ;\n");
    }
    out << "    ]";
    return out.str();
}

std::string plugin()
{
    std::ostringstream out;
    out << prefixes;
    out << "<" << uri << ">\n"
        << "    a lv2:Plugin, lv2:CompressorPlugin, doap:Project ;\n"
        << "    doap:name \"" << productName << "\" ;\n"
        << "    doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
        << "    doap:maintainer [\n        a foaf:Organization ;\n        foaf:name \"" << makerName << "\" ;\n"
        << "        foaf:mbox <mailto:" << makerEmail << ">\n    ] ;\n"
        << "    rdfs:comment \"An analogue-modelled dynamics compressor with its output transformer.\" ;\n"
        << "    lv2:minorVersion " << versionMinor << " ;\n"
        << "    lv2:microVersion " << versionPatch << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable, urid:map ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    ui:ui <" << uri << lv2::uiSuffix << "> ;\n"
        << "    pg:mainInput <" << uri << "#input> ;\n"
        << "    pg:mainOutput <" << uri << "#output> ;\n"
        << "    lv2:port ";

    for (int i = 0; i < numParameters; ++i)
        out << controlPort (i) << " , ";

    for (const auto& a : lv2::audioPorts)
        out << "[\n        a lv2:" << (a.input ? "Input" : "Output") << "Port, lv2:AudioPort ;\n"
            << "        lv2:index " << a.index << " ;\n"
            << "        lv2:symbol \"" << a.symbol << "\" ;\n"
            << "        lv2:name \"" << a.name << "\" ;\n"
            << "        pg:group <" << uri << (a.input ? "#input" : "#output") << "> ;\n"
            << "        lv2:designation pg:" << (a.index == lv2::audioInLeft || a.index == lv2::audioOutLeft ? "left" : "right") << "\n    ] , ";

    out << "[\n        a lv2:OutputPort, lv2:ControlPort ;\n"
        << "        lv2:index " << lv2::latencyPort << " ;\n"
        << "        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
        << "        lv2:designation lv2:latency ;\n"
        << "        lv2:portProperty lv2:reportsLatency, lv2:integer ;\n"
        << "        lv2:minimum 0.0 ;\n        lv2:maximum " << number (lv2::latencyMaxFrames) << " ;\n"
        << "        units:unit units:frame\n    ] , ";

    out << "[\n        a lv2:OutputPort, lv2:ControlPort ;\n"
        << "        lv2:index " << lv2::gainReductionPort << " ;\n"
        << "        lv2:symbol \"gain_reduction\" ;\n        lv2:name \"Gain reduction\" ;\n"
        << "        lv2:minimum 0.0 ;\n        lv2:maximum " << number (lv2::gainReductionMaxDb) << " ;\n"
        << "        units:unit units:db\n    ] , ";

    out << "[\n        a lv2:OutputPort, lv2:ControlPort ;\n"
        << "        lv2:index " << lv2::meterPort << " ;\n"
        << "        lv2:symbol \"meter\" ;\n        lv2:name \"Meter\" ;\n"
        << "        lv2:portProperty pprops:notOnGUI ;\n"
        << "        lv2:minimum 0.0 ;\n        lv2:maximum " << number (lv2::meterMaxDb) << " ;\n"
        << "        units:unit units:db\n    ] , ";

    // Optional, so a host that keeps no atom ports still runs the plug-in
    // (its plate then offers no oversampling).
    out << "[\n        a lv2:InputPort, atom:AtomPort ;\n"
        << "        lv2:index " << lv2::controlPort << " ;\n"
        << "        lv2:symbol \"control\" ;\n        lv2:name \"Control\" ;\n"
        << "        atom:bufferType atom:Sequence ;\n        atom:supports patch:Message ;\n"
        << "        lv2:portProperty lv2:connectionOptional\n    ] .\n";

    // The property the UI's message sets; not patch:writable, so no host
    // offers it as a parameter of its own.
    out << "\n<" << uri << lv2::oversamplingKeySuffix << ">\n    a rdf:Property ;\n"
        << "    rdfs:label \"oversampling\" ;\n"
        << "    rdfs:comment \"The factor the circuit runs at above the host's rate: 1 (off), 2, 4 or 8.\" ;\n"
        << "    rdfs:range atom:Int .\n";

    // The audio ports as the stereo pairs they are, so hosts see a stereo bus.
    for (const bool input : { true, false })
        out << "\n<" << uri << (input ? "#input" : "#output") << ">\n"
            << "    a pg:StereoGroup, pg:" << (input ? "Input" : "Output") << "Group ;\n"
            << "    lv2:symbol \"" << (input ? "input" : "output") << "\" ;\n"
            << "    rdfs:label \"" << (input ? "Input" : "Output") << "\" .\n";
    return out.str();
}

std::string ui()
{
    std::ostringstream out;
    out << prefixes;
    out << "<" << uri << lv2::uiSuffix << ">\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature ui:idleInterface ;\n"
        << "    lv2:extensionData ui:idleInterface ;\n"
        << "    ui:portNotification [\n        ui:plugin <" << uri << "> ;\n"
        << "        lv2:symbol \"meter\" ;\n        ui:protocol ui:floatProtocol\n    ] , [\n"
        << "        ui:plugin <" << uri << "> ;\n"
        << "        lv2:symbol \"latency\" ;\n        ui:protocol ui:floatProtocol\n    ] .\n";
    return out.str();
}

// Builds presets.ttl. Each preset carries a normalised value for each control port and, as state,
// the zero-based number of its program. The ports are addressed by symbol, so these names must
// match those written by controlPort().
std::string presets()
{
    std::ostringstream out;
    out << prefixes;
    for (int p = 0; p < numPrograms; ++p)
    {
        const auto program = factoryProgram (p);
        out << "<" << presetUri (p) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << uri << "> ;\n"
            << "    rdfs:label \"" << programName (p) << "\" ;\n    lv2:port ";
        // The last value ends in a semicolon instead of a comma, because the state property of the
        // same preset follows it.
        for (int i = 0; i < numParameters; ++i)
            out << "[\n        lv2:symbol \"" << parameterName (i) << "\" ;\n        pset:value "
                << number (readNormalised (program, i)) << "\n    ]" << (i + 1 < numParameters ? " , " : " ;\n");
        // The number is written bare, without number(), so that Turtle reads it as an integer and
        // not as a decimal.
        out << "    state:state [\n        <" << uri << lv2::programKeySuffix << "> " << p << "\n    ] .\n\n";
    }

    // The state property the presets use, described for hosts and validators.
    out << "<" << uri << lv2::programKeySuffix << ">\n    a rdf:Property ;\n"
        << "    rdfs:label \"program\" ;\n    rdfs:comment \"The factory program a preset selects.\" ;\n"
        << "    rdfs:range atom:Int .\n";
    return out.str();
}

// Replaces the named file with the text and reports whether that worked. The folder must already
// exist, since ofstream creates files but no directories. Binary mode keeps the line ends as
// written on each platform.
bool write (const std::string& folder, const char* name, const std::string& text)
{
    std::ofstream file (folder + "/" + name, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // Tested after close(), so one check covers a failed open, a failed write and a failure while
    // the buffered text is flushed.
    if (! file)
    {
        std::cerr << "ostrid-lv2-description: cannot write " << folder << "/" << name << "\n";
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: ostrid-lv2-description BUNDLE-FOLDER BINARY-NAME\n";
        return 2;
    }
    const std::string folder = argv[1], binary = argv[2];
    // The && chain stops at the first file that fails; files written before it stay in the folder.
    // The exit code is then 1, while wrong usage gives 2.
    const bool ok = write (folder, "manifest.ttl", manifest (binary)) && write (folder, "dsp.ttl", plugin())
        && write (folder, "ui.ttl", ui()) && write (folder, "presets.ttl", presets());
    return ok ? 0 : 1;
}
