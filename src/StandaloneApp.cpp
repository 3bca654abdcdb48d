// The standalone application: JUCE's standalone window around the processor, plus a clean quit
// on SIGTERM (a session manager or `kill` asking politely), which saves the state and settings
// just like closing the window does.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <csignal>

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
            juce::PropertiesFile::Options options;
            options.applicationName = getApplicationName();
            options.filenameSuffix = ".settings";
            options.osxLibrarySubFolder = "Application Support";
            options.folderName = "~/.config";
            appProperties.setStorageParameters (options);
        }

        const juce::String getApplicationName() override    { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override          { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                appProperties.getUserSettings(), false);
            mainWindow->setVisible (true);

            // The handler only raises a flag; the message thread acts on it.
            struct sigaction action {};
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
                juce::Timer::callAfterDelay (100, []
                {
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
        void timerCallback() override
        {
            if (terminationRequested != 0)
            {
                terminationRequested = 0;
                systemRequestedQuit();
            }
        }

        juce::ApplicationProperties appProperties;
        std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    };
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new ZelmorStandaloneApp();
}
