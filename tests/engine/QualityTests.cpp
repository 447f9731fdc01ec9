// The "High" quality: aliasing of every shape in both qualities, measured on what the processor renders,
// and switching between the qualities while audio plays.
#include "ProcessorHarness.h"
#include "engine/ChainDsp.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ids = kelvo::ids;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int fftOrder = 14;
    constexpr int fftSize = 1 << fftOrder;

    // A sine through one shape at a fixed drive (with the default curve for the custom shape); the last
    // fftSize samples of the left channel, once everything has settled. By default half scale at drive 10
    // with the limiter off.
    struct SineCase
    {
        float amplitude = 0.5f, drive = 10.0f;
        bool limiter = false;
        int fold = 1;
        float shape = 0.5f; // the Square Wave's "Shape"
    };

    // "2 kHz": 48 periods of exactly 2 kHz fill one period of the doubled rate, so everything a shape folds
    // back would land on a harmonic and go unseen; at 2021 Hz it lands between them.
    constexpr float lowTone = 2021.0f;

    std::vector<float> renderSine (int shape, bool high, float freq, SineCase c = {})
    {
        ProcessorHarness h;
        h.set (ids::driveMode, (float) shape);
        h.set (ids::driveMin, c.drive);
        h.set (ids::driveMax, c.drive);
        h.set (ids::limiterEnabled, c.limiter ? 1.0f : 0.0f);
        h.set (ids::foldAmount, (float) c.fold);
        h.set (ids::distortionShape, c.shape);
        h.set (ids::quality, high ? 1.0f : 0.0f);
        h.prepare (rate, 512);
        const auto out = h.run (ProcessorHarness::sine (freq, c.amplitude, 2 * fftSize));
        return { out[0].end() - fftSize, out[0].end() };
    }

    // Power per bin through a Blackman-Harris window (side lobes near -92 dB).
    std::vector<double> powerSpectrum (const std::vector<float>& signal)
    {
        std::vector<float> data (2 * fftSize, 0.0f);
        for (int i = 0; i < fftSize; ++i)
        {
            const auto t = 2.0 * juce::MathConstants<double>::pi * i / fftSize;
            const auto w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
            data[(size_t) i] = (float) (w * signal[(size_t) i]);
        }

        juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (data.data());
        std::vector<double> power (fftSize / 2);
        for (size_t i = 0; i < power.size(); ++i)
            power[i] = (double) data[i] * data[i];
        return power;
    }

    double binFrequency (int bin) { return bin * rate / fftSize; }

    // Bins within the window's main lobe (4 bins) and a little more of a harmonic of f0 count as harmonic.
    bool isHarmonicBin (int bin, float f0)
    {
        const auto freq = binFrequency (bin);
        const auto nearest = std::max (1.0, std::round (freq / f0)) * f0;
        return std::abs (freq - nearest) <= 6 * rate / fftSize;
    }

    struct Measurement
    {
        double harmonicDb, aliasingDb; // harmonic power re full scale; the rest re the harmonics
    };

    /** Power of everything from 20 Hz to 20 kHz that is not a harmonic of f0, relative to the harmonics. */
    Measurement measure (const std::vector<float>& signal, float f0)
    {
        const auto power = powerSpectrum (signal);
        double harmonic = 0.0, other = 0.0;
        for (int bin = 1; bin < (int) power.size(); ++bin)
        {
            if (isHarmonicBin (bin, f0))
                harmonic += power[(size_t) bin];
            else if (binFrequency (bin) >= 20.0 && binFrequency (bin) < 20000.0)
                other += power[(size_t) bin];
        }
        return { 10.0 * std::log10 (harmonic), 10.0 * std::log10 (std::max (other, 1.0e-30) / harmonic) };
    }

    juce::File testOutputFolder()
    {
        const auto* path = std::getenv ("KELVO_TEST_OUTPUT");
        auto folder = path != nullptr ? juce::File (path) : juce::File::getSpecialLocation (juce::File::tempDirectory);
        folder.createDirectory();
        return folder;
    }

    // Spectra in dB re their peak, one panel per signal, 0..24 kHz by 0..-140 dB, the harmonics' bins in
    // the accent colour.
    void writeSpectra (const juce::File& file, const std::vector<std::pair<juce::String, std::vector<float>>>& panels, float f0)
    {
        const int panelWidth = 640, panelHeight = 260;
        juce::Image image (juce::Image::RGB, panelWidth, panelHeight * (int) panels.size(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff14181f));

        for (size_t p = 0; p < panels.size(); ++p)
        {
            const auto area = juce::Rectangle<int> (0, (int) p * panelHeight, panelWidth, panelHeight).reduced (40, 24).toFloat();
            const auto power = powerSpectrum (panels[p].second);
            const auto peak = *std::max_element (power.begin(), power.end());
            auto y = [&] (double db) { return area.getY() + (float) (std::clamp (-db, 0.0, 140.0) / 140.0) * area.getHeight(); };
            auto x = [&] (double freq) { return area.getX() + (float) (freq / 24000.0) * area.getWidth(); };

            g.setColour (juce::Colour (0xff2b3240));
            for (int db = 0; db <= 140; db += 20)
                g.drawHorizontalLine ((int) y (-db), area.getX(), area.getRight());
            for (int khz = 0; khz <= 24; khz += 4)
                g.drawVerticalLine ((int) x (khz * 1000.0), area.getY(), area.getBottom());
            g.setColour (juce::Colour (0xff8aa0c5));
            g.setFont (12.0f);
            for (int db = 0; db <= 140; db += 40)
                g.drawText (juce::String (-db), 0, (int) y (-db) - 7, 34, 14, juce::Justification::right);
            for (int khz = 0; khz <= 24; khz += 4)
                g.drawText (juce::String (khz) + "k", (int) x (khz * 1000.0) - 20, (int) area.getBottom() + 2, 40, 14, juce::Justification::centred);

            const auto m = measure (panels[p].second, f0);
            g.setColour (juce::Colours::white);
            g.setFont (14.0f);
            g.drawText (panels[p].first + juce::String::formatted ("   aliasing %.1f dB re harmonics", m.aliasingDb),
                        area.withHeight (18).translated (0, -20).toNearestInt(), juce::Justification::left);

            for (int bin = 1; bin < (int) power.size(); ++bin)
            {
                const auto db = 10.0 * std::log10 (std::max (power[(size_t) bin] / peak, 1.0e-20));
                g.setColour (isHarmonicBin (bin, f0) ? juce::Colour (0xff7cc7ff) : juce::Colour (0xffff9966));
                g.drawVerticalLine ((int) x (binFrequency (bin)), y (db), area.getBottom());
            }
        }

        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

} // namespace

