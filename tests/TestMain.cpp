#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if ZELMOR_TEST_X11
 #include <X11/Xlib.h>
#endif

namespace
{
    /** The parameter tree runs a timer, so JUCE's message manager must exist for the whole run. */
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { initialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };
}

int main (int argc, char** argv)
{
#if ZELMOR_TEST_X11
    // JUCE installs its forgiving X error handler only in a real JUCE application; tests that put
    // a window on a bare X server need one too, or the first harmless X error ends the run.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
#endif

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
    return RUN_ALL_TESTS();
}
