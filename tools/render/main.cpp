#include "Renderer.h"

#include <iostream>
#include <unistd.h>

int main (int argc, char* argv[])
{
    // The parameter tree runs a timer, which needs JUCE's message manager (no display is used).
    juce::ScopedJuceInitialiser_GUI juce;

    return runRenderCommand (std::vector<std::string> (argv + 1, argv + argc), std::cout, std::cerr,
                             isatty (STDERR_FILENO) != 0);
}
