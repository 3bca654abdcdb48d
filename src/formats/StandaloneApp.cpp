// The standalone application: JUCE's standalone window around the processor, plus a clean quit
// on SIGTERM (a session manager or `kill` asking politely), which saves the state and settings
// just like closing the window does, a choice of audio system on the command line, and a
// settings file that is checked before JUCE reads it.
//
//   Zelmor [--jack | --alsa]
//
// --jack or --alsa opens that audio system's default device instead of the one last used (the
// choice is then remembered, as if made in the Audio/MIDI Settings).

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "state/SafeXml.h"

#include <csignal>
#include <iostream>

namespace
{
    volatile std::sig_atomic_t terminationRequested = 0;

    extern "C" void requestTermination (int)
    {
        terminationRequested = 1;
    }

    class ZelmorStandaloneApp final : public juce::JUCEApplication,
                                      private juce::Timer
    {
    public:
        ZelmorStandaloneApp()
        {
            settingsOptions.applicationName = getApplicationName();
            settingsOptions.filenameSuffix = ".settings";
            settingsOptions.osxLibrarySubFolder = "Application Support";
            settingsOptions.folderName = "~/.config";
            appProperties.setStorageParameters (settingsOptions);
        }

        // clang-format off
        const juce::String getApplicationName() override    { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override          { return true; }
        // clang-format on
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            // JUCE reads the settings file as soon as it is asked for it; one that is damaged, or
            // shaped to make its parser overrun, is set aside instead.
            SafeXml::setAsideIfUnsafe (settingsOptions.getDefaultFile(), SafeXml::settingsLimits);

            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                appProperties.getUserSettings(), false);
            mainWindow->setVisible (true);

            for (const auto& argument : getCommandLineParameterArray())
                if (const auto type = audioSystemFor (argument); type.isNotEmpty())
                    openDefaultDevice (mainWindow->getDeviceManager(), type);

            // The handler only raises a flag; the message thread acts on it.
            struct sigaction action
            {
            };
            action.sa_handler = requestTermination;
            sigemptyset (&action.sa_mask);
            sigaction (SIGTERM, &action, nullptr);
            startTimer (100);
        }

        void shutdown() override
        {
            stopTimer();
            mainWindow = nullptr;
            appProperties.saveIfNeeded();
        }

        void systemRequestedQuit() override
        {
            if (mainWindow != nullptr)
                mainWindow->pluginHolder->savePluginState();

            // An open dialog is closed first; the quit is asked for again once it has gone.
            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            {
                juce::Timer::callAfterDelay (100, [] {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit();
                });
            }
            else
            {
                quit();
            }
        }

    private:
        /** Opens the default device of an audio system, as choosing it in the settings would. */
        static void openDefaultDevice (juce::AudioDeviceManager& devices, const juce::String& type)
        {
            devices.setCurrentAudioDeviceType (type, true);
            auto* deviceType = devices.getCurrentDeviceTypeObject();

            // Already of that type (JUCE picks the first with devices) does not mean open.
            if (deviceType == nullptr || deviceType->getTypeName() != type || devices.getCurrentAudioDevice() != nullptr)
                return;

            deviceType->scanForDevices();
            juce::AudioDeviceManager::AudioDeviceSetup setup;
            devices.getAudioDeviceSetup (setup);
            setup.outputDeviceName = deviceType->getDeviceNames (false)[deviceType->getDefaultDeviceIndex (false)];
            setup.inputDeviceName = deviceType->getDeviceNames (true)[deviceType->getDefaultDeviceIndex (true)];
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
            if (const auto error = devices.setAudioDeviceSetup (setup, true); error.isNotEmpty())
                std::cerr << "Zelmor: cannot open the " << type << " device: " << error << std::endl;
        }

        /** The device type that a command-line option asks for, or nothing. */
        static juce::String audioSystemFor (const juce::String& argument)
        {
            if (argument == "--jack") return "JACK";
            if (argument == "--alsa") return "ALSA";
            return {};
        }

        void timerCallback() override
        {
            if (terminationRequested != 0)
            {
                terminationRequested = 0;
                systemRequestedQuit();
            }
        }

        juce::PropertiesFile::Options settingsOptions;
        juce::ApplicationProperties appProperties;
        std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    };
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new ZelmorStandaloneApp();
}