// Non-harmonic power below 20 kHz from a half-scale sine at drive 10, 48 kHz.
TEST (Quality, HighFoldsBackFarLessForEveryShape)
{
    struct Case
    {
        int shape;
        double gainAt10k; // at least this much less aliasing in "High" at 10 kHz, in dB
    };

    const Case cases[] = { { 0, 12.0 }, { 1, 12.0 }, { 2, 12.0 }, { 3, 12.0 }, { 4, 6.0 }, { 5, 6.0 }, { 6, 12.0 }, { 7, 12.0 }, { 8, 12.0 }, { 9, 12.0 } };

    std::printf ("  shape              f0      Standard   High   (aliasing re harmonics, dB)\n");

    for (const auto& c : cases)
        for (float freq : { 5000.0f, 10000.0f })
        {
            SCOPED_TRACE (testing::Message() << kelvo::getShapeNames()[c.shape] << " at " << freq << " Hz");
            const auto standard = measure (renderSine (c.shape, false, freq), freq);
            const auto high = measure (renderSine (c.shape, true, freq), freq);
            std::printf ("  %-16s %6.0f %9.1f %8.1f\n", kelvo::getShapeNames()[c.shape].toRawUTF8(), freq, standard.aliasingDb, high.aliasingDb);

            // The harmonics keep their level: the gain is in what folds back, not in dulling. (Where the
            // plain shaping folds back about as much as it keeps, its harmonics are not a reference.)
            if (standard.aliasingDb < -20.0)
            {
                EXPECT_NEAR (high.harmonicDb, standard.harmonicDb, 0.5);
            }

            EXPECT_LE (high.aliasingDb, standard.aliasingDb - (freq == 10000.0f ? c.gainAt10k : 6.0));

            if (c.shape == 3)
            {
                EXPECT_LE (high.aliasingDb, -40.0);
            }
        }
}

