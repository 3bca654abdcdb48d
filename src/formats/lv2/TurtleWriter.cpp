// zelmor-lv2-turtle: writes the LV2 bundle's description from the parameter table and the factory
// programs, so that what hosts read is what the plugin is.
//
//   zelmor-lv2-turtle BUNDLE_DIR VERSION
//
// manifest.ttl  the plugin, its editor and the presets, with their names
// dsp.ttl       the plugin: what it is, what it asks of a host (nothing), its ports
// ui.ttl        the editor: what it needs and which of the plugin's outputs it follows
// presets.ttl   the factory programs: every port's value and the program's state
//
// Numbers are written the same in every locale; the files are written whole or not at all.

#include "formats/lv2/Lv2Ports.h"
#include "plugin/ProgramState.h"
#include "state/FactoryPrograms.h"
#include "state/StateBlock.h"

#include <charconv>
#include <iostream>
#include <map>
#include <sstream>

namespace
{
    /** A number as Turtle reads a decimal: shortest form, a point, never a comma. */
    std::string decimal (double value)
    {
        // std::to_chars with no format argument writes the shortest text that reads back as the
        // same double, and it ignores the locale, so a decimal point is never a comma.
        char text[64];
        const auto result = std::to_chars (text, text + sizeof (text), value);
        std::string written (text, result.ptr);

        // Turtle reads "1" as an integer, "1.0" as a decimal and "1e+20" as a double. For example,
        // 1.0 comes out of to_chars as "1" and becomes "1.0", 0.5 stays "0.5", and anything with
        // an exponent is left as it is.
        if (written.find_first_of (".e") == std::string::npos)
            written += ".0";

        return written;
    }

    /** A Turtle string literal. */
    std::string quoted (const juce::String& text)
    {
        // Walks the raw UTF-8 bytes. Every byte of a multibyte sequence is 0x80 or above, so it
        // falls to the default branch and is copied unchanged. Only ASCII quote, backslash and
        // control bytes are escaped.
        std::string out = "\"";

        for (const auto* c = text.toRawUTF8(); *c != 0; ++c)
        {
            switch (*c)
            {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if ((unsigned char) *c < 0x20)
                    {
                        char escaped[8];
                        std::snprintf (escaped, sizeof (escaped), "\\u%04X", (unsigned) (unsigned char) *c);
                        out += escaped;
                    }
                    else
                    {
                        out += *c;
                    }
            }
        }

        return out + "\"";
    }

    // Wraps the text without escaping it, so callers must pass URIs that need none.
    std::string uri (const std::string& text) { return "<" + text + ">"; }

    // Every file begins with the same prefixes so that each parses on its own, whichever of them a
    // host reads.
    const std::string prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                 "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                 "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                 "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                 "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                                 "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                 "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                 "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                 "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                 "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                 "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                 "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

    // Numbers presets from 1 with at least two digits: index 0 gives "01" and index 99 gives
    // "100". The manifest and presets.ttl both name presets through this, so their URIs match.
    std::string presetUri (size_t index)
    {
        char number[16];
        std::snprintf (number, sizeof (number), "%02zu", index + 1);
        return Lv2Uris::presetPrefix + std::string (number);
    }

    //==============================================================================
    /** A factory program as a preset: its values by ID, its state's text. */
    struct Preset
    {
        juce::String label, description;
        std::map<juce::String, double> values;
        juce::String state;
    };

    // Builds each factory program's state block and reads it back, so a preset's port values and
    // its state text come from the same block. The first program that cannot be built or read
    // stops the run with its name and the error.
    std::vector<Preset> factoryPresets()
    {
        std::vector<Preset> presets;

        for (const auto& program : FactoryPrograms::all())
        {
            juce::String error;
            const auto block = ProgramState::blockFor (program, error);
            const auto document = block ? StateBlock::read (block->getData(), (int) block->getSize()) : nullptr;

            if (document == nullptr)
                throw std::runtime_error ((program.displayName() + ": " + error).toStdString());

            // The values and the state text are filled in below.
            Preset preset { program.displayName(), program.source.description, {}, {} };

            // The map keys values by ID so that presetsTurtle can look them up in the table's
            // order. A repeated ID keeps its last value.
            for (const auto& [id, value] : StateBlock::valuesOf (*document))
                preset.values[id] = value;

            const auto text = StateBlock::textOf (*block);
            preset.state = juce::String::fromUTF8 (text.data(), (int) text.size());
            presets.push_back (std::move (preset));
        }

        return presets;
    }

