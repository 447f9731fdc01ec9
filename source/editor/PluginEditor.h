#pragma once

#include "editor/ComparisonBar.h"
#include "editor/EditorLayout.h"
#include "editor/ValueEntry.h"
#include "engine/PluginProcessor.h"
#include "player/AudioPlayer.h"
#include "presets/CurvePresetBar.h"
#include "views/DistortionShaper.h"
#include "views/FocusOutline.h"
#include "views/LegibleText.h"
#include "views/LevelMeter.h"
#include "views/TransferCurveEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The plug-in window: the left column (envelope, input range, drive, output), the top bar, and two pages on
    the right (the transfer curve with its preset bar, or the shape plot with its knobs).

    Every control is attached to its parameter by ID; every change of the curve goes to the processor, which
    keeps its undo history. The children are public so that tests and benchmarks can drive them as a user
    would. Message thread only.
*/
class KelvoTorvicAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public juce::Timer
{
public:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    /** Ties a switch to its parameter as JUCE's button attachment does, except that a value that is not a
        number (a careless host's) shows the default, as the audio reads it. Message thread. */
    class SwitchAttachment : private juce::Button::Listener
    {
    public:
        SwitchAttachment (juce::RangedAudioParameter& parameter, juce::Button& button);
        ~SwitchAttachment() override;

    private:
        void buttonClicked (juce::Button*) override;

        juce::Button& button;
        juce::ParameterAttachment attachment;
        bool ignoreCallbacks = false;
    };

    class RandomSettingsPanel;

    /** Holds every control at the design size; the editor scales it as a whole to the window. */
    class DesignCanvas : public juce::Component
    {
    public:
        explicit DesignCanvas (KelvoTorvicAudioProcessorEditor& e) : editor (e) { setOpaque (true); }
        void paint (juce::Graphics& g) override { editor.paintDesign (g); }

    private:
        KelvoTorvicAudioProcessorEditor& editor;
    };

    /** The preset bar reads its file under `presetDocumentsFolder` (the user's documents by default). */
    explicit KelvoTorvicAudioProcessorEditor (
        KelvoTorvicAudioProcessor&,
        const juce::File& presetDocumentsFolder = kelvo::CurvePresetStore::getDefaultDocumentsFolder());
    ~KelvoTorvicAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void parentHierarchyChanged() override;
    /** Counts a double-click on a slider's value box, which opens the value entry. Message thread. */
    void mouseDown (const juce::MouseEvent&) override;

    /** Opens the window for typing an exact value of the slider's parameter (a double-click on its value
        box does). Message thread. */
    void openValueEntry (juce::Slider&);

    /** The meter poll, every 33 ms. */
    void timerCallback() override;

    /** Shows the Main page (true) or the Distortion page (false). */
    void showPage (bool mainPage);
    bool isShowingMainPage() const noexcept { return showingMainPage; }

    /** Draws new values for the enabled parameter groups and, if enabled, a new curve, from a freshly
        seeded generator. Input Min stays below Input Max and Min Drive at or below Max Drive; the whole
        change is one undo step. */
    void randomize();

    /** The same with a given generator (a seeded one repeats its results). */
    void randomize (juce::Random&);

    /** A new curve of three or four nodes from x 0 to x 1, as drawn by Randomize (not yet cleaned). */
    static kelvo::CurveNodes randomCurve (juce::Random&);

    /** Shows or hides the Randomize options, creating them on first use. */
    void toggleRandomSettingsPanel();
    RandomSettingsPanel* getRandomSettingsPanel() const noexcept { return randomSettingsPanel.get(); }

    /** Curve undo and redo (Ctrl+Z, Ctrl+Shift+Z or Ctrl+Y, and the curve editor's right-click menu). */
    void undoCurve();
    void redoCurve();

    /** The menu offered by a right click on empty space in the curve editor. */
    juce::PopupMenu createCurveContextMenu() const;
    void handleCurveContextMenuResult (int itemId);