// The default limiter sits at -0.1 dB with a knee barely 0.01 wide: at the base rate it would clip
// what "High" keeps clean. A -6 dBFS sine at drive 20 drives every shape into it.
TEST (Quality, HighKeepsItsGainWithTheDefaultLimiter)
{
    const SineCase loud { 0.5f, 20.0f, true };
    const SineCase loudUnlimited { 0.5f, 20.0f, false };

    std::printf ("  shape              Standard   High   High, limiter off   (10 kHz, -6 dBFS, drive 20, aliasing dB)\n");

    for (int shape = 0; shape < kelvo::numShapes; ++shape)
    {
        SCOPED_TRACE (kelvo::getShapeNames()[shape]);
        const auto standard = measure (renderSine (shape, false, 10000.0f, loud), 10000.0f);
        const auto high = measure (renderSine (shape, true, 10000.0f, loud), 10000.0f);
        const auto unlimited = measure (renderSine (shape, true, 10000.0f, loudUnlimited), 10000.0f);
        std::printf ("  %-16s %9.1f %8.1f %12.1f\n", kelvo::getShapeNames()[shape].toRawUTF8(), standard.aliasingDb, high.aliasingDb,
                     unlimited.aliasingDb);

        // The limiter gives back at most a few dB of what "High" gains.
        EXPECT_LE (high.aliasingDb, std::max (unlimited.aliasingDb + 5.0, -60.0));
        if (shape == 0)
        {
            EXPECT_LE (high.aliasingDb, -35.0);
        }
    }
}

// In "High" the limiter's curve works on the peaks at the doubled rate, and the down-sampling filter then
// takes off what it cut: a sine's peaks may come out above what the curve gives them, by 1 dB at most
// (at the default threshold: 1 dB over the threshold). "Standard" applies the curve to every sample.
TEST (Quality, LimiterPeaksStayWithinOneDecibelOfTheCurve)
{
    auto peakOf = [] (bool high, float threshold, float freq) {
        // Hard Clip at drive 1 leaves a sine below full scale as it is; the output gain puts it 6 dB
        // above the threshold.
        ProcessorHarness h;
        h.set (ids::driveMode, 3);
        h.set (ids::driveMin, 1.0f);
        h.set (ids::driveMax, 1.0f);
        h.set (ids::limiterThresholdDb, threshold);
        h.set (ids::outputGainDb, threshold + 6.0f + 6.0206f);
        h.set (ids::quality, high ? 1.0f : 0.0f);
        h.prepare (rate, 512);
        const auto out = h.run (ProcessorHarness::sine (freq, 0.5f, 9600));
        float peak = 0.0f;
        for (size_t i = 4800; i < out[0].size(); ++i)
            peak = std::max (peak, std::abs (out[0][i]));
        return juce::Decibels::gainToDecibels (peak);
    };

    for (float threshold : { -12.0f, -6.0f, -0.1f })
    {
        const auto t = juce::Decibels::decibelsToGain (threshold);
        const auto curveDb = juce::Decibels::gainToDecibels (kelvo::softLimit (2.0f * t, t));

        for (float freq : { 100.0f, 1000.0f, 5000.0f, 9000.0f, 12000.0f, 15000.0f, 18000.0f })
        {
            SCOPED_TRACE (testing::Message() << "threshold " << threshold << " dB, " << freq << " Hz");
            EXPECT_LE (peakOf (false, threshold, freq), curveDb + 0.1f); // the output gain moves in steps of 0.1 dB
            const auto high = peakOf (true, threshold, freq);
            EXPECT_LE (high, curveDb + 1.0f);
            if (threshold > -1.0f)
            {
                EXPECT_LE (high, threshold + 1.0f);
            }
        }
    }
}

