#include "Renderer.h"

#include <iostream>
#include <unistd.h>

int main (int argc, char* argv[])
{
    // The parameter tree runs a timer, which needs JUCE's message manager (no display is used).
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    return runRenderCommand (args, std::cout, std::cerr, isatty (STDERR_FILENO) != 0);
}