    //==============================================================================
    std::string manifest (const std::vector<Preset>& presets)
    {
        std::ostringstream out;
        // The plugin and the editor each name their binary and point to their own file. Presets
        // carry their label here, so a host can list them without reading presets.ttl.
        out << prefixes
            << uri (Lv2Uris::plugin) << "\n\ta lv2:Plugin ;\n\tlv2:binary <" ZELMOR_LV2_BINARY "> ;\n\trdfs:seeAlso <dsp.ttl> .\n\n"
            << uri (Lv2Uris::ui) << "\n\ta ui:X11UI ;\n\tlv2:binary <" ZELMOR_LV2_UI_BINARY "> ;\n\trdfs:seeAlso <ui.ttl> .\n";

        for (size_t i = 0; i < presets.size(); ++i)
            out << "\n"
                << uri (presetUri (i)) << "\n\ta pset:Preset ;\n\tlv2:appliesTo " << uri (Lv2Uris::plugin)
                << " ;\n\trdfs:label " << quoted (presets[i].label) << " ;\n\trdfs:seeAlso <presets.ttl> .\n";

        return out.str();
    }

    // A port as a blank node. The rest either is empty or starts with " ;" and adds further
    // properties, so with an empty rest the node ends after its name.
    std::string port (const std::string& kinds, std::uint32_t index, const std::string& symbol, const juce::String& name,
                      const std::string& rest)
    {
        std::ostringstream out;
        out << "[\n\t\ta " << kinds << " ;\n\t\tlv2:index " << index << " ;\n\t\tlv2:symbol " << quoted (symbol)
            << " ;\n\t\tlv2:name " << quoted (name) << rest << "\n\t]";
        return out.str();
    }

    // Writes the default first, then the minimum, then the maximum, each through decimal, so whole
    // numbers get a point.
    std::string range (double minimum, double maximum, double defaultValue)
    {
        return " ;\n\t\tlv2:default " + decimal (defaultValue) + " ;\n\t\tlv2:minimum " + decimal (minimum)
               + " ;\n\t\tlv2:maximum " + decimal (maximum);
    }

    std::string parameterPort (size_t row)
    {
        const auto& d = Parameters::table[row];
        auto rest = range (d.minimum, d.maximum, d.defaultValue);

        switch (d.kind)
        {
            case Parameters::Kind::toggle:
                rest += " ;\n\t\tlv2:portProperty lv2:toggled";
                break;

            case Parameters::Kind::choice:
                rest += " ;\n\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint";

                // Writes one scale point per choice, from 0 to the maximum inclusive. A maximum of
                // 2 gives three points with values "0.0", "1.0" and "2.0", labelled with
                // d.choices[0] to d.choices[2].
                for (int choice = 0; choice <= (int) d.maximum; ++choice)
                    rest += std::string (choice > 0 ? " ," : "") + " [ rdfs:label " + quoted (d.choices[choice]) + " ; rdf:value "
                            + decimal (choice) + " ]";
                break;

            case Parameters::Kind::number:
                // Hosts show a knob's unit; the squared knobs (saturation, the caps) have no
                // logarithmic scale, the one skew LV2 can name, so hosts map them linearly.
                if (juce::String (d.unit) == "dB")
                    rest += " ;\n\t\tunits:unit units:db";
                else if (juce::String (d.unit) == "Hz")
                    rest += " ;\n\t\tunits:unit units:hz";
                // Units other than dB and Hz are not named to hosts.
                break;
        }

        // The name hosts know, less a unit the port carries as such (hosts show it beside the
        // value: "Saturation 12 dB", not "Saturation (dB) 12 dB").
        const auto unitSuffix = " (" + juce::String (d.unit) + ")";
        // With unit "dB" the suffix is " (dB)", five characters, so "Saturation (dB)" becomes
        // "Saturation". A name without the suffix, or a parameter with no unit, keeps its name
        // whole.
        const juce::String name (d.name);
        return port ("lv2:InputPort , lv2:ControlPort", Lv2Ports::parameterPort (row), d.id,
                     juce::String (d.unit).isNotEmpty() && name.endsWith (unitSuffix) ? name.dropLastCharacters (unitSuffix.length()) : name, rest);
    }