    enum CurveMenuItem
    {
        undoItem = 1,
        redoItem = 2
    };

    /** Whether the window belongs to the standalone application (and so shows the player strip). */
    bool isStandaloneWindow() const noexcept { return isStandalone; }

    /** The design layout of this window (with the player strip in the standalone app). */
    kelvo::EditorLayout getLayout() const;

    /** The factor the design is drawn at in the current window size. */
    float getDesignScale() const noexcept { return kelvo::EditorLayout::scaleFor (getWidth(), getHeight()); }

    KelvoTorvicAudioProcessor& audioProcessor;

    // JUCE's look with a floor under its texts' height; before every control, so that it outlives them.
    kelvo::LegibleLookAndFeel legibleLook;

    /** The parent of every control below, at 900 x 820, scaled and centred in the window. */
    DesignCanvas canvas { *this };

    juce::ComboBox detectorModeBox;
    juce::ToggleButton sidechainToggle { "Sidechain" };
    juce::Slider attackSlider, releaseSlider, inputMinSlider, inputMaxSlider;
    juce::ComboBox driveModeBox;
    juce::Slider driveMinSlider, driveMaxSlider, dryWetSlider, outputGainSlider;
    juce::Slider triggerDelaySlider;
    juce::ComboBox curvePresetBox;
    juce::TextButton curveResetButton { "Reset" };
    juce::HyperlinkButton versionLink;

    juce::Label detectorModeLabel, attackLabel, releaseLabel, inputMinLabel, inputMaxLabel, driveMinLabel,
        driveMaxLabel, dryWetLabel, outputGainLabel, triggerDelayLabel;

    std::unique_ptr<ComboBoxAttachment> detectorModeAttachment;
    std::unique_ptr<SwitchAttachment> sidechainAttachment;
    std::unique_ptr<SliderAttachment> attackAttachment, releaseAttachment, inputMinAttachment, inputMaxAttachment;
    std::unique_ptr<ComboBoxAttachment> driveModeAttachment;
    std::unique_ptr<SliderAttachment> driveMinAttachment, driveMaxAttachment, dryWetAttachment, outputGainAttachment,
        triggerDelayAttachment;

    TransferCurveEditor curveEditor;
    kelvo::CurvePresetBar curvePresetBar;

    juce::TextButton resetAllButton { "Reset" };
    juce::TextButton randomizeButton;
    juce::TextButton randomOptionsButton;
    std::unique_ptr<juce::Component> randomizeIcon; // drawn over the button where no font has the die
    std::unique_ptr<juce::Component> randomOptionsIcon; // the gear, drawn over its button

    /** The window for typing an exact value, while it is open. */
    std::unique_ptr<kelvo::ValueEntry> valueEntry;

    // The last click on a value box, to tell a double-click (see mouseDown).
    struct ValueBoxClick
    {
        juce::Component::SafePointer<juce::Slider> slider;
        juce::Time time;
        juce::Point<float> where;
    };
    ValueBoxClick lastValueBoxClick;

    bool randomizeAttack = true, randomizeRelease = true, randomizeInputMin = true, randomizeInputMax = true,
         randomizeDriveMode = true, randomizeDriveMin = true, randomizeDriveMax = true, randomizeCurve = true;

    std::unique_ptr<RandomSettingsPanel> randomSettingsPanel;

    int envelopeHeadingY = 0, inputRangeHeadingY = 0, driveHeadingY = 0, outputHeadingY = 0;

    std::unique_ptr<KelvoAudio::AudioPlayer> audioPlayer;
    const bool isStandalone;

    /** Only in the standalone app: its audio settings and state menu, which JUCE's own title bar held before
        the window took the system's title bar. */
    juce::TextButton standaloneOptionsButton { "Options" };

    juce::TextButton mainTabButton { "Main" }, distortionTabButton { "Distortion" };
    bool showingMainPage = true;