// "High" takes out what the plain shape folds back, and keeps the rest: where the plain shape's output is
// mostly harmonics, the level holds; where it is mostly aliasing, "High" is that much quieter. Prints the
// table of the README: the RMS of "High" re "Standard" for a -6 dBFS sine at 5 kHz, limiter off.
TEST (Quality, HighIsQuieterOnlyByWhatFoldsBack)
{
    struct Row
    {
        int shape, fold;
    };
    const Row rows[] = { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 5, 8 }, { 6, 1 }, { 7, 1 }, { 8, 1 }, { 9, 1 } };
    const float drives[] = { 5.0f, 20.0f, 50.0f };
    auto rms = [] (const std::vector<float>& v) {
        double sum = 0.0;
        for (auto x : v)
            sum += (double) x * x;
        return std::sqrt (sum / (double) v.size());
    };

    std::printf ("  | Shape | drive 5 | drive 20 | drive 50 |   (High re Standard, RMS dB; -6 dBFS sine at 5 kHz, limiter off)\n");

    for (const auto& row : rows)
    {
        auto name = kelvo::getShapeNames()[row.shape] + (row.fold > 1 ? ", fold " + juce::String (row.fold) : juce::String());
        std::printf ("  | %s |", name.toRawUTF8());

        for (auto drive : drives)
        {
            SCOPED_TRACE (testing::Message() << name << ", drive " << drive);
            const SineCase c { 0.5f, drive, false, row.fold };
            const auto standard = renderSine (row.shape, false, 5000.0f, c);
            const auto high = renderSine (row.shape, true, 5000.0f, c);
            const auto difference = 20.0 * std::log10 (rms (high) / rms (standard));
            std::printf (" %+.1f |", difference);

            if (measure (standard, 5000.0f).aliasingDb < -30.0)
            {
                EXPECT_NEAR (difference, 0.0, 0.5);
            }
        }

        std::printf ("\n");
    }
}

TEST (Quality, SpectraPicture)
{
    std::vector<std::pair<juce::String, std::vector<float>>> panels;
    for (int shape : { 3, 5 })
        for (bool high : { false, true })
            panels.emplace_back (kelvo::getShapeNames()[shape] + (high ? ", High" : ", Standard") + ", 10 kHz", renderSine (shape, high, 10000.0f));

    writeSpectra (testOutputFolder().getChildFile ("quality-spectra.png"), panels, 10000.0f);

    // The two shapes that jump and fold, driven hard.
    panels.clear();
    const SineCase hard { 0.5f, 20.0f };
    for (int shape : { 4, 5 })
        for (bool high : { false, true })
            panels.emplace_back (kelvo::getShapeNames()[shape] + (high ? ", High" : ", Standard") + ", 10 kHz, drive 20",
                                 renderSine (shape, high, 10000.0f, hard));

    writeSpectra (testOutputFolder().getChildFile ("quality-spectra-drive20.png"), panels, 10000.0f);
}