    std::string dsp (const std::string& version)
    {
        int major = 0, minor = 0, micro = 0;
        // sscanf leaves at zero any part it cannot read, so "1.4" gives micro 0. For example,
        // "1.4.3" becomes minorVersion 10 and microVersion 6.
        std::sscanf (version.c_str(), "%d.%d.%d", &major, &minor, &micro);

        std::ostringstream out;
        // A port group's URI is the plugin's URI with a fragment, such as "#input".
        const auto group = [] (const char* name) { return std::string (Lv2Uris::plugin) + "#" + name; };

        out << prefixes
            // The state's one property, described for hosts that show or check what a state holds.
            << uri (Lv2Uris::program) << "\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n"
            << "\trdfs:comment \"The program: its name, description, factory program and values, as XML.\" ;\n"
            << "\trdfs:range atom:String .\n\n"
            << uri (group ("input")) << "\n\ta pg:InputGroup , pg:StereoGroup ;\n\tlv2:symbol \"input\" ;\n\tlv2:name \"Input\" .\n\n"
            << uri (group ("output")) << "\n\ta pg:OutputGroup , pg:StereoGroup ;\n\tlv2:symbol \"output\" ;\n\tlv2:name \"Output\" ;\n\tpg:source "
            << uri (group ("input")) << " .\n\n"
            << uri (Lv2Uris::plugin) << "\n"
            << "\ta lv2:Plugin , lv2:DistortionPlugin , lv2:DynamicsPlugin , doap:Project ;\n"
            << "\tdoap:name \"Zelmor\" ;\n"
            << "\tdoap:description " << quoted (ZELMOR_DESCRIPTION) << " ;\n"
            << "\tdoap:license <http://opensource.org/licenses/GPL-3.0> ;\n"
            << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"Quorvell\" ;\n\t\tfoaf:homepage <https://quorvell.audio> ;\n"
            << "\t\tfoaf:mbox <mailto:packages@quorvell.audio>\n\t] ;\n"
            // LV2 keeps the major version in the URI and reserves odd minor versions for
            // development: X.Y.Z is minor 2 (Y + 1), micro 2 Z.
            << "\tlv2:minorVersion " << 2 * (minor + 1) << " ;\n\tlv2:microVersion " << 2 * micro << " ;\n"
            << "\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision " << quoted (version) << "\n\t] ;\n"
            << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufs:boundedBlockLength ;\n"
            << "\topts:supportedOption bufs:maxBlockLength , bufs:nominalBlockLength ;\n"
            << "\tlv2:extensionData state:interface ;\n"
            << "\tui:ui " << uri (Lv2Uris::ui) << " ;\n"
            << "\tpg:mainInput " << uri (group ("input")) << " ;\n\tpg:mainOutput " << uri (group ("output")) << " ;\n"
            << "\tlv2:port ";

        // The ports are gathered first so that their count can be checked before any is written
        // out.
        std::vector<std::string> ports;
        const auto audio = [&] (const char* direction, std::uint32_t index, const char* symbol, const char* name, const char* groupName, const char* side) {
            ports.push_back (port (std::string ("lv2:") + direction + " , lv2:AudioPort", index, symbol, name,
                                   " ;\n\t\tpg:group " + uri (group (groupName)) + " ;\n\t\tlv2:designation pg:" + side));
        };

        // Each port's index comes from Lv2Ports, not from its place in this list, so the order of
        // the pushes sets only the order in the file.
        audio ("InputPort", Lv2Ports::audioInLeft, "audio_in_1", "Audio In 1", "input", "left");
        audio ("InputPort", Lv2Ports::audioInRight, "audio_in_2", "Audio In 2", "input", "right");
        audio ("OutputPort", Lv2Ports::audioOutLeft, "audio_out_1", "Audio Out 1", "output", "left");
        audio ("OutputPort", Lv2Ports::audioOutRight, "audio_out_2", "Audio Out 2", "output", "right");

        for (size_t row = 0; row < std::size (Parameters::table); ++row)
            ports.push_back (parameterPort (row));

        // The host's bypass: a whole number rather than a toggle, because GStreamer's lv2 element
        // starts every toggle off, whatever its default, which would bypass the plugin there.
        ports.push_back (port ("lv2:InputPort , lv2:ControlPort", Lv2Ports::enabled, "enabled", "Enabled",
                               range (0, 1, 1) + " ;\n\t\tlv2:designation lv2:enabled ;\n\t\tlv2:portProperty lv2:integer , pprops:notOnGUI"));
        // The latency is reported as whole frames, from 0 to 1024, and defaults to 0.
        ports.push_back (port ("lv2:OutputPort , lv2:ControlPort", Lv2Ports::latency, "latency", "Latency",
                               range (0, 1024, 0) + " ;\n\t\tlv2:designation lv2:latency ;\n\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , "
                                                    "pprops:notOnGUI ;\n\t\tunits:unit units:frame"));
        // The output meter starts at its floor, so a host shows silence until the plugin writes a
        // level.
        ports.push_back (port ("lv2:OutputPort , lv2:ControlPort", Lv2Ports::outputLevel, "output_level", "Output level",
                               range (Lv2Ports::meterFloorDecibels, Lv2Ports::outputLevelCeilingDecibels, Lv2Ports::meterFloorDecibels)
                                   + " ;\n\t\tunits:unit units:db"));
        // Gain reduction runs from the meter floor up to 0 dB and defaults to 0, meaning no
        // reduction.
        ports.push_back (port ("lv2:OutputPort , lv2:ControlPort", Lv2Ports::gainReduction, "gain_reduction", "Gain reduction",
                               range (Lv2Ports::meterFloorDecibels, 0, 0) + " ;\n\t\tunits:unit units:db"));

        // Both atom ports share these properties: they take sequences, a host may leave them
        // unconnected, and the host must give them at least the message buffer size.
        const auto messages = " ;\n\t\tatom:bufferType atom:Sequence ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n\t\trsz:minimumSize "
                              + std::to_string (Lv2Ports::messageBufferBytes);
        ports.push_back (port ("lv2:InputPort , atom:AtomPort", Lv2Ports::control, "control", "Editor to plugin", messages));
        ports.push_back (port ("lv2:OutputPort , atom:AtomPort", Lv2Ports::notify, "notify", "Plugin to editor", messages));

        // Compares only the number of ports: a port added to Lv2Ports but not here, or here but
        // not there, stops the run. Two ports with swapped indices would still pass.
        if (ports.size() != Lv2Ports::count)
            throw std::runtime_error ("the Turtle's ports and Lv2Ports differ");

        // The ports are joined with " , " and the last one ends the plugin's statement with " .".
        for (size_t i = 0; i < ports.size(); ++i)
            out << ports[i] << (i + 1 < ports.size() ? " , " : " .\n");

        return out.str();
    }

