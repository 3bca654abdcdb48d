// Writes the data of the manual's plots, measured on the engine's own code: the clipper's transfer
// curve, the compressor's static curve, the magnitude responses of the low cut, the shelves and
// the transformer, and the harmonics of a sine through the saturation stage. One whitespace-
// separated table per file, for gnuplot.
//
//   zelmor-curves OUTPUT_FOLDER

#include "dsp/ParameterConversions.h"
#include "dsp/Filters.h"
#include "dsp/OversampledSaturation.h"
#include "dsp/Transformer.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    /** Logarithmically spaced frequencies from 10 Hz to 20 kHz. */
    std::vector<double> frequencies (int count)
    {
        std::vector<double> result;
        for (int i = 0; i < count; ++i)
            result.push_back (10.0 * std::pow (2000.0, i / (count - 1.0)));
        return result;
    }

    double decibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

    /** Writes rows of columns; returns false when the file cannot be written. */
    bool writeTable (const juce::File& file, const juce::String& header, const std::vector<std::vector<double>>& rows)
    {
        juce::String text = "# " + header + "\n";
        for (const auto& row : rows)
        {
            juce::StringArray cells;
            for (auto v : row)
                cells.add (juce::String (v, 6));
            text << cells.joinIntoString (" ") << "\n";
        }
        return file.replaceWithText (text);
    }

    /** The amplitude of the component at frequency in the signal (one whole number of cycles). */
    double amplitudeAt (const std::vector<double>& signal, double frequency)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < signal.size(); ++i)
        {
            re += signal[i] * std::cos (twoPi * frequency * (double) i / rate);
            im += signal[i] * std::sin (twoPi * frequency * (double) i / rate);
        }
        return 2.0 * std::sqrt (re * re + im * im) / (double) signal.size();
    }

    //==============================================================================
    /** Output against input of the clipper at gain 0 dB, from a resting and a sagged state:
        each point is one sample into a fresh copy of that state. */
    std::vector<std::vector<double>> clipperCurves()
    {
        std::vector<std::vector<double>> rows;

        for (int i = -200; i <= 200; ++i)
        {
            const auto input = i / 40.0; // -5 to +5, full scale being 1
            std::vector<double> row { input };

            for (bool soft : { false, true })
            {
                for (bool sagged : { false, true })
                {
                    SaturatorState state;
                    state.prepare (192000.0);
                    state.soft = soft;

                    if (sagged)
                    {
                        state.positiveLevel = SaturatorState::saggedPositive;
                        state.negativeLevel = SaturatorState::saggedNegative;
                    }

                    row.push_back (state.clip (input * SaturatorState::inputScale) / SaturatorState::inputScale);
                }
            }

            rows.push_back (row);
        }

        return rows;
    }

    /** Output level against a steady input level, threshold -24 dB, at amounts 0, 0.5 and 1. */
    std::vector<std::vector<double>> compressorCurves()
    {
        std::vector<std::vector<double>> rows;
        const auto oversampledRate = 192000.0;

        for (int level = -60; level <= 6; ++level)
        {
            std::vector<double> row { (double) level };

            for (double amount : { 0.0, 0.5, 1.0 })
            {
                Compressor compressor;
                compressor.setThreshold (-24.0);
                compressor.setAmount (amount);
                compressor.prepare ({ oversampledRate, 4096, 2 });

                const auto input = juce::Decibels::decibelsToGain ((double) level);
                std::vector<StereoSample> frames (4096);
                double output = 0.0;

                for (int block = 0; block < 48; ++block) // about a second: the glides and the envelope settle
                {
                    std::fill (frames.begin(), frames.end(), StereoSample { input, input });
                    compressor.process (frames.data(), (int) frames.size(), 2);
                    output = frames.back()[0];
                }

                row.push_back (decibels (std::abs (output)));
            }

            rows.push_back (row);
        }

        return rows;
    }

    /** The magnitude of the low cut at 20, 80 and 200 Hz and of the shelves at their extremes,
        from the designs the engine uses at 48 kHz. */
    std::vector<std::vector<double>> filterResponses()
    {
        using Coefficients = StereoFilter::Coefficients;

        const auto lowCutAt = [] (double hz) {
            HiPass lowCut;
            lowCut.prepare ({ rate, 512, 2 });
            lowCut.setFrequency (hz);
            return std::make_pair (Coefficients (lowCut.getFirstStage().getCoefficients()),
                                   Coefficients (lowCut.getSecondStage().getCoefficients()));
        };

        const auto shelf = [] (const StereoFilter::Design& design) {
            return Coefficients (design[0], design[1], design[2], design[3], design[4], design[5]);
        };

        const auto gain = [] (double decibels) { return ParameterConversions::decibelsToGainSingle ((float) decibels); };

        const auto cut20 = lowCutAt (20.0), cut80 = lowCutAt (80.0), cut200 = lowCutAt (200.0);
        const auto airUp = shelf (Shelves::air (rate, gain (12.0))), airDown = shelf (Shelves::air (rate, gain (-12.0)));
        const auto liftUp = shelf (Shelves::lift (rate, gain (12.0)));

        std::vector<std::vector<double>> rows;
        for (auto f : frequencies (200))
        {
            const auto pair = [f] (const auto& p) { return decibels (p.first.getMagnitudeForFrequency (f, rate) * p.second.getMagnitudeForFrequency (f, rate)); };
            const auto one = [f] (const auto& c) { return decibels (c.getMagnitudeForFrequency (f, rate)); };
            rows.push_back ({ f, pair (cut20), pair (cut80), pair (cut200), one (airUp), one (airDown), one (liftUp) });
        }

        return rows;
    }

    /** The transformer's gain for a -12 dBFS sine, measured on its output, at both tuning
        extremes and at impedance 0 and 1. */
    std::vector<std::vector<double>> transformerResponses()
    {
        std::vector<std::vector<double>> rows;

        for (auto f : frequencies (60))
        {
            std::vector<double> row { f };

            for (auto [tuning, impedance] : { std::pair { 10.0, 0.0 }, { 80.0, 0.0 }, { 10.0, 1.0 }, { 80.0, 1.0 } })
            {
                Transformer transformer;
                transformer.setTuning (tuning);
                transformer.setImpedance (impedance);
                transformer.prepare ({ rate, 512, 2 });

                // Two seconds, of which the last second (a whole number of cycles) is measured.
                const auto amplitude = 0.25;
                std::vector<StereoSample> block (512);
                std::vector<double> tail;
                const int total = 2 * (int) rate;

                for (int start = 0; start < total; start += 512)
                {
                    for (int i = 0; i < 512; ++i)
                    {
                        const auto x = amplitude * std::sin (twoPi * f * (start + i) / rate);
                        block[(size_t) i] = StereoSample { x, x };
                    }

                    transformer.process (block.data(), 512);

                    for (int i = 0; i < 512; ++i)
                        if (start + i >= total - (int) rate)
                            tail.push_back (block[(size_t) i][0]);
                }

                // Frequencies that do not fit a whole number of cycles in a second: one cycle less.
                const auto cycles = std::floor (f);
                tail.resize ((size_t) std::round (cycles / f * rate));
                row.push_back (decibels (amplitudeAt (tail, f) / amplitude));
            }

            rows.push_back (row);
        }

        return rows;
    }

    /** Levels of harmonics 1 to 10 of a full-scale 100 Hz sine through the saturation stage (hard)
        at gains 0, 10 and 20 dB, relative to full scale. */
    std::vector<std::vector<double>> harmonics()
    {
        std::vector<std::vector<double>> levels (10);

        for (double gainDb : { 0.0, 10.0, 20.0 })
        {
            OversampledSaturation unit;
            unit.setSaturationGain (ParameterConversions::saturationGain ((float) gainDb));
            unit.prepare ({ rate, 512, 2 });

            // Four seconds for the bias to settle, the last one measured.
            std::vector<StereoSample> block (512);
            std::vector<double> tail;
            const int total = 5 * (int) rate;

            for (int start = 0; start < total; start += 512)
            {
                for (int i = 0; i < 512; ++i)
                {
                    const auto x = std::sin (twoPi * 100.0 * (start + i) / rate);
                    block[(size_t) i] = StereoSample { x, x };
                }

                unit.process (block.data(), 512, 2);

                for (int i = 0; i < 512; ++i)
                    if (start + i >= total - (int) rate)
                        tail.push_back (block[(size_t) i][0]);
            }

            for (int k = 1; k <= 10; ++k)
                levels[(size_t) k - 1].push_back (decibels (amplitudeAt (tail, 100.0 * k)));
        }

        std::vector<std::vector<double>> rows;
        for (int k = 1; k <= 10; ++k)
        {
            std::vector<double> row { (double) k };
            row.insert (row.end(), levels[(size_t) k - 1].begin(), levels[(size_t) k - 1].end());
            rows.push_back (row);
        }

        return rows;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: zelmor-curves OUTPUT_FOLDER\n";
        return 1;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "zelmor-curves: cannot create " << folder.getFullPathName() << "\n";
        return 2;
    }

    struct Table
    {
        const char* file;
        const char* header;
        std::function<std::vector<std::vector<double>>()> make;
    };
    const Table tables[] = {
        { "clipper.dat", "input | output: hard at rest, hard sagged, soft at rest, soft sagged (full scale = 1)", clipperCurves },
        { "compressor.dat", "input dB | output dB at amount 0, 0.5, 1 (threshold -24 dB)", compressorCurves },
        { "filters.dat", "Hz | dB: low cut 20, 80, 200 Hz; air +12, -12 dB; lift +12 dB", filterResponses },
        { "transformer.dat", "Hz | dB: tuning 10 Hz, 80 Hz at impedance 0; 10 Hz, 80 Hz at impedance 1", transformerResponses },
        { "harmonics.dat", "harmonic | dBFS at saturation 0, 10, 20 dB", harmonics },
    };

    for (const auto& table : tables)
    {
        if (! writeTable (folder.getChildFile (table.file), table.header, table.make()))
        {
            std::cerr << "zelmor-curves: cannot write " << folder.getChildFile (table.file).getFullPathName() << "\n";
            return 2;
        }
    }

    return 0;
}
