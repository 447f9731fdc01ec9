#include "FactoryPrograms.h"
#include "NodeArray.h"
#include "ParameterIds.h"

namespace kelvo
{
    namespace
    {
        // A node whose handles lie on its tangent, `reach` to each side along x.
        TransferCurveNode node (float x, float y, float slope = 0.0f, float reach = 0.1f)
        {
            return { x, y, x - reach, y - slope * reach, x + reach, y + slope * reach };
        }

        // A straight segment's handles a third of the way in from each end.
        CurveNodes straight (float fromY, float toY)
        {
            const auto slope = toY - fromY;
            return { node (0.0f, fromY, slope, 0.33f), node (1.0f, toY, slope, 0.33f) };
        }

        std::vector<FactoryProgram> buildPrograms()
        {
            using namespace ids;
            std::vector<FactoryProgram> programs;

            programs.push_back ({ "Default", {}, defaultCurve() });

            // Quiet playing stays clean; only the peaks that cross the upper third of the window bite.
            programs.push_back ({ "Transient Bite",
                                  { { attackMs, 0.3f }, { releaseMs, 60.0f }, { inputMinDb, -36.0f }, { inputMaxDb, -3.0f },
                                    { driveMode, 3.0f }, { driveMin, 1.0f }, { driveMax, 18.0f }, { lookaheadMs, 1.0f },
                                    { outputGainDb, -2.0f } },
                                  { node (0.0f, 0.0f), node (0.62f, 0.04f, 0.3f), node (1.0f, 1.0f, 2.5f) } });

            // The drive falls as the level rises: a note starts clean and grows rougher as it dies away.
            programs.push_back ({ "Decay Bloom",
                                  { { detectorMode, 1.0f }, { attackMs, 15.0f }, { releaseMs, 450.0f }, { inputMinDb, -54.0f },
                                    { inputMaxDb, -6.0f }, { driveMode, 0.0f }, { driveMin, 1.0f }, { driveMax, 16.0f } },
                                  { node (0.0f, 0.25f, 2.0f), node (0.3f, 1.0f), node (1.0f, 0.0f, -0.4f) } });

            // The side-chain input (a kick, a snare) opens the crunch on the main signal.
            programs.push_back ({ "Keyed Crunch",
                                  { { sidechainEnabled, 1.0f }, { attackMs, 0.5f }, { releaseMs, 120.0f }, { inputMinDb, -42.0f },
                                    { inputMaxDb, -6.0f }, { driveMode, 7.0f }, { driveMin, 1.0f }, { driveMax, 24.0f },
                                    { distortionBias, 0.25f } },
                                  { node (0.0f, 0.0f), node (0.45f, 0.15f, 1.2f), node (1.0f, 1.0f, 0.8f) } });

            // A little saturation that grows gently with the level, band-limited.
            programs.push_back ({ "Tape Warmth",
                                  { { detectorMode, 1.0f }, { attackMs, 40.0f }, { releaseMs, 600.0f }, { inputMinDb, -48.0f },
                                    { inputMaxDb, 0.0f }, { driveMode, 0.0f }, { driveMin, 1.2f }, { driveMax, 3.5f },
                                    { outputGainDb, -1.0f }, { quality, 1.0f } },
                                  straight (0.0f, 0.8f) });

            // Below the threshold the signal stays clean, above it the drive jumps to a full fuzz.
            programs.push_back ({ "Gated Fuzz",
                                  { { attackMs, 0.2f }, { releaseMs, 40.0f }, { inputMinDb, -40.0f }, { inputMaxDb, -6.0f },
                                    { driveMode, 4.0f }, { driveMin, 1.0f }, { driveMax, 40.0f }, { distortionShape, 0.35f },
                                    { outputGainDb, -6.0f } },
                                  { node (0.0f, 0.0f), node (0.5f, 0.0f, 0.0f, 0.02f), node (0.56f, 1.0f, 0.0f, 0.02f), node (1.0f, 1.0f) } });

            // Asymmetric drive mixed under the dry signal adds weight and even harmonics to a bass.
            programs.push_back ({ "Bass Thickener",
                                  { { detectorMode, 1.0f }, { attackMs, 20.0f }, { releaseMs, 250.0f }, { inputMinDb, -48.0f },
                                    { inputMaxDb, -6.0f }, { driveMode, 7.0f }, { driveMin, 2.0f }, { driveMax, 9.0f },
                                    { distortionBias, 0.4f }, { dryWetPct, 40.0f }, { quality, 1.0f } },
                                  { node (0.0f, 0.3f, 0.7f), node (1.0f, 1.0f, 0.7f) } });

            // More folds as the note swells: a synth pad turns metallic at its loudest.
            programs.push_back ({ "Fold Swell",
                                  { { detectorMode, 1.0f }, { attackMs, 60.0f }, { releaseMs, 300.0f }, { inputMinDb, -40.0f },
                                    { inputMaxDb, -3.0f }, { driveMode, 5.0f }, { driveMin, 1.0f }, { driveMax, 6.0f },
                                    { foldAmount, 3.0f }, { dryWetPct, 80.0f }, { outputGainDb, -3.0f }, { quality, 1.0f } },
                                  { node (0.0f, 0.0f), node (1.0f, 1.0f, 1.6f, 0.4f) } });

            // Crushed samples that only show on loud hits; the mix keeps the body intact.
            programs.push_back ({ "Lo-Fi Accents",
                                  { { attackMs, 1.0f }, { releaseMs, 150.0f }, { inputMinDb, -36.0f }, { inputMaxDb, -6.0f },
                                    { driveMode, 6.0f }, { driveMin, 1.0f }, { driveMax, 12.0f }, { bitDepth, 5.0f },
                                    { dryWetPct, 70.0f } },
                                  { node (0.0f, 0.0f), node (0.5f, 0.2f, 1.0f), node (1.0f, 1.0f, 1.5f) } });

            // Soft edge on a voice that rises with its loudest syllables, half mixed in.
            programs.push_back ({ "Vocal Edge",
                                  { { detectorMode, 1.0f }, { attackMs, 5.0f }, { releaseMs, 150.0f }, { inputMinDb, -42.0f },
                                    { inputMaxDb, -9.0f }, { driveMode, 1.0f }, { driveMin, 1.0f }, { driveMax, 5.0f },
                                    { dryWetPct, 55.0f } },
                                  defaultCurve() });

            // Drums smashed harder the harder they are hit, with a lower ceiling for the limiter.
            programs.push_back ({ "Drum Smash",
                                  { { attackMs, 0.1f }, { releaseMs, 80.0f }, { inputMinDb, -30.0f }, { inputMaxDb, 0.0f },
                                    { driveMode, 2.0f }, { driveMin, 3.0f }, { driveMax, 30.0f }, { lookaheadMs, 1.0f },
                                    { outputGainDb, -3.0f }, { limiterThresholdDb, -1.0f } },
                                  straight (0.0f, 1.0f) });

            // A square-wave sustain that takes over as the note fades, under the dry attack.
            programs.push_back ({ "Sustain Square",
                                  { { detectorMode, 1.0f }, { attackMs, 10.0f }, { releaseMs, 800.0f }, { inputMinDb, -50.0f },
                                    { inputMaxDb, -10.0f }, { driveMode, 4.0f }, { driveMin, 1.0f }, { driveMax, 20.0f },
                                    { distortionShape, 0.8f }, { dryWetPct, 45.0f }, { outputGainDb, -4.0f } },
                                  straight (1.0f, 0.1f) });

            // The drive follows a loud hit a quarter of a second late: a snarl that blooms behind each accent.
            programs.push_back ({ "Delayed Snarl",
                                  { { attackMs, 2.0f }, { releaseMs, 500.0f }, { inputMinDb, -40.0f }, { inputMaxDb, -6.0f },
                                    { driveMode, 8.0f }, { driveMin, 1.0f }, { driveMax, 14.0f }, { distortionBias, -0.2f },
                                    { triggerDelaySec, 0.25f } },
                                  { node (0.0f, 0.0f), node (0.4f, 0.1f, 0.8f), node (1.0f, 1.0f, 1.0f) } });

            // Hard clipping held just below the top of the window, for a mix bus that should never run away.
            programs.push_back ({ "Level Clamp",
                                  { { attackMs, 3.0f }, { releaseMs, 200.0f }, { inputMinDb, -24.0f }, { inputMaxDb, 0.0f },
                                    { driveMode, 3.0f }, { driveMin, 1.0f }, { driveMax, 4.0f }, { lookaheadMs, 3.0f },
                                    { limiterThresholdDb, -0.5f }, { quality, 1.0f } },
                                  { node (0.0f, 0.0f), node (0.7f, 0.1f, 0.5f), node (1.0f, 1.0f, 3.0f) } });

            for (auto& program : programs)
                normaliseCurveNodes (program.curve);

            return programs;
        }
    } // namespace

    const std::vector<FactoryProgram>& getFactoryPrograms()
    {
        static const auto programs = buildPrograms();
        return programs;
    }

    std::unique_ptr<juce::XmlElement> createFactoryProgramState (const FactoryProgram& program,
                                                                 const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        auto xml = std::make_unique<juce::XmlElement> ("Parameters");

        for (auto* parameter : parameters)
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                const auto listed = std::find_if (program.values.begin(), program.values.end(),
                                                  [ranged] (const auto& entry) { return entry.first == ranged->paramID; });
                auto* param = xml->createNewChildElement ("PARAM");
                param->setAttribute ("id", ranged->paramID);
                param->setAttribute ("value", listed != program.values.end() ? listed->second
                                                                              : ranged->convertFrom0to1 (ranged->getDefaultValue()));
            }
        }

        // In the order the parameter tree keeps them, so that a program saves exactly as a fresh instance.
        struct ById
        {
            static int compareElements (const juce::XmlElement* a, const juce::XmlElement* b)
            {
                return a->getStringAttribute ("id").compare (b->getStringAttribute ("id"));
            }
        } byId;
        xml->sortChildElements (byId);

        xml->setAttribute ("curveNodes", nodesToJson (program.curve));
        return xml;
    }
} // namespace kelvo
