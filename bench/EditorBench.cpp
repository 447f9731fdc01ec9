// Cost of one tick of the plug-in window's 33 ms meter timer plus the repaint it causes, painted into an
// image at the design size 900 x 820 with the software renderer the Linux window uses. "dirty" paints
// what the tick marks for repainting (the curve editor on the Main page, the shape plot on the
// Distortion page), as the window system would; "window" repaints the whole window, an upper bound.
#include "editor/PluginEditor.h"
#include "engine/ParameterIds.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    enum class Page
    {
        main,
        distortion,
        customCurve
    };

    void editorTick (benchmark::State& state, Page page, bool wholeWindow)
    {
        const auto documents = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-editor-bench");
        documents.createDirectory();

        KelvoTorvicAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);

        {
            KelvoTorvicAudioProcessorEditor editor (processor, documents);
            editor.curvePresetBox.setSelectedId (2, juce::sendNotificationSync); // the S-Curve

            auto* mode = processor.parameters.getParameter (kelvo::ids::driveMode);
            mode->setValueNotifyingHost (mode->convertTo0to1 (page == Page::customCurve ? 9.0f : 0.0f));
            editor.showPage (page == Page::main);

            juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
            const auto dirty = page == Page::main ? editor.curveEditor.getBounds() : editor.distortionShaper.getBounds();
            float phase = 0.0f;

            for (auto _ : state)
            {
                // Meters that move every tick, as with audio running.
                processor.meterLevel = 0.5f + 0.4f * std::sin (phase);
                processor.meterCurve = 0.5f + 0.4f * std::sin (phase + 1.0f);
                processor.meterDrive = 5.0f + 4.0f * std::sin (phase * 0.5f);
                processor.meterIn = 0.7f * std::sin (phase * 3.0f);
                processor.meterOut = 0.6f * std::sin (phase * 3.0f + 0.3f);
                phase += 0.1f;

                editor.timerCallback();

                juce::Graphics g (image);

                if (! wholeWindow)
                    g.reduceClipRegion (dirty);

                editor.paintEntireComponent (g, true);
                benchmark::DoNotOptimize (image.getPixelAt (300, 300));
            }

            processor.editorBeingDeleted (&editor);
        }

        documents.deleteRecursively();
    }
} // namespace

BENCHMARK_CAPTURE (editorTick, main_dirty, Page::main, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, distortion_dirty, Page::distortion, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, custom_curve_dirty, Page::customCurve, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, main_window, Page::main, true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, distortion_window, Page::distortion, true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, custom_curve_window, Page::customCurve, true)->Unit (benchmark::kMillisecond);
