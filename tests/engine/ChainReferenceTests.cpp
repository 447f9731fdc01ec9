#include "ProcessorHarness.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ids = kelvo::ids;

namespace
{
    constexpr int length = 6144, from = 1024, stride = 13; // odd stride: every phase of the vector loops
    constexpr int samplesPerCase = (length - from + stride - 1) / stride;

    // Rises from -40 to -4 dBFS, so the drive sweeps the curve, with a tone and noise for the shapes to fold.
    std::vector<std::vector<float>> referenceInput()
    {
        juce::Random random (5);
        std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const auto level = 0.01f * std::pow (63.0f, (float) i / (float) length);
                const auto t = (double) i / 48000.0;
                input[(size_t) ch][(size_t) i] = level * (float) (std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t + ch) + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 5100.0 * t)) + level * 0.2f * (random.nextFloat() * 2.0f - 1.0f);
            }
        return input;
    }

    // Every shape at 100 and 50 % mix in both qualities, default settings otherwise; every stride-th sample
    // of the left channel from `from` on.
    std::vector<float> renderCases()
    {
        const auto input = referenceInput();
        std::vector<float> samples;

        for (bool high : { false, true })
            for (float mix : { 100.0f, 50.0f })
                for (int shape = 0; shape < 10; ++shape)
                {
                    ProcessorHarness h;
                    h.set (ids::driveMode, (float) shape);
                    h.set (ids::dryWetPct, mix);
                    h.set (ids::quality, high ? 1.0f : 0.0f);
                    h.prepare (48000.0, 512);
                    const auto out = h.run (input, 480);
                    for (int i = from; i < length; i += stride)
                        samples.push_back (out[0][(size_t) i]);
                }

        return samples;
    }

    const juce::File fixture { juce::String (KELVO_ENGINE_FIXTURES) + "/chain-reference.f32" };
} // namespace

// The chain's vector forms do the same maths as the scalar code they replaced: the output may differ from
// that code's (saved here from it, raw little-endian floats) by float rounding only, 1e-6 of full scale
// for "Standard" and 1e-5 for "High". KELVO_WRITE_CHAIN_REFERENCE=1 saves the current output instead.
TEST (ChainReference, VectorFormsMatchTheScalarChainToRounding)
{
    const auto samples = renderCases();

    if (std::getenv ("KELVO_WRITE_CHAIN_REFERENCE") != nullptr)
    {
        fixture.deleteFile();
        ASSERT_TRUE (fixture.appendData (samples.data(), samples.size() * sizeof (float)));
        GTEST_SKIP() << "wrote " << fixture.getFullPathName();
    }

    juce::MemoryBlock saved;
    ASSERT_TRUE (fixture.loadFileAsData (saved)) << fixture.getFullPathName();
    ASSERT_EQ (saved.getSize(), samples.size() * sizeof (float));
    const auto* reference = static_cast<const float*> (saved.getData());

    for (size_t c = 0; c < samples.size() / samplesPerCase; ++c)
    {
        const auto high = c >= 20;
        const auto bound = high ? 1.0e-5f : 1.0e-6f;
        auto worst = 0.0f;
        for (size_t i = c * samplesPerCase; i < (c + 1) * samplesPerCase; ++i)
            worst = std::max (worst, std::abs (samples[i] - reference[i]));
        EXPECT_LE (worst, bound) << (high ? "High" : "Standard") << ", shape " << c % 10 << ", mix " << (c % 20 < 10 ? 100 : 50) << " %";
    }
}