    std::string ui()
    {
        std::ostringstream out;
        // The editor is told of three outputs: the notify port as atom events, and the two meters
        // as plain floats.
        const auto follows = [] (const char* symbol, const char* protocol) {
            return "[\n\t\tui:plugin " + uri (Lv2Uris::plugin) + " ;\n\t\tlv2:symbol \"" + symbol + "\" ;\n\t\tui:protocol " + protocol + "\n\t]";
        };

        out << prefixes << uri (Lv2Uris::ui) << "\n"
            << "\ta ui:X11UI ;\n"
            << "\tlv2:requiredFeature ui:idleInterface , ui:parent , urid:map ;\n"
            << "\tlv2:optionalFeature ui:resize , ui:touch ;\n"
            << "\tlv2:extensionData ui:idleInterface , ui:resize ;\n"
            << "\tui:portNotification " << follows ("notify", "atom:eventTransfer") << " , "
            << follows ("output_level", "ui:floatProtocol") << " , " << follows ("gain_reduction", "ui:floatProtocol") << " .\n";
        return out.str();
    }

    std::string presetsTurtle (const std::vector<Preset>& presets)
    {
        std::ostringstream out;
        out << prefixes;

        for (size_t i = 0; i < presets.size(); ++i)
        {
            const auto& preset = presets[i];
            out << uri (presetUri (i)) << "\n\ta pset:Preset ;\n\tlv2:appliesTo " << uri (Lv2Uris::plugin)
                << " ;\n\trdfs:label " << quoted (preset.label) << " ;\n\trdfs:comment " << quoted (preset.description)
                << " ;\n\tlv2:port ";

            // Every row of the table must have a value in each preset, or the run stops with the
            // preset's label and the ID. Values the state holds for IDs not in the table are not
            // written as ports.
            for (size_t row = 0; row < std::size (Parameters::table); ++row)
            {
                const auto& d = Parameters::table[row];
                const auto found = preset.values.find (d.id);

                if (found == preset.values.end())
                    throw std::runtime_error ((preset.label + ": no value for " + d.id).toStdString());

                // Ports are named by symbol, the table's ID, the same symbol dsp.ttl gives each
                // parameter port.
                out << (row > 0 ? " , " : "") << "[ lv2:symbol " << quoted (d.id) << " ; pset:value " << decimal (found->second) << " ]";
            }

            // The whole state text is written as one string literal under the program property,
            // the state's one property described in dsp.ttl.
            out << " ;\n\tstate:state [ " << uri (Lv2Uris::program) << " " << quoted (preset.state) << " ] .\n\n";
        }

        return out.str();
    }

