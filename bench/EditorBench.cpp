// Cost of one tick of the plug-in window's 33 ms meter timer plus the repaint it causes, painted into an
// image at 450 x 410, the design size 900 x 820 and 1800 x 1640 with the software renderer the Linux window
// uses. "dirty" paints
// what the tick marks for repainting (the curve editor's moving parts on the Main page, the stretches of the
// shape plot that moved on the Distortion page), as the window system would; "window" repaints the whole
// window, an upper bound.
#include "editor/PluginEditor.h"
#include "engine/ParameterIds.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    // Collects what the window asks to repaint, as a window system would, and paints the editor itself.
    class DirtyRegion : public juce::CachedComponentImage
    {
    public:
        explicit DirtyRegion (juce::Component& c) : owner (c) {}
        void paint (juce::Graphics& g) override { owner.paint (g); }
        bool invalidateAll() override { region.add (owner.getLocalBounds()); return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { region.add (area); return true; }
        void releaseResources() override {}

        juce::RectangleList<int> region;

    private:
        juce::Component& owner;
    };

    enum class Page
    {
        main,
        distortion,
        customCurve
    };

    void editorTick (benchmark::State& state, Page page, bool wholeWindow, int width)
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
            editor.setSize (width, width * 820 / 900);

            juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
            editor.setVisible (true);
            auto* dirty = new DirtyRegion (editor);
            editor.setCachedComponentImage (dirty);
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

                dirty->region.clear();
                editor.timerCallback();

                if (wholeWindow)
                {
                    dirty->region.clear();
                    dirty->region.add (editor.getLocalBounds());
                }

                // As JUCE's Linux window does: its ARGB back buffer is cleared in each rectangle, then painted
                // clipped to the list of rectangles.
                for (const auto& r : dirty->region)
                    image.clear (r);

                juce::Graphics g (image);
                g.reduceClipRegion (dirty->region);

                editor.paintEntireComponent (g, true);
                benchmark::DoNotOptimize (image.getPixelAt (200, 200));
            }

            processor.editorBeingDeleted (&editor);
        }

        documents.deleteRecursively();
    }
} // namespace

BENCHMARK_CAPTURE (editorTick, main_dirty_450, Page::main, false, 450)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, distortion_dirty_450, Page::distortion, false, 450)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, custom_curve_dirty_450, Page::customCurve, false, 450)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, main_window_450, Page::main, true, 450)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, distortion_window_450, Page::distortion, true, 450)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, custom_curve_window_450, Page::customCurve, true, 450)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, main_dirty_900, Page::main, false, 900)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, distortion_dirty_900, Page::distortion, false, 900)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, custom_curve_dirty_900, Page::customCurve, false, 900)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, main_window_900, Page::main, true, 900)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, distortion_window_900, Page::distortion, true, 900)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, custom_curve_window_900, Page::customCurve, true, 900)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, main_dirty_1800, Page::main, false, 1800)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, distortion_dirty_1800, Page::distortion, false, 1800)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, custom_curve_dirty_1800, Page::customCurve, false, 1800)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, main_window_1800, Page::main, true, 1800)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, distortion_window_1800, Page::distortion, true, 1800)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, custom_curve_window_1800, Page::customCurve, true, 1800)->Unit (benchmark::kMillisecond);
