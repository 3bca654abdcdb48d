#pragma once

// What a test changes around itself and the programs it runs: a full disk, another locale, a
// child process.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <string>

#include <sys/resource.h>

namespace test
{
    /** While it lives, writes past a file size fail as they do on a full disk (the signal that
        would end the process is ignored, so the write call reports the failure). */
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &previous);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit { bytes, previous.rlim_max };
            EXPECT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
        }

        ~FileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };

    /** While it lives, the process runs in another locale, as a host built on Qt or GTK runs in the
        user's: LC_ALL is set as those hosts set it at start. */
    class ScopedLocale
    {
    public:
        explicit ScopedLocale (const char* name)
            : previous (std::setlocale (LC_ALL, nullptr)), active (std::setlocale (LC_ALL, name) != nullptr) {}

        ~ScopedLocale() { std::setlocale (LC_ALL, previous.c_str()); }

        /** Whether the locale exists here (scripts/install-deps.sh makes de_DE.UTF-8). */
        [[nodiscard]] bool isActive() const noexcept { return active; }

    private:
        std::string previous;
        bool active;
    };

    /** The locale the tests use for a decimal comma. */
    inline constexpr const char* decimalCommaLocale = "de_DE.UTF-8";

    /** A program's exit status and everything it wrote (standard output and error together). */
    struct ProcessRun
    {
        int exitCode;
        juce::String output;
    };

    inline ProcessRun runProcess (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return { -1, "could not start " + command[0] };

        auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return { (int) process.getExitCode(), text };
    }
}