// The shapes that jump (Square Wave, Hard Clip's corners) and fold, driven hard: what "High" leaves of a
// half-scale sine, with the default limiter and without, against its target and against what the plain
// segment mean left ("before", measured with it). No row may be worse than before (0.5 dB of slack); the
// rows marked `held` must meet their target, the others print how far they are from it.
TEST (Quality, JumpsAndFoldsStayUnderTheirTargets)
{
    struct Target
    {
        int shape;
        float squareShape;
        int fold;
        float freq, drive;
        bool limiter;
        double target, before; // aliasing re harmonics, dB
        bool held;
    };

    const Target targets[] = {
        // Square Wave, Shape 0
        { 4, 0.0f, 1, 10000.0f, 20.0f, true, -35.0, -8.0, true },
        { 4, 0.0f, 1, 10000.0f, 20.0f, false, -35.0, -8.0, true },
        { 4, 0.0f, 1, lowTone, 20.0f, true, -50.0, -28.2, true },
        { 4, 0.0f, 1, lowTone, 20.0f, false, -50.0, -28.2, true },
        // Square Wave, default Shape
        { 4, 0.5f, 1, 10000.0f, 20.0f, true, -30.0, -6.9, true },
        { 4, 0.5f, 1, 10000.0f, 20.0f, false, -30.0, -6.9, true },
        { 4, 0.5f, 1, lowTone, 20.0f, true, -45.0, -32.2, false },
        { 4, 0.5f, 1, lowTone, 20.0f, false, -45.0, -32.2, false },
        // Sine Folder, fold 1
        { 5, 0.5f, 1, 10000.0f, 20.0f, true, -30.0, -5.5, true },
        { 5, 0.5f, 1, 10000.0f, 20.0f, false, -30.0, -5.5, true },
        { 5, 0.5f, 1, lowTone, 20.0f, true, -45.0, -45.4, true },
        { 5, 0.5f, 1, lowTone, 20.0f, false, -45.0, -45.4, true },
        // Hard Clip
        { 3, 0.5f, 1, 10000.0f, 20.0f, true, -45.0, -37.9, true },
        { 3, 0.5f, 1, 10000.0f, 20.0f, false, -45.0, -37.9, true },
        // Sine Folder, fold 8, and Bit Crush: no worse than before
        { 5, 0.5f, 8, 10000.0f, 20.0f, true, 6.3, 6.3, true },
        { 5, 0.5f, 8, 10000.0f, 20.0f, false, 6.3, 6.3, true },
        { 5, 0.5f, 8, lowTone, 20.0f, true, -12.6, -12.6, true },
        { 5, 0.5f, 8, lowTone, 20.0f, false, -12.6, -12.6, true },
        { 6, 0.5f, 1, 10000.0f, 20.0f, true, -37.9, -37.9, false },
        { 6, 0.5f, 1, 10000.0f, 20.0f, false, -37.9, -37.9, false },
        { 6, 0.5f, 1, lowTone, 20.0f, true, -56.4, -56.4, false },
        { 6, 0.5f, 1, lowTone, 20.0f, false, -56.4, -56.4, false },
    };

    std::printf ("  shape                      f0    drive  limiter   Standard   High   target   before\n");

    for (const auto& t : targets)
    {
        const auto name = kelvo::getShapeNames()[t.shape]
                          + (t.shape == 4 ? ", Shape " + juce::String (t.squareShape) : t.shape == 5 ? ", fold " + juce::String (t.fold) : juce::String());
        SCOPED_TRACE (testing::Message() << name << " at " << t.freq << " Hz, drive " << t.drive << (t.limiter ? ", limiter" : ""));
        const SineCase c { 0.5f, t.drive, t.limiter, t.fold, t.squareShape };
        const auto standard = measure (renderSine (t.shape, false, t.freq, c), t.freq);
        const auto high = measure (renderSine (t.shape, true, t.freq, c), t.freq);
        std::printf ("  %-24s %6.0f %6.0f   %-5s %9.1f %8.1f %8.1f %8.1f  %s\n", name.toRawUTF8(), t.freq, t.drive, t.limiter ? "on" : "off",
                     standard.aliasingDb, high.aliasingDb, t.target, t.before, high.aliasingDb <= t.target ? "met" : "not met");
        EXPECT_LE (high.aliasingDb, t.before + 0.5);
        if (t.held)
        {
            EXPECT_LE (high.aliasingDb, t.target + 0.5);
        }
    }
}