    void write (const juce::File& file, const std::string& text)
    {
        // The text goes to a temporary file beside the target, which then replaces the target in
        // one step. A failure at either step stops the run with the target's path.
        const juce::TemporaryFile temporary (file);

        if (! temporary.getFile().replaceWithData (text.data(), text.size()) || ! temporary.overwriteTargetFileWithTemporary())
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    }
}

int main (int argc, char* argv[])
{
    // Exits with 2 on wrong usage, 1 when anything fails, and 0 once all four files are written.
    if (argc != 3)
    {
        std::cerr << "usage: zelmor-lv2-turtle BUNDLE_DIR VERSION" << std::endl;
        return 2;
    }

    try
    {
        // A relative bundle path is taken from the current directory, and an absolute one is used
        // as it is.
        const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
        // The presets are built before anything is written, so a factory program that fails leaves
        // the bundle as it was. A later failure, such as the port count in dsp, comes after
        // manifest.ttl has already been replaced.
        const auto presets = factoryPresets();

        bundle.createDirectory();
        write (bundle.getChildFile ("manifest.ttl"), manifest (presets));
        // The version argument reaches the plugin's description only: its minor and micro versions
        // and its release.
        write (bundle.getChildFile ("dsp.ttl"), dsp (argv[2]));
        write (bundle.getChildFile ("ui.ttl"), ui());
        write (bundle.getChildFile ("presets.ttl"), presetsTurtle (presets));
    }
    catch (const std::exception& e)
    {
        std::cerr << "zelmor-lv2-turtle: " << e.what() << std::endl;
        return 1;
    }

    return 0;
}
