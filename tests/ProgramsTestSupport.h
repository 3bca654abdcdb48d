#pragma once

// What the tests of programs and presets share: a program's snapshot, state blocks, the preset
// folders (below HOME, which CMakeLists.txt points at a folder of the build, so the folders these
// tests fill and delete are never the user's) and running the tools.

#include "TestEnvironment.h"
#include "TestProcessor.h"

#include "state/FS.h"
#include "state/FactoryPrograms.h"

#include <map>

namespace
{
    inline const juce::File testHome { juce::SystemStats::getEnvironmentVariable ("HOME", {}) };

    /** Every parameter value, the name and the description: what a state block carries. */
    struct Snapshot
    {
        std::map<juce::String, float> values;
        juce::String name, description;

        bool operator== (const Snapshot& other) const
        {
            return values == other.values && name == other.name && description == other.description;
        }
    };

    inline Snapshot snapshot (OrvantiAudioProcessor& processor)
    {
        Snapshot s;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                s.values[ranged->paramID] = test::getParameter (processor, ranged->paramID);

        s.name = processor.presetsHandler.getCurrentPresetName();
        s.description = processor.presetsHandler.getCurrentpresetDescription();
        return s;
    }

    inline juce::MemoryBlock stateOf (OrvantiAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    inline juce::MemoryBlock blockFromXml (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }

    inline void setState (OrvantiAudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    struct NameListener : PresetHandlerListener
    {
        virtual ~NameListener() = default;

        void presetNameChanged (const juce::String& name) override
        {
            names.add (name);
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        }

        juce::StringArray names;
        bool onMessageThread = true;
    };

    class PresetFolders : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Never touch a real user's documents.
            ASSERT_TRUE (testHome.getFileName() == "test-home") << testHome.getFullPathName();
            ASSERT_TRUE (FS::factoryPresetLocation.isAChildOf (testHome));
            FS::companyPath.deleteRecursively();
        }

        void TearDown() override { FS::companyPath.deleteRecursively(); }

        /** Gives the user every factory bank as an empty folder: banks that exist are the user's and
            stay as they are, so only the test's own files are listed. */
        static void keepFactoryBanksOut()
        {
            for (const auto& bank : FactoryPrograms::banks())
                FS::factoryPresetLocation.getChildFile (bank).createDirectory();
        }

        /** Every file and folder below the product folder, relative to it. */
        static juce::StringArray everythingInProductFolder()
        {
            juce::StringArray paths;
            for (const auto& entry : juce::RangedDirectoryIterator (FS::factoryPresetLocation, true, "*", juce::File::findFilesAndDirectories))
                paths.add (entry.getFile().getRelativePathFrom (FS::factoryPresetLocation));
            paths.sort (false);
            return paths;
        }

        /** Writes a preset file whose program name is its own path, to tell loads apart. */
        juce::File addPreset (const juce::String& bank, const juce::String& fileName)
        {
            auto file = FS::factoryPresetLocation.getChildFile (bank).getChildFile (fileName);
            file.getParentDirectory().createDirectory();
            const auto block = blockFromXml ("<ZelmorParams ProgramName=\"" + bank + "/" + fileName + "\"/>");
            file.replaceWithData (block.getData(), block.getSize());
            return file;
        }
    };

    inline int runTool (const juce::StringArray& command, juce::String& output)
    {
        const auto run = test::runProcess (command);
        output = run.output;
        return run.exitCode;
    }

    inline juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    inline int factoryIndexOf (const juce::String& displayName)
    {
        const auto& programs = FactoryPrograms::all();
        for (size_t i = 0; i < programs.size(); ++i)
            if (programs[i].displayName() == displayName)
                return (int) i;
        return -1;
    }
}