// The README's table for the shapes that alias most: "Standard" and "High" at three drives and two tones,
// limiter off. For the Square Wave and the Sine Folder "High" never leaves more than "Standard" folds back.
TEST (Quality, JumpsAndFoldsTable)
{
    struct Row
    {
        int shape;
        float squareShape;
        int fold;
    };
    const Row rows[] = { { 4, 0.0f, 1 }, { 4, 0.5f, 1 }, { 5, 0.5f, 1 }, { 5, 0.5f, 8 }, { 6, 0.5f, 1 } };

    std::printf ("  | Shape | Tone | drive 10 | drive 20 | drive 50 |   (aliasing re harmonics, dB: Standard / High)\n");

    for (const auto& row : rows)
        for (float freq : { lowTone, 10000.0f })
        {
            const auto name = kelvo::getShapeNames()[row.shape] + (row.shape == 4 ? ", Shape " + juce::String (row.squareShape) : row.shape == 5 ? ", fold " + juce::String (row.fold)
                                                                                                                                                 : juce::String());
            std::printf ("  | %s | %s |", name.toRawUTF8(), freq < 5000.0f ? "2 kHz" : "10 kHz");

            for (float drive : { 10.0f, 20.0f, 50.0f })
            {
                SCOPED_TRACE (testing::Message() << name << " at " << freq << " Hz, drive " << drive);
                const SineCase c { 0.5f, drive, false, row.fold, row.squareShape };
                const auto standard = measure (renderSine (row.shape, false, freq, c), freq);
                const auto high = measure (renderSine (row.shape, true, freq, c), freq);
                std::printf (" %.1f / %.1f |", standard.aliasingDb, high.aliasingDb);
                if (row.shape == 4 || row.shape == 5)
                {
                    EXPECT_LE (high.aliasingDb, standard.aliasingDb);
                }
            }

            std::printf ("\n");
        }
}

// A switch cross-fades between the two qualities: it leaves the old one gradually, every output sample
// stays between what each quality alone gives, and it ends on the new one.
TEST (Quality, SwitchingWhilePlayingCrossFades)
{
    const auto in = ProcessorHarness::sine (2997.0f, 0.5f, 19200);
    auto render = [&in] (float first, float second) {
        ProcessorHarness h;
        h.set (ids::driveMode, 5);
        h.set (ids::driveMin, 10.0f);
        h.set (ids::driveMax, 10.0f);
        h.set (ids::quality, first);
        h.prepare (48000.0, 480);
        h.afterBlock = [&h, second] (int start, int) {
            if (start == 9600 - 480)
                h.set (ids::quality, second);
        };
        return h.run (in)[0];
    };

    const auto standard = render (0.0f, 0.0f);
    const auto high = render (1.0f, 1.0f);
    float steadyDifference = 0.0f;
    for (size_t i = 4800; i < 9600; ++i)
        steadyDifference = std::max (steadyDifference, std::abs (high[i] - standard[i]));
    ASSERT_GT (steadyDifference, 0.01f); // the qualities differ enough for a jump to show

    for (auto [from, to] : { std::pair { 0.0f, 1.0f }, std::pair { 1.0f, 0.0f } })
    {
        const auto switched = render (from, to);
        const auto& source = to > 0.5f ? standard : high;

        // Gradually: in its first millisecond it has moved a tenth of the way at most.
        for (size_t i = 9600; i < 9600 + 48; ++i)
            ASSERT_LE (std::abs (switched[i] - source[i]), 0.15f * steadyDifference) << from << " to " << to << " at " << i;
        for (size_t i = 9600; i < switched.size(); ++i)
        {
            const auto lo = std::min (standard[i], high[i]), hi = std::max (standard[i], high[i]);
            ASSERT_GE (switched[i], lo - 2.0e-3f) << from << " to " << to << " at " << i;
            ASSERT_LE (switched[i], hi + 2.0e-3f) << from << " to " << to << " at " << i;
        }
        // And it arrives: the new quality's output, once the fade and the DC blocker's memory of it are over.
        const auto& target = to > 0.5f ? high : standard;
        for (size_t i = 9600 + 4800; i < switched.size(); ++i)
            ASSERT_NEAR (switched[i], target[i], 1.0e-4f) << from << " to " << to << " at " << i;
    }
}