    kelvo::DistortionShaper distortionShaper;
    juce::ComboBox shapeModeBox;
    juce::Slider shapeSlider, biasSlider, bitDepthSlider, foldSlider;
    juce::Label shapeLabel, biasLabel, bitDepthLabel, foldLabel;

    // The oversampled shaping's quality, next to the shape controls.
    juce::Label qualityLabel;
    juce::ComboBox qualityBox;

    std::unique_ptr<ComboBoxAttachment> shapeModeAttachment;
    std::unique_ptr<SliderAttachment> shapeAttachment, biasAttachment, bitDepthAttachment, foldAttachment;
    std::unique_ptr<ComboBoxAttachment> qualityAttachment;

    // The output section: the limiter and lookahead, otherwise reachable only from a host.
    juce::Label lookaheadLabel;
    juce::Slider lookaheadSlider, limiterThresholdSlider;
    juce::ToggleButton limiterToggle { "Limiter" };
    juce::ToggleButton autoGainToggle { "Auto Gain" };
    std::unique_ptr<SwitchAttachment> autoGainAttachment;
    kelvo::ComparisonBar comparisonBar { audioProcessor };
    juce::Label limiterThresholdLabel;

    // The output's peak (after the limiter) and the limiter's gain reduction, fed by the meter poll.
    kelvo::LevelMeter outputMeter { "Out", -60.0f, 6.0f, juce::Colour (kelvo::palette::warm) };
    kelvo::LevelMeter gainReductionMeter { "GR", 0.0f, 12.0f, juce::Colour (kelvo::palette::accent) };

    std::unique_ptr<SliderAttachment> lookaheadAttachment, limiterThresholdAttachment;
    std::unique_ptr<SwitchAttachment> limiterAttachment;

    /** The alpha of a control that does nothing in the current settings (still adjustable). */
    static constexpr float dimmedAlpha = 0.35f;

    // Shows the tooltips of the controls inside the window, scaled with it.
    juce::TooltipWindow tooltipWindow { this, 600 };

    /** Rings the control that has the keyboard focus. */
    kelvo::FocusOutline focusOutline { canvas };

    /** Every control in the order Tab visits them (those of the hidden page and the player the window
        lacks are skipped): the header, the left column from top to bottom, then the page tabs and the page.
        Message thread. */
    std::vector<juce::Component*> getFocusOrder() const;

private:
    void paintDesign (juce::Graphics&);
    void setTooltips();
    void setFocusOrder();
    void dimUnusedControls();
    void useNativeTitleBar();
    void fitStandaloneWindowToScreen (bool useSavedSize);
    void showStandaloneOptions();
    void layOutDesign();
    void commitCurveFromEditor();
    void showProcessorCurve();
    void resetCurve();
    void resetEverything();
    static void setParameterAsGesture (juce::AudioProcessorParameter&, float normalisedValue);
    void handlePresetMenu();
    void showCurveContextMenu();

    // Set while the window itself shows a curve the processor already holds, so nothing is stored twice.
    bool showingStoredCurve = false;
    // False while the window opens: showing the stored curve is not an edit.
    bool recordingCurveEdits = false;
    int mergedDragGesture = -1;
    int shownCurveRevision = -1;
    double playerSampleRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoTorvicAudioProcessorEditor)
};

/** The floating Randomize options: which of the eight groups Randomize touches. Fixed at 260 x 290. */
class KelvoTorvicAudioProcessorEditor::RandomSettingsPanel : public juce::Component
{
public:
    static constexpr int panelWidth = 260, panelHeight = 290;

    explicit RandomSettingsPanel (KelvoTorvicAudioProcessorEditor&);

    void paint (juce::Graphics&) override;
    void resized() override;

    KelvoTorvicAudioProcessorEditor& editor;
    juce::TextButton closeButton { "X" };

    struct Option
    {
        juce::ToggleButton button;
        bool& flag;
    };

    /** Attack, Release, Input Min, Input Max, Drive Mode, Min Drive, Max Drive, Curve Shape. */
    std::array<std::unique_ptr<Option>, 8> options;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomSettingsPanel)
};
