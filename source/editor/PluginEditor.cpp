/*
 * The plug-in window: it builds every control on one canvas laid out at the fixed design size,
 * binds each control to a parameter of the processor's state through attachments, and scales that
 * canvas as a whole to fit the window. The transfer curve flows both ways. Edits in the curve
 * editor reach the processor through commitCurveFromEditor, which groups the moves of one drag
 * into one undo step. A timer at about 30 Hz pulls back the processor's stored curve, meter
 * levels, axis ranges and the shaper's settings. Reset and Randomize change many parameters inside
 * one captured edit state, so a single undo step reverts them all. In the standalone app the
 * editor also adds a player strip, remembers the window size, keeps the window on screen, and
 * counts its own double-clicks on value boxes to open a separate entry window.
 */
#include "editor/PluginEditor.h"

#include "engine/ParameterIds.h"
#include "engine/Parameters.h"

namespace
{
    namespace colours = kelvo::palette;

    const juce::String versionText { "Kelvo v1.20" };
    const juce::URL productPage { "https://kelvosound.com/plugins/kelvo-torvic" };

    // Rotary knob with its value box below; textBoxWidth and the 18 px height are design pixels,
    // since the canvas transform scales the box along with everything else.
    void styleRotary (juce::Slider& slider, juce::uint32 fill, juce::uint32 thumb, int textBoxWidth)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, 18);
        slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (fill));
        slider.setColour (juce::Slider::thumbColourId, juce::Colour (thumb));
    }

    // Horizontal slider for the top bar and the output section, with an editable value box to its
    // right, 55 x 20 design pixels.
    void styleLinear (juce::Slider& slider, juce::uint32 track, juce::uint32 thumb)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 55, 20);
        slider.setColour (juce::Slider::trackColourId, juce::Colour (track));
        slider.setColour (juce::Slider::thumbColourId, juce::Colour (thumb));
    }

    // The text is set without notification, so no listener reacts while the window is being built;
    // the colour defaults to the palette's label text.
    void styleLabel (juce::Label& label, const juce::String& text, juce::Justification justification,
                     juce::uint32 colour = colours::labelText)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (justification);
        label.setColour (juce::Label::textColourId, juce::Colour (colour));
    }

    void styleComboBox (juce::ComboBox& box)
    {
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (colours::boxBackground));
        box.setColour (juce::ComboBox::textColourId, juce::Colour (colours::boxText));
    }

    void styleToggle (juce::ToggleButton& toggle)
    {
        toggle.setColour (juce::ToggleButton::textColourId, juce::Colour (colours::labelText));
        toggle.setColour (juce::ToggleButton::tickColourId, juce::Colour (colours::warm));
        toggle.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (colours::tickDisabled));
    }

    void styleButton (juce::TextButton& button, juce::uint32 colour, juce::uint32 text)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
    }

    // Item IDs start at 1, so an item's index equals its position in the shape list;
    // shapeModeBox's onChange relies on this when it passes getSelectedItemIndex straight to
    // setShape.
    void addShapeNames (juce::ComboBox& box)
    {
        box.addItemList (kelvo::getShapeNames(), 1);
    }

    // One left-column heading: bold text and a thin rule under it.
    void paintHeading (juce::Graphics& g, const juce::Component& drawnIn, const juce::String& text, int y)
    {
        g.setColour (juce::Colour (colours::warm));
        g.setFont (kelvo::legible (juce::Font (13.0f, juce::Font::bold), drawnIn));
        // The text sits in a 210 x 18 box at x 15, and the rule under it runs from x 15 to 225,
        // inside the 240 px left panel that paintDesign fills.
        g.drawText (text, 15, y, 210, 18, juce::Justification::centredLeft, true);

        g.setColour (juce::Colour (colours::headingLine));
        g.drawLine (15.0f, (float) y + 18.0f, 225.0f, (float) y + 18.0f, 1.0f);
    }

    // Gives about 30 ticks a second; the meters are also handed this interval, 0.033 s, as the
    // time step of each value pushed.
    constexpr int meterPollMs = 33;

    // The standalone app's last window size (JUCE's standalone window keeps only its position).
    std::unique_ptr<juce::PropertiesFile> openStandaloneWindowSettings()
    {
        // A fresh file object is opened each time the size is read or written: the destructor
        // writes width and height, and fitStandaloneWindowToScreen reads them when the native
        // title bar is first set up.
        juce::PropertiesFile::Options options;
        options.applicationName = "standalone-window";
        options.filenameSuffix = "settings";
        options.folderName = "~/.config/KelvoSound";
        options.osxLibrarySubFolder = "Application Support";
        return std::make_unique<juce::PropertiesFile> (options);
    }

    // Whether the font draws the character itself rather than its box for a missing glyph (what it draws for
    // U+10FFFD, a code point no font has).
    bool fontCanShow (const juce::Font& font, juce::juce_wchar character)
    {
        // Returns the outline of the first glyph the font maps the character to, or an empty path
        // when the font gives no glyph at all.
        auto outline = [&font] (juce::juce_wchar c) {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            font.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
            juce::Path path;

            if (! glyphs.isEmpty())
                font.getTypefacePtr()->getOutlineForGlyph (glyphs.getFirst(), path);

            return path;
        };

        const auto shape = outline (character);
        // The character counts as drawable only when its outline is not empty and its bounds
        // differ from those of the missing-glyph box.
        return ! shape.isEmpty() && shape.getBounds() != outline (0x10fffd).getBounds();
    }

    // The die of the Randomize button, for systems whose fonts have no glyph for it.
    class DieIcon : public juce::Component
    {
    public:
        DieIcon() { setInterceptsMouseClicks (false, false); }

        void paint (juce::Graphics& g) override
        {
            // The die is 62% of the shorter side, centred in the button; for example, a 30 x 24
            // button gives a die 14.88 px square, with corners rounded by 18% of that.
            const auto side = (float) juce::jmin (getWidth(), getHeight()) * 0.62f;
            const auto box = getLocalBounds().toFloat().withSizeKeepingCentre (side, side);
            g.setColour (juce::Colour (colours::randomizeText));
            g.drawRoundedRectangle (box.reduced (0.75f), side * 0.18f, 1.5f);

            const auto pip = side * 0.16f;
            // Pip centres are fractions of the die's side: four corners at 27% and 73%, plus the
            // centre, for a face of five; each pip is 16% of the side across.
            const std::pair<float, float> pips[] = { { 0.27f, 0.27f }, { 0.73f, 0.27f }, { 0.5f, 0.5f }, { 0.27f, 0.73f }, { 0.73f, 0.73f } };

            for (const auto& [px, py] : pips)
                g.fillEllipse (juce::Rectangle<float> (pip, pip).withCentre ({ box.getX() + side * px, box.getY() + side * py }));
        }
    };

    // The gear of the Randomize options, drawn: the font's gear glyph, small, reads as an "8".
    class GearIcon : public juce::Component
    {
    public:
        GearIcon() { setInterceptsMouseClicks (false, false); }

        void paint (juce::Graphics& g) override
        {
            constexpr int teeth = 8;
            const auto centre = getLocalBounds().toFloat().getCentre();
            // The outer radius, at the tops of the teeth, is 34% of the shorter side; the inner
            // radius, at the roots between teeth, is 72% of that.
            const auto outer = (float) juce::jmin (getWidth(), getHeight()) * 0.34f;
            const auto inner = outer * 0.72f;

            // Eight square teeth on a ring, with a hole through the middle.
            juce::Path gear;
            // There are 32 points, four per tooth: points with i % 4 of 0 and 1 lie on the outer
            // radius and 2 and 3 on the inner one, so each tooth top and each gap is a flat arc
            // one step wide. The half-step offset centres the first tooth on angle zero.
            for (int i = 0; i < teeth * 4; ++i)
            {
                const auto angle = juce::MathConstants<float>::twoPi * ((float) i - 0.5f) / (float) (teeth * 4);
                const auto radius = (i % 4 < 2) ? outer : inner;
                const auto point = centre.getPointOnCircumference (radius, angle);
                i == 0 ? gear.startNewSubPath (point) : gear.lineTo (point);
            }
            gear.closeSubPath();
            gear.addEllipse (juce::Rectangle<float> (outer * 0.7f, outer * 0.7f).withCentre (centre));
            // Even-odd filling makes the ellipse inside the ring a hole. Its radius is 0.35 of the
            // outer radius, which stays inside the roots at 0.72.
            gear.setUsingNonZeroWinding (false);

            // The colour comes from the icon itself, which the editor's constructor sets to the
            // options button's text colour.
            g.setColour (findColour (juce::TextButton::textColourOffId));
            g.fillPath (gear);
        }
    };
} // namespace

//==============================================================================
KelvoTorvicAudioProcessorEditor::SwitchAttachment::SwitchAttachment (juce::RangedAudioParameter& parameter, juce::Button& b)
    : button (b)
    , attachment (parameter, [this, &parameter] (float) {
        // While the button follows the parameter, the guard stops buttonClicked from writing the
        // same value back as a new gesture; the synchronous notification still fires
        // onStateChange, which the limiter switch uses for dimming.
        const juce::ScopedValueSetter<bool> inCallback (ignoreCallbacks, true);
        // Any index of 1 or more counts as on; finiteIndex is used here rather than the raw value.
        button.setToggleState (kelvo::finiteIndex (parameter) >= 1, juce::sendNotificationSync);
    })
{
    // The button takes the parameter's current state before the listener is added, so this first
    // update never reaches buttonClicked.
    attachment.sendInitialUpdate();
    button.addListener (this);
}

KelvoTorvicAudioProcessorEditor::SwitchAttachment::~SwitchAttachment()
{
    button.removeListener (this);
}

void KelvoTorvicAudioProcessorEditor::SwitchAttachment::buttonClicked (juce::Button*)
{
    // Only a user's click gets here unguarded; it writes 1 or 0 as one complete begin-set-end
    // gesture, so the host records a single change.
    if (! ignoreCallbacks)
        attachment.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}

//==============================================================================
KelvoTorvicAudioProcessorEditor::KelvoTorvicAudioProcessorEditor (KelvoTorvicAudioProcessor& p,
                                                                  const juce::File& presetDocumentsFolder)
    : AudioProcessorEditor (p)
    , audioProcessor (p)
    , versionLink (versionText, productPage)
    , curvePresetBar ("torvic", presetDocumentsFolder)
    , isStandalone (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
{
    // The canvas holds every control at design coordinates (900 x 820); resized() only changes its
    // transform and never these bounds.
    addAndMakeVisible (canvas);
    canvas.setBounds (0, 0, kelvo::EditorLayout::designWidth, kelvo::EditorLayout::designHeight);

    // The curve: the window shows the one the processor plays and hands it no other, not even for the
    // one audio block that would otherwise play a stand-in while the window opens.
    canvas.addAndMakeVisible (curveEditor);
    // The nodes passed in are ignored; commitCurveFromEditor reads curveEditor.nodes directly.
    curveEditor.onCurveChanged = [this] (const float*, int) { commitCurveFromEditor(); };
    curveEditor.onRightClickWithoutNode = [this] { showCurveContextMenu(); };
    // showProcessorCurve sets showingStoredCurve, so the change notification it sends is not taken
    // as a user edit and sent back to the processor.
    showProcessorCurve();

    // Turned on only after the first curve is shown. From here on, each curve edit may record an
    // undo step, unless reset or randomize turns recording off for their batch.
    recordingCurveEdits = true;

    canvas.addAndMakeVisible (curvePresetBar);
    // The preset's list reaches the processor through the curve editor, cleaned: what plays is what is saved.
    curvePresetBar.onPresetSelected = [this] (const kelvo::CurveNodes& preset) { curveEditor.setNodes (preset); };
    // Lets the preset bar save the curve exactly as the editor holds it.
    curvePresetBar.getCurrentCurve = [this] { return curveEditor.nodes; };

    // Left column and top bar.
    const auto centred = juce::Justification::centred;
    const auto centredRight = juce::Justification::centredRight;

    styleRotary (attackSlider, colours::accent, colours::coolThumb, 70);
    styleRotary (releaseSlider, colours::accent, colours::coolThumb, 70);
    styleRotary (inputMinSlider, colours::accent, colours::coolThumb, 70);
    styleRotary (inputMaxSlider, colours::accent, colours::coolThumb, 70);
    styleLabel (attackLabel, "Attack", centred);
    styleLabel (releaseLabel, "Release", centred);
    styleLabel (inputMinLabel, "Input Min", centred);
    styleLabel (inputMaxLabel, "Input Max", centred);

    for (auto* c : std::initializer_list<juce::Component*> { &attackSlider, &releaseSlider, &inputMinSlider, &inputMaxSlider,
                                                             &attackLabel, &releaseLabel, &inputMinLabel, &inputMaxLabel })
        canvas.addAndMakeVisible (c);

    styleRotary (driveMinSlider, colours::warm, colours::warmThumb, 70);
    styleRotary (driveMaxSlider, colours::warm, colours::warmThumb, 70);
    styleLabel (driveMinLabel, "Min Drive", centred);
    styleLabel (driveMaxLabel, "Max Drive", centred);
    styleLinear (dryWetSlider, colours::warm, colours::warmThumb);
    styleLinear (outputGainSlider, colours::warm, colours::warmThumb);
    styleLabel (dryWetLabel, "Dry/Wet", centredRight);
    styleLabel (outputGainLabel, "Output", centredRight);
    styleLinear (triggerDelaySlider, colours::delayTrack, colours::delayThumb);
    styleLabel (triggerDelayLabel, "Delay", centredRight, colours::delayLabel);

    for (auto* c : std::initializer_list<juce::Component*> { &driveMinSlider, &driveMaxSlider, &driveMinLabel, &driveMaxLabel,
                                                             &dryWetSlider, &dryWetLabel, &outputGainSlider, &outputGainLabel,
                                                             &triggerDelaySlider, &triggerDelayLabel })
        canvas.addAndMakeVisible (c);

    // Items take IDs 1 and 2, in the same order as the choice parameter's values that the
    // attachment maps onto them.
    detectorModeBox.addItem ("Peak", 1);
    detectorModeBox.addItem ("RMS", 2);
    styleComboBox (detectorModeBox);
    canvas.addAndMakeVisible (detectorModeBox);
    styleLabel (detectorModeLabel, "Mode", centred);
    canvas.addAndMakeVisible (detectorModeLabel);
    styleToggle (sidechainToggle);
    canvas.addAndMakeVisible (sidechainToggle);

    addShapeNames (driveModeBox);
    styleComboBox (driveModeBox);
    // Fires for user choices and for attachment updates alike, repainting the whole editor.
    driveModeBox.onChange = [this] { repaint(); };
    canvas.addAndMakeVisible (driveModeBox);

    // Five curve names with IDs 1 to 5; handlePresetMenu ignores any ID above the number of
    // built-in curves.
    curvePresetBox.addItemList ({ "Linear", "S-Curve", "Inverted", "Step", "Flat" }, 1);
    styleComboBox (curvePresetBox);
    // handlePresetMenu resets the selection to nothing after each load, so the box acts as a menu:
    // it keeps showing this text, and the same preset can be picked again.
    curvePresetBox.setTextWhenNothingSelected ("Presets");
    curvePresetBox.onChange = [this] { handlePresetMenu(); };
    canvas.addAndMakeVisible (curvePresetBox);

    styleButton (curveResetButton, colours::resetButton, colours::boxText);
    curveResetButton.onClick = [this] { resetCurve(); };
    canvas.addAndMakeVisible (curveResetButton);

    versionLink.setFont (juce::Font (10.0f), false, juce::Justification::centred);
    versionLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (colours::warm));
    canvas.addAndMakeVisible (versionLink);

    auto& state = audioProcessor.parameters;
    detectorModeAttachment = std::make_unique<ComboBoxAttachment> (state, kelvo::ids::detectorMode, detectorModeBox);
    // The switches use SwitchAttachment, which reads the parameter through finiteIndex and writes
    // whole gestures, rather than a plain button attachment.
    sidechainAttachment = std::make_unique<SwitchAttachment> (*state.getParameter (kelvo::ids::sidechainEnabled), sidechainToggle);
    attackAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::attackMs, attackSlider);
    releaseAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::releaseMs, releaseSlider);
    inputMinAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::inputMinDb, inputMinSlider);
    inputMaxAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::inputMaxDb, inputMaxSlider);
    driveModeAttachment = std::make_unique<ComboBoxAttachment> (state, kelvo::ids::driveMode, driveModeBox);
    driveMinAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::driveMin, driveMinSlider);
    driveMaxAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::driveMax, driveMaxSlider);
    dryWetAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::dryWetPct, dryWetSlider);
    outputGainAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::outputGainDb, outputGainSlider);
    triggerDelayAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::triggerDelaySec, triggerDelaySlider);

    styleButton (resetAllButton, colours::resetButton, colours::boxText);
    resetAllButton.onClick = [this] { resetEverything(); };
    styleButton (randomizeButton, colours::randomizeButton, colours::randomizeText);
    randomizeButton.onClick = [this] { randomize(); };
    styleButton (randomOptionsButton, colours::optionsButton, colours::optionsText);
    randomOptionsButton.onClick = [this] { toggleRandomSettingsPanel(); };
    // Written as UTF-8 bytes; only its first character is tested for a glyph below.
    randomizeButton.setButtonText (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb2"));
    randomOptionsButton.setTitle ("Randomize options");
    // The gear is always drawn as a child icon, never as text. Its colour is set on the icon
    // itself, where GearIcon::paint looks it up through findColour.
    randomOptionsIcon = std::make_unique<GearIcon>();
    randomOptionsIcon->setColour (juce::TextButton::textColourOffId, juce::Colour (colours::optionsText));
    randomOptionsButton.addAndMakeVisible (*randomOptionsIcon);

    // When the 16 pt font has no glyph for the character, the die icon covers the button. The text
    // stays set but is made transparent, so the font's missing-glyph box does not show beneath the
    // die.
    if (! fontCanShow (juce::Font (16.0f), randomizeButton.getButtonText()[0]))
    {
        randomizeIcon = std::make_unique<DieIcon>();
        randomizeButton.addAndMakeVisible (*randomizeIcon);
        randomizeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
    }
    canvas.addAndMakeVisible (resetAllButton);
    canvas.addAndMakeVisible (randomizeButton);
    canvas.addAndMakeVisible (randomOptionsButton);

    // Polling starts here; the destructor stops the timer before anything else.
    startTimer (meterPollMs);

    // Only the standalone app gets a player. A null audioPlayer therefore means plug-in mode
    // everywhere in this file: in the layout, resized, the focus order and the destructor.
    if (isStandalone)
    {
        namespace p = kelvo::palette::player;
        KelvoAudio::AudioPlayerTheme theme;
        theme.background = juce::Colour (p::background);
        theme.border = juce::Colour (p::border);
        theme.waveformBackground = juce::Colour (p::waveformBackground);
        theme.waveformFill = juce::Colour (p::waveformFill);
        theme.waveformFillBottom = juce::Colour (p::waveformFillBottom);
        theme.playhead = juce::Colour (p::playhead);
        theme.playheadGlow = juce::Colour (p::playheadGlow);
        theme.buttonBackground = juce::Colour (p::background);
        theme.accent = juce::Colour (p::accent);
        theme.buttonText = juce::Colour (kelvo::palette::tooltipText);
        theme.dimText = juce::Colour (p::dimText);
        theme.text = juce::Colour (kelvo::palette::tooltipText);
        theme.hintText = juce::Colour (p::dimText);
        theme.errorText = juce::Colour (p::errorText);
        theme.dragHighlight = juce::Colour (p::dragHighlight);
        theme.dragOutline = juce::Colour (p::accent);
        theme.playingHighlight = juce::Colour (p::playingHighlight);

        audioPlayer = std::make_unique<KelvoAudio::AudioPlayer> (theme);
        canvas.addAndMakeVisible (*audioPlayer);
        // The processor reads this source on the audio thread; the destructor hands it nullptr
        // before the player is destroyed.
        audioProcessor.setPlayerSource (&audioPlayer->getSource());
        // The player's output rate starts at the processor's rate; timerCallback checks it again
        // every tick.
        playerSampleRate = audioProcessor.getSampleRate();
        audioPlayer->setOutputRate (playerSampleRate);

        styleButton (standaloneOptionsButton, colours::optionsButton, colours::tabTextOff);
        standaloneOptionsButton.setTooltip ("Audio and MIDI settings, saving and loading the state");
        standaloneOptionsButton.onClick = [this] { showStandaloneOptions(); };
        canvas.addAndMakeVisible (standaloneOptionsButton);
    }

    // Resizing keeps the design's aspect ratio, 900 / 820 or about 1.098, between half and double
    // the design size: 450 x 410 up to 1800 x 1640.
    setResizable (true, true);
    setResizeLimits (kelvo::EditorLayout::minWidth, kelvo::EditorLayout::minHeight, kelvo::EditorLayout::maxWidth,
                     kelvo::EditorLayout::maxHeight);
    getConstrainer()->setFixedAspectRatio ((double) kelvo::EditorLayout::designWidth / (double) kelvo::EditorLayout::designHeight);

    for (auto* tab : { &mainTabButton, &distortionTabButton })
    {
        // A tab never toggles itself; showPage sets both toggle states, so exactly one tab shows
        // as on.
        tab->setClickingTogglesState (false);
        tab->setColour (juce::TextButton::buttonColourId, juce::Colour (colours::tabButton));
        tab->setColour (juce::TextButton::buttonOnColourId, juce::Colour (colours::warm));
        tab->setColour (juce::TextButton::textColourOffId, juce::Colour (colours::tabTextOff));
        tab->setColour (juce::TextButton::textColourOnId, juce::Colour (colours::tabTextOn));
        canvas.addAndMakeVisible (tab);
    }

    mainTabButton.onClick = [this] { showPage (true); };
    distortionTabButton.onClick = [this] { showPage (false); };

    // Distortion page.
    canvas.addAndMakeVisible (distortionShaper);
    addShapeNames (shapeModeBox);
    styleComboBox (shapeModeBox);
    // A new shape redraws the plot and re-dims the unused knobs at once, rather than at the next
    // timer tick.
    shapeModeBox.onChange = [this] {
        distortionShaper.setShape (shapeModeBox.getSelectedItemIndex());
        dimUnusedControls();
    };
    // onStateChange fires for user clicks and for SwitchAttachment's updates, so host automation
    // of the limiter also re-dims its threshold and meter.
    limiterToggle.onStateChange = [this] { dimUnusedControls(); };
    canvas.addAndMakeVisible (shapeModeBox);

    styleRotary (shapeSlider, colours::warm, colours::warmThumb, 60);
    styleRotary (biasSlider, colours::warm, colours::warmThumb, 60);
    styleRotary (bitDepthSlider, colours::warm, colours::warmThumb, 60);
    styleRotary (foldSlider, colours::warm, colours::warmThumb, 60);
    styleLabel (shapeLabel, "Shape", centred);
    styleLabel (biasLabel, "Bias", centred);
    styleLabel (bitDepthLabel, "Bit Depth", centred);
    styleLabel (foldLabel, "Fold", centred);

    for (auto* c : std::initializer_list<juce::Component*> { &shapeSlider, &biasSlider, &bitDepthSlider, &foldSlider,
                                                             &shapeLabel, &biasLabel, &bitDepthLabel, &foldLabel })
        canvas.addAndMakeVisible (c);

    qualityBox.addItemList (kelvo::getQualityNames(), 1);
    styleComboBox (qualityBox);
    styleLabel (qualityLabel, "Quality", juce::Justification::centredLeft);
    canvas.addAndMakeVisible (qualityBox);
    canvas.addAndMakeVisible (qualityLabel);

    // This box and driveModeBox are both bound to the driveMode parameter, so a change in either
    // shows in both.
    shapeModeAttachment = std::make_unique<ComboBoxAttachment> (state, kelvo::ids::driveMode, shapeModeBox);
    shapeAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::distortionShape, shapeSlider);
    biasAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::distortionBias, biasSlider);
    bitDepthAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::bitDepth, bitDepthSlider);
    foldAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::foldAmount, foldSlider);
    qualityAttachment = std::make_unique<ComboBoxAttachment> (state, kelvo::ids::quality, qualityBox);

    // Output section.
    styleLabel (lookaheadLabel, "Lookahead", juce::Justification::centredLeft);
    styleLinear (lookaheadSlider, colours::warm, colours::warmThumb);
    styleLinear (limiterThresholdSlider, colours::warm, colours::warmThumb);
    // Titles set here are kept: the loop further down fills in only sliders whose title is still
    // empty.
    lookaheadSlider.setTitle ("Lookahead");
    limiterThresholdSlider.setTitle ("Limiter Threshold");
    styleLabel (limiterThresholdLabel, "Threshold", juce::Justification::centredLeft);
    styleToggle (limiterToggle);

    outputMeter.setTitle ("Output level");
    gainReductionMeter.setTitle ("Limiter gain reduction");

    for (auto* c : std::initializer_list<juce::Component*> { &lookaheadLabel, &lookaheadSlider, &limiterToggle, &outputMeter,
                                                             &gainReductionMeter, &limiterThresholdLabel, &limiterThresholdSlider })
        canvas.addAndMakeVisible (c);

    lookaheadAttachment = std::make_unique<SliderAttachment> (state, kelvo::ids::lookaheadMs, lookaheadSlider);
    limiterThresholdAttachment =
        std::make_unique<SliderAttachment> (state, kelvo::ids::limiterThresholdDb, limiterThresholdSlider);
    limiterAttachment = std::make_unique<SwitchAttachment> (*state.getParameter (kelvo::ids::limiterEnabled), limiterToggle);
    styleToggle (autoGainToggle);
    canvas.addAndMakeVisible (autoGainToggle);
    autoGainAttachment = std::make_unique<SwitchAttachment> (*state.getParameter (kelvo::ids::autoGain), autoGainToggle);
    canvas.addAndMakeVisible (comparisonBar);

    // Applies to every child. The destructor clears it before the members go, since a
    // look-and-feel must outlive the components that use it.
    setLookAndFeel (&legibleLook);

    // A double-click on a value box opens a window of its own for typing the value, named as the parameter.
    const std::pair<juce::Slider*, const char*> valueBoxes[] = {
        { &attackSlider, kelvo::ids::attackMs }, { &releaseSlider, kelvo::ids::releaseMs },
        { &inputMinSlider, kelvo::ids::inputMinDb }, { &inputMaxSlider, kelvo::ids::inputMaxDb },
        { &driveMinSlider, kelvo::ids::driveMin }, { &driveMaxSlider, kelvo::ids::driveMax },
        { &dryWetSlider, kelvo::ids::dryWetPct }, { &outputGainSlider, kelvo::ids::outputGainDb },
        { &triggerDelaySlider, kelvo::ids::triggerDelaySec }, { &shapeSlider, kelvo::ids::distortionShape },
        { &biasSlider, kelvo::ids::distortionBias }, { &bitDepthSlider, kelvo::ids::bitDepth },
        { &foldSlider, kelvo::ids::foldAmount }, { &lookaheadSlider, kelvo::ids::lookaheadMs },
        { &limiterThresholdSlider, kelvo::ids::limiterThresholdDb },
    };

    for (const auto& [slider, id] : valueBoxes)
    {
        // Falls back to the parameter's name, up to 64 characters, so the value-entry window has a
        // name to show.
        if (slider->getTitle().isEmpty())
            slider->setTitle (state.getParameter (id)->getName (64));
        // Listens to the slider and all its children (the value box label and any text editor it
        // opens); mouseDown uses these events to count double-clicks.
        slider->addMouseListener (this, true);
    }
    // Order matters: tooltips and focus order need every control to exist, and dimming needs the
    // attachments to have set the values already.
    setTooltips();
    setFocusOrder();
    dimUnusedControls();
    setWantsKeyboardFocus (true);
    showPage (true);
    // Bounds are set once, in design coordinates; setSize then triggers resized, which only fits
    // the canvas transform to the window.
    layOutDesign();
    setSize (kelvo::EditorLayout::designWidth, kelvo::EditorLayout::designHeight);
}

KelvoTorvicAudioProcessorEditor::~KelvoTorvicAudioProcessorEditor()
{
    // Stopped first, so no tick runs against an editor that is being torn down.
    stopTimer();
    setLookAndFeel (nullptr);

    if (isStandalone)
    {
        // The size saved is the editor's own, the design area plus any margin around it; it is
        // read back when the native title bar is set up.
        const auto settings = openStandaloneWindowSettings();
        settings->setValue ("width", getWidth());
        settings->setValue ("height", getHeight());
        settings->saveIfNeeded();
    }

    // The audio thread must let go of the player before it is destroyed with the other members.
    if (audioPlayer != nullptr)
        audioProcessor.setPlayerSource (nullptr);
}

//==============================================================================
void KelvoTorvicAudioProcessorEditor::commitCurveFromEditor()
{
    // While showProcessorCurve pushes the stored curve into the editor, the editor's change
    // callback must not send that same curve back as an edit.
    if (showingStoredCurve)
        return;

    // The moves of one drag, or of one burst of arrow keys, make one undo step: the later moves join the
    // step of the first move that changed the curve. Until one has, each move may start it.
    const auto dragging = curveEditor.isInEditGesture();
    const auto gesture = curveEditor.getEditGestureNumber();
    // Say drag 7 makes the first change and records a step: mergedDragGesture becomes 7, later
    // moves of drag 7 join that step and record nothing, and drag 8 starts afresh.
    const auto joinsStep = dragging && gesture == mergedDragGesture;

    // A step is recorded only when recording is on and the move does not join an earlier one.
    // Reset and randomize switch recording off and record one step of their own.
    const auto result = audioProcessor.applyCurveEdit (curveEditor.nodes, recordingCurveEdits && ! joinsStep);

    if (! joinsStep)
        mergedDragGesture = dragging && result.recordedUndoStep ? gesture : -1;

    // Noting the revision after the edit keeps timerCallback from taking this edit for an outside
    // change and reloading the curve.
    shownCurveRevision = audioProcessor.getCurveRevision();
}

void KelvoTorvicAudioProcessorEditor::showProcessorCurve()
{
    // A drag that goes on after this starts a new undo step.
    mergedDragGesture = -1;

    // Restored when the function returns, so later change notifications are treated as user edits
    // again.
    const juce::ScopedValueSetter<bool> showing (showingStoredCurve, true);
    curveEditor.nodes = audioProcessor.getCurveNodes();
    // Listeners see the stored curve; commitCurveFromEditor returns early on it because of the
    // flag set above.
    curveEditor.notifyCurveChanged();
    curveEditor.repaint();
    shownCurveRevision = audioProcessor.getCurveRevision();
}

void KelvoTorvicAudioProcessorEditor::resetCurve()
{
    // The default curve goes through notifyCurveChanged and so through commitCurveFromEditor like
    // any edit, making one undo step. Parameters are untouched.
    curveEditor.nodes = kelvo::defaultCurve();
    curveEditor.notifyCurveChanged();
    curveEditor.repaint();
}

void KelvoTorvicAudioProcessorEditor::resetEverything()
{
    // The state is captured before anything changes; recordEditStep below stores it as one undo
    // step covering parameters and curve together.
    auto before = audioProcessor.captureEditState (true);

    {
        // With recording off, the curve reset below records no step of its own, so it folds into
        // the single step recorded afterwards.
        const juce::ScopedValueSetter<bool> notRecording (recordingCurveEdits, false);

        for (auto* parameter : audioProcessor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getValue() != ranged->getDefaultValue())
                    setParameterAsGesture (*ranged, ranged->getDefaultValue());

        curveEditor.setNodes (kelvo::defaultCurve());
    }

    audioProcessor.recordEditStep (std::move (before));
    repaint();
}

void KelvoTorvicAudioProcessorEditor::handlePresetMenu()
{
    const auto id = curvePresetBox.getSelectedId();

    // ID 0, set just below without notification, and any ID past the built-ins are ignored; ID n
    // loads built-in curve n - 1.
    if (id < 1 || id > kelvo::numBuiltInCurves)
        return;

    curveEditor.loadBuiltInCurve (id - 1);
    curvePresetBox.setSelectedId (0, juce::dontSendNotification);
}

void KelvoTorvicAudioProcessorEditor::undoCurve()
{
    // The stored curve is shown again only when an undo step was actually taken;
    // showProcessorCurve also updates shownCurveRevision.
    if (audioProcessor.undoCurveEdit())
        showProcessorCurve();
}

void KelvoTorvicAudioProcessorEditor::redoCurve()
{
    if (audioProcessor.redoCurveEdit())
        showProcessorCurve();
}

juce::PopupMenu KelvoTorvicAudioProcessorEditor::createCurveContextMenu() const
{
    juce::PopupMenu menu;
    // Each item is disabled when the processor has nothing to undo or redo.
    menu.addItem (undoItem, "Undo", audioProcessor.canUndoCurveEdit());
    menu.addItem (redoItem, "Redo", audioProcessor.canRedoCurveEdit());
    return menu;
}

void KelvoTorvicAudioProcessorEditor::handleCurveContextMenuResult (int itemId)
{
    if (itemId == undoItem)
        undoCurve();
    else if (itemId == redoItem)
        redoCurve();
}

void KelvoTorvicAudioProcessorEditor::showCurveContextMenu()
{
    // The menu returns after a delay, by which time the editor may have closed; the SafePointer
    // lets the callback detect that.
    juce::Component::SafePointer<KelvoTorvicAudioProcessorEditor> safeThis (this);
    createCurveContextMenu().showMenuAsync (juce::PopupMenu::Options().withParentComponent (this),
                                            [safeThis] (int result) {
                                                if (safeThis != nullptr)
                                                    safeThis->handleCurveContextMenuResult (result);
                                            });
}

bool KelvoTorvicAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Only Command (Ctrl) shortcuts without Alt are handled. Cmd+Z undoes, Cmd+Shift+Z and Cmd+Y
    // redo, and everything else returns false so the key passes on.
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    // Lower-casing lets a key reported as 'Z' while Shift is down still match 'z'.
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (code == 'z')
    {
        if (mods.isShiftDown())
            redoCurve();
        else
            undoCurve();

        return true;
    }

    if (code == 'y' && ! mods.isShiftDown())
    {
        redoCurve();
        return true;
    }

    return false;
}

//==============================================================================
void KelvoTorvicAudioProcessorEditor::parentHierarchyChanged()
{
    AudioProcessorEditor::parentHierarchyChanged();

    // Changing the title bar re-creates the window: not while the window is still putting the editor in place.
    if (isStandalone)
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<KelvoTorvicAudioProcessorEditor> (this)] {
            if (safeThis != nullptr)
                safeThis->useNativeTitleBar();
        });
}

void KelvoTorvicAudioProcessorEditor::useNativeTitleBar()
{
    // The standalone app's window draws a title bar of its own inside the one a window manager adds.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>(); window != nullptr && ! window->isUsingNativeTitleBar())
    {
        // The window keeps its outer size and so grows the editor; the editor takes its size back and the
        // window follows it.
        const auto size = kelvo::EditorLayout::designAreaIn (getWidth(), getHeight());
        window->setUsingNativeTitleBar (true);
        setSize (size.getWidth(), size.getHeight());

        // The first fit may use the size saved when the app last closed.
        fitStandaloneWindowToScreen (true);

        // The window manager tells the size of its frame only once the window is on the screen: fit again then.
        for (const auto delayMs : { 300, 1500 })
            juce::Timer::callAfterDelay (delayMs, [safeThis = juce::Component::SafePointer<KelvoTorvicAudioProcessorEditor> (this)] {
                if (safeThis != nullptr)
                    safeThis->fitStandaloneWindowToScreen (false);
            });
    }
}

void KelvoTorvicAudioProcessorEditor::fitStandaloneWindowToScreen (bool useSavedSize)
{
    // The whole window, its frame and title bar included, goes inside the work area of the screen it is on
    // (a laptop's 1366 x 768, less its panels): smaller if it must, as the design allows, and moved into it.
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;

    // With no peer the window is not on screen yet, so there is nothing to fit.
    if (peer == nullptr)
        return;

    auto wanted = getLocalBounds();

    // The saved size replaces the current one only when a width was stored; a missing height falls
    // back to the current height.
    if (useSavedSize)
        if (const auto settings = openStandaloneWindowSettings(); settings->containsKey ("width"))
            wanted = { settings->getIntValue ("width", getWidth()), settings->getIntValue ("height", getHeight()) };

    // Until the window manager tells its frame, a title bar of a usual height is assumed.
    const auto frame = [peer] {
        if (const auto known = peer->getFrameSizeIfPresent())
            return *known;
        // BorderSize takes top, left, bottom, right: a 32 px title bar on top and nothing on the
        // other sides.
        return juce::BorderSize<int> { 32, 0, 0, 0 };
    }();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds());

    if (display == nullptr)
        return;

    const auto work = display->userArea;
    // Counts all that surrounds the editor: any part of the window outside it, plus the frame. For
    // a window the editor's size with a 32 px frame on top, around is (0, 32).
    const juce::Point<int> around { window->getWidth() - getWidth() + frame.getLeftAndRight(),
                                    window->getHeight() - getHeight() + frame.getTopAndBottom() };
    // The size keeps the design's aspect ratio and minimum, and leaves room for the around offset
    // inside the work area.
    const auto size = kelvo::EditorLayout::sizeToFit (wanted, around, work);

    if (size.getWidth() != getWidth() || size.getHeight() != getHeight())
        setSize (size.getWidth(), size.getHeight());

    // The whole rectangle on screen: the window's bounds grown by the frame.
    const auto outer = frame.addedTo (window->getBounds());
    // The left edge is clamped between the work area's left and the last position that keeps the
    // right edge inside. For example, with a work area from x 0 to 1366 and an outer width of 900
    // at x 800, the bound is 466, so x becomes 466. When the window is wider than the work area,
    // std::max pins it to the left.
    const auto x = juce::jlimit (work.getX(), std::max (work.getX(), work.getRight() - outer.getWidth()), outer.getX());
    const auto y = juce::jlimit (work.getY(), std::max (work.getY(), work.getBottom() - outer.getHeight()), outer.getY());

    if (x != outer.getX() || y != outer.getY())
        window->setTopLeftPosition (x + frame.getLeft(), y + frame.getTop());
}

void KelvoTorvicAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // A double-click on a value box (its label, or the text box the first click opened over it). Counted here
    // rather than by JUCE: where a host leaves the text box open after the first click (Qtractor), the second
    // lands on that other component, and JUCE counts clicks on one component only.
    auto* box = e.eventComponent;
    auto* slider = box != nullptr ? box->findParentComponentOfClass<juce::Slider>() : nullptr;
    // Counts only sliders placed directly on the canvas, not those inside the preset bar or the
    // player, and only clicks on their Label or TextEditor, not on the knob.
    const auto onValueBox = slider != nullptr && slider->getParentComponent() == &canvas
                            && (dynamic_cast<juce::Label*> (box) != nullptr || dynamic_cast<juce::TextEditor*> (box) != nullptr);

    if (! onValueBox)
    {
        // Any other click breaks a pending pair.
        lastValueBoxClick = {};
        return;
    }

    const auto where = e.getScreenPosition().toFloat();
    // The second click must hit the same slider, within the system's double-click timeout, no
    // earlier than the first, and within 8 screen pixels. With a 400 ms timeout, clicks at 100 ms
    // and 350 ms, 3 px apart on one box, make a pair.
    const auto isSecond = lastValueBoxClick.slider.getComponent() == slider
                          && e.eventTime - lastValueBoxClick.time <= juce::RelativeTime::milliseconds (juce::MouseEvent::getDoubleClickTimeout())
                          && e.eventTime >= lastValueBoxClick.time && where.getDistanceFrom (lastValueBoxClick.where) <= 8.0f;

    if (! isSecond)
    {
        lastValueBoxClick = { slider, e.eventTime, where };
        return;
    }

    // Cleared so a third click starts a new pair instead of making a second double-click.
    lastValueBoxClick = {};

    // After this click has been delivered: opening the window closes the text box that may be receiving it.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<KelvoTorvicAudioProcessorEditor> (this),
                                      target = juce::Component::SafePointer<juce::Slider> (slider)] {
        if (safeThis != nullptr && target != nullptr)
            safeThis->openValueEntry (*target);
    });
}

void KelvoTorvicAudioProcessorEditor::openValueEntry (juce::Slider& slider)
{
    // The value box's own text editor, opened by the first click, gives way to the window.
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->hideEditor (true);

    // The title, filled from the parameter's name in the constructor where it was empty, names the
    // window; the component name is only a fallback.
    const auto name = slider.getTitle().isNotEmpty() ? slider.getTitle() : slider.getName();
    const juce::Component::SafePointer<juce::Slider> target (&slider);

    valueEntry = std::make_unique<kelvo::ValueEntry> (
        name, slider.getTextFromValue (slider.getValue()),
        [target] (const juce::String& text) {
            // Blank text changes nothing. Other text is parsed by the slider's own
            // getValueFromText and set with synchronous notification, so it reaches the parameter
            // through the attachment at once.
            if (target != nullptr && text.trim().isNotEmpty())
                target->setValue (target->getValueFromText (text), juce::sendNotificationSync);
        },
        [safeThis = juce::Component::SafePointer<KelvoTorvicAudioProcessorEditor> (this)] {
            // Closed from inside the window's own callbacks: deleted once they have returned.
            juce::MessageManager::callAsync ([safeThis] {
                if (safeThis != nullptr)
                    safeThis->valueEntry.reset();
            });
        });
    // valueEntry owns the window; opening another replaces it and destroys the old one.
    valueEntry->show (slider.getScreenBounds());
}

void KelvoTorvicAudioProcessorEditor::showStandaloneOptions()
{
    // The app keeps its menu behind its own "Options" button, still there but out of sight with the system's
    // title bar: pressing that one shows the app's own menu.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button != &standaloneOptionsButton
                                                                         && button->getButtonText() == "Options")
            {
                button->triggerClick();
                return;
            }
}

std::vector<juce::Component*> KelvoTorvicAudioProcessorEditor::getFocusOrder() const
{
    // The const_cast only lets a const method hand out non-const pointers. audioPlayer.get() is
    // null outside the standalone app, and setFocusOrder skips it.
    auto& e = const_cast<KelvoTorvicAudioProcessorEditor&> (*this);
    return { &e.standaloneOptionsButton, &e.versionLink, &e.triggerDelaySlider, &e.dryWetSlider, &e.outputGainSlider,
             &e.curvePresetBox, &e.curveResetButton, &e.detectorModeBox, &e.sidechainToggle, &e.attackSlider,
             &e.releaseSlider, &e.inputMinSlider, &e.inputMaxSlider, &e.driveModeBox, &e.driveMinSlider,
             &e.driveMaxSlider, &e.resetAllButton, &e.randomizeButton, &e.randomOptionsButton, &e.lookaheadSlider,
             &e.limiterToggle, &e.limiterThresholdSlider, &e.mainTabButton, &e.distortionTabButton, &e.curveEditor,
             &e.curvePresetBar, &e.shapeModeBox, &e.shapeSlider, &e.biasSlider, &e.bitDepthSlider, &e.foldSlider,
             &e.qualityBox, e.audioPlayer.get() };
}

void KelvoTorvicAudioProcessorEditor::setFocusOrder()
{
    // Sliders take no keyboard focus by default; with it their arrow keys step the value.
    int order = 1;

    for (auto* c : getFocusOrder())
    {
        if (c == nullptr)
            continue;

        if (dynamic_cast<juce::Slider*> (c) != nullptr)
            c->setWantsKeyboardFocus (true);

        // Controls inside the preset bar and the player follow it in their own reading order.
        c->setExplicitFocusOrder (order++);
    }

    // Added hidden; it shows only when something makes it visible.
    canvas.addChildComponent (focusOutline);
}

void KelvoTorvicAudioProcessorEditor::setTooltips()
{
    // SettableTooltipClient is the shared base that lets sliders, boxes and buttons sit in one
    // table.
    const std::pair<juce::SettableTooltipClient*, const char*> tips[] = {
        { &detectorModeBox, "How the level is measured: Peak follows every peak, RMS the average power" },
        { &sidechainToggle, "Measure the level of the side-chain input instead of the audio being distorted" },
        { &attackSlider, "How fast the measured level rises" },
        { &releaseSlider, "How fast the measured level falls" },
        { &inputMinSlider, "The level at the left end of the transfer curve; anything quieter gets the curve's start" },
        { &inputMaxSlider, "The level at the right end of the transfer curve; anything louder gets the curve's end" },
        { &driveModeBox, "The waveshaper the drive feeds" },
        { &driveMinSlider, "The drive at the bottom of the transfer curve" },
        { &driveMaxSlider, "The drive at the top of the transfer curve" },
        { &dryWetSlider, "How much of the distorted signal is heard against the dry one" },
        { &outputGainSlider, "Level after the distortion" },
        { &triggerDelaySlider, "Delays the measured level, so the drive follows the audio later" },
        { &curvePresetBox, "Load a built-in transfer curve" },
        { &curveResetButton, "Reset the transfer curve only; the parameters stay" },
        { &versionLink, "Open the product's web page" },
        { &resetAllButton, "Reset every parameter and the transfer curve" },
        { &randomizeButton, "Randomize the groups chosen in the options (the gear)" },
        { &randomOptionsButton, "Choose what Randomize changes" },
        { &mainTabButton, "The transfer curve and its preset slots" },
        { &distortionTabButton, "The waveshaper's plot and settings" },
        { &shapeModeBox, "The waveshaper the drive feeds" },
        { &shapeSlider, "Square Wave: from square to sine. Exponential: how steep the curve is" },
        { &biasSlider, "Asymmetric: shifts the input before the drive, for even harmonics" },
        { &bitDepthSlider, "Bit Crush: how many bits remain" },
        { &foldSlider, "Sine Folder: how many times the wave folds" },
        { &qualityBox, "Standard samples each shape at twice the sample rate. High averages the shape between samples, "
                       "which keeps most of the aliasing of a hard drive out of the audio; it costs more processing "
                       "power, no latency" },
        { &lookaheadSlider, "Delays the audio so the level is measured before it arrives; hosts compensate the latency" },
        { &limiterToggle, "A soft limiter after the output gain; it keeps peaks below 0 dB" },
        { &autoGainToggle, "Divides out the level the shape adds at the drive, so a setting is heard at about the "
                           "level it came in (held for a signal near -18 dBFS; louder or quieter ones still change)" },
        { &limiterThresholdSlider, "Where the limiter starts: peaks above it are bent softly into the room left below 0 dB (while the Limiter is on)" },
    };

    for (const auto& [control, tip] : tips)
        control->setTooltip (tip);
}

void KelvoTorvicAudioProcessorEditor::dimUnusedControls()
{
    // Dimmed controls stay enabled and clickable; only their alpha drops, to dimmedAlpha.
    auto dim = [] (juce::Component& c, bool inUse) { c.setAlpha (inUse ? 1.0f : dimmedAlpha); };
    const auto limiterOn = limiterToggle.getToggleState();
    dim (limiterThresholdSlider, limiterOn);
    dim (limiterThresholdLabel, limiterOn);
    dim (gainReductionMeter, limiterOn);

    // For a shape index, says which of the four knobs that shape reads; each knob and its label
    // are dimmed together.
    const auto used = kelvo::shapeSettingsInUse (shapeModeBox.getSelectedItemIndex());
    dim (shapeSlider, used.shape);
    dim (shapeLabel, used.shape);
    dim (biasSlider, used.bias);
    dim (biasLabel, used.bias);
    dim (bitDepthSlider, used.bitDepth);
    dim (bitDepthLabel, used.bitDepth);
    dim (foldSlider, used.fold);
    dim (foldLabel, used.fold);
}

//==============================================================================
void KelvoTorvicAudioProcessorEditor::showPage (bool mainPage)
{
    showingMainPage = mainPage;

    // The curve editor and preset bar show on the main page; the twelve components of the
    // distortion page show only on the other one.
    curveEditor.setVisible (mainPage);
    curvePresetBar.setVisible (mainPage);

    for (auto* c : std::initializer_list<juce::Component*> { &distortionShaper, &shapeModeBox, &shapeSlider, &biasSlider,
                                                             &bitDepthSlider, &foldSlider, &shapeLabel, &biasLabel,
                                                             &bitDepthLabel, &foldLabel, &qualityBox, &qualityLabel })
        c->setVisible (! mainPage);

    mainTabButton.setToggleState (mainPage, juce::dontSendNotification);
    distortionTabButton.setToggleState (! mainPage, juce::dontSendNotification);
    repaint();
}

void KelvoTorvicAudioProcessorEditor::timerCallback()
{
    // Reads the parameter's atomic value in its real units, not normalised.
    auto raw = [this] (const char* id) { return audioProcessor.parameters.getRawParameterValue (id)->load(); };
    // Written so that a value that is not a number reads as the low end.
    auto meter = [] (const std::atomic<float>& value, float lo, float hi) {
        const auto v = value.load (std::memory_order_relaxed);
        // Beyond the comment above: with lo 0 and hi 1, 1.4 gives 1 and -0.2 gives 0.
        return v > lo ? (v < hi ? v : hi) : lo;
    };

    // A curve changed behind the window's back (a restored state) is shown as it is stored.
    if (audioProcessor.getCurveRevision() != shownCurveRevision && ! curveEditor.isDragging())
        showProcessorCurve();

    // The standalone app's device may change its rate while the window is open.
    if (audioPlayer != nullptr && audioProcessor.getSampleRate() != playerSampleRate)
    {
        playerSampleRate = audioProcessor.getSampleRate();
        audioPlayer->setOutputRate (playerSampleRate);
    }

    // Re-run each tick so that host automation of the shape or the limiter also changes the
    // dimming.
    dimUnusedControls();

    // The largest peak and reduction since the last tick; taking them lets the audio thread start afresh.
    const auto peak = audioProcessor.meterOutputPeak.exchange (0.0f, std::memory_order_relaxed);
    // A silent tick shows -100 dB rather than converting a zero gain; the second argument is the
    // tick's length in seconds.
    outputMeter.push (peak > 0.0f ? juce::Decibels::gainToDecibels (peak) : -100.0f, (float) meterPollMs * 0.001f);
    gainReductionMeter.push (audioProcessor.meterGainReductionDb.exchange (0.0f, std::memory_order_relaxed), (float) meterPollMs * 0.001f);

    curveEditor.setLivePosition (meter (audioProcessor.meterLevel, 0.0f, 1.0f), meter (audioProcessor.meterCurve, 0.0f, 1.0f));

    const auto inputMin = raw (kelvo::ids::inputMinDb);
    // The input range is kept at least 0.01 dB wide and the drive range at least 1 wide, so the
    // curve's axes never collapse. For example, a minimum of -20 and a maximum of -30 give -20 to
    // -19.99.
    curveEditor.setInputRange (inputMin, std::max (raw (kelvo::ids::inputMaxDb), inputMin + 0.01f));

    const auto driveLow = raw (kelvo::ids::driveMin);
    curveEditor.setVerticalRange (driveLow, std::max (raw (kelvo::ids::driveMax), driveLow + 1.0f));

    // Everything below feeds only the distortion page, so it is skipped while the main page shows.
    if (showingMainPage)
        return;

    distortionShaper.setLevels (meter (audioProcessor.meterIn, -1.0f, 1.0f), meter (audioProcessor.meterOut, -1.0f, 1.0f));

    // Choices and whole numbers as the audio reads them: JUCE keeps a careless host's value that is not a
    // number as one outside the range.
    auto index = [this] (const char* id) { return kelvo::finiteIndex (*audioProcessor.parameters.getParameter (id)); };
    const auto mode = index (kelvo::ids::driveMode);
    distortionShaper.setShape (mode);
    // Never below 1, whatever the maximum drive parameter holds.
    distortionShaper.setReferenceDrive (std::max (raw (kelvo::ids::driveMax), 1.0f));
    distortionShaper.setShapeParameters (meter (audioProcessor.meterDrive, 1.0f, 1000.0f),
                                         raw (kelvo::ids::distortionShape), raw (kelvo::ids::distortionBias),
                                         index (kelvo::ids::bitDepth), index (kelvo::ids::foldAmount));

    // The curve table is handed over only when the shape uses it.
    if (mode == kelvo::customCurveShape)
        distortionShaper.setCustomCurve (audioProcessor.getActiveCurveTable(), kelvo::curveTableSize);
}

//==============================================================================
void KelvoTorvicAudioProcessorEditor::randomize()
{
    // Seeded from the system on each click; the overload taking a generator gives a repeatable
    // draw from a fixed seed.
    juce::Random random;
    random.setSeedRandomly();
    randomize (random);
}

void KelvoTorvicAudioProcessorEditor::randomize (juce::Random& random)
{
    struct Group
    {
        bool enabled;
        const char* id;
        float value = 0.0f; // normalised
    };

    // The positions matter: 2 and 3 are input min and max, 5 and 6 are drive min and max, and
    // order() and the input check below index them directly.
    Group groups[] = {
        { randomizeAttack, kelvo::ids::attackMs },     { randomizeRelease, kelvo::ids::releaseMs },
        { randomizeInputMin, kelvo::ids::inputMinDb }, { randomizeInputMax, kelvo::ids::inputMaxDb },
        { randomizeDriveMode, kelvo::ids::driveMode }, { randomizeDriveMin, kelvo::ids::driveMin },
        { randomizeDriveMax, kelvo::ids::driveMax },
    };

    auto& state = audioProcessor.parameters;

    // A group whose parameter does not exist is switched off, so no enabled group ever looks up a
    // missing parameter below.
    for (auto& group : groups)
        if (group.enabled && state.getParameter (group.id) != nullptr)
            group.value = random.nextFloat();
        else
            group.enabled = false;

    // A range is never drawn crossed: both ends drawn are put in order, one end drawn alone stays on its side
    // of the other. Each pair shares one range, so normalised values compare like the values themselves.
    auto order = [&state] (Group& low, Group& high) {
        // If both ends are drawn, say 0.8 and 0.3, they swap to 0.3 and 0.8. If only the low end
        // is drawn, 0.5 against a high of 0.6 gives 0.3. If only the high end is drawn, 0.5 above
        // a low of 0.4 gives 0.4 + 0.5 * 0.6 = 0.7.
        if (low.enabled && high.enabled)
        {
            if (low.value > high.value)
                std::swap (low.value, high.value);
        }
        else if (low.enabled)
        {
            low.value *= state.getParameter (high.id)->getValue();
        }
        else if (high.enabled)
        {
            const auto floor = state.getParameter (low.id)->getValue();
            high.value = floor + high.value * (1.0f - floor);
        }
    };
    order (groups[2], groups[3]);
    order (groups[5], groups[6]);

    // The input window must stay open: where both ends round to one value, the drawn end moves one step apart.
    if (auto* inputRange = dynamic_cast<juce::RangedAudioParameter*> (state.getParameter (kelvo::ids::inputMinDb));
        inputRange != nullptr && (groups[2].enabled || groups[3].enabled))
    {
        // The check runs in real units after snapping to the legal step, because two different
        // normalised values can snap to the same value. The minimum's range serves both ends,
        // since they share one range.
        const auto& range = inputRange->getNormalisableRange();
        const auto low = range.snapToLegalValue (range.convertFrom0to1 (groups[2].enabled ? groups[2].value : inputRange->getValue()));
        const auto high = range.snapToLegalValue (range.convertFrom0to1 (groups[3].enabled ? groups[3].value : state.getParameter (kelvo::ids::inputMaxDb)->getValue()));

        if (low >= high)
        {
            // Prefers to raise the maximum by one step when it was drawn and has room; otherwise
            // it lowers the minimum, if that was drawn. With a step of 1 and both ends at -30, the
            // maximum becomes -29. A maximum drawn alone at the top of the range stays as drawn.
            if (groups[3].enabled && high + range.interval <= range.end)
                groups[3].value = range.convertTo0to1 (low + range.interval);
            else if (groups[2].enabled)
                groups[2].value = range.convertTo0to1 (high - range.interval);
        }
    }

    // Parameters and curve change in one click and go back with one undo step.
    auto before = audioProcessor.captureEditState (true);

    {
        const juce::ScopedValueSetter<bool> notRecording (recordingCurveEdits, false);

        for (const auto& group : groups)
        {
            if (! group.enabled)
                continue;

            // Each parameter gets its own begin-set-end gesture toward the host.
            setParameterAsGesture (*state.getParameter (group.id), group.value);

            // StringRef compares the text, not the pointers.
            if (juce::StringRef (group.id) == juce::StringRef (kelvo::ids::driveMode))
                repaint();
        }

        if (randomizeCurve)
            curveEditor.setNodes (randomCurve (random));
    }

    audioProcessor.recordEditStep (std::move (before));
}

void KelvoTorvicAudioProcessorEditor::setParameterAsGesture (juce::AudioProcessorParameter& parameter, float value)
{
    // Bracketing the set in begin and end lets a host record it as one touch of the parameter.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}

kelvo::CurveNodes KelvoTorvicAudioProcessorEditor::randomCurve (juce::Random& random)
{
    auto r = [&random] { return random.nextFloat(); };
    kelvo::CurveNodes nodes;

    // Each field is one fresh draw, in the order the fields are written.
    kelvo::TransferCurveNode first;
    first.x = 0.0f;
    // The first node sits at x 0 with y in [0, 0.3); its outgoing handle lies 0.2 to 0.35 to the
    // right, with a y within 0.15 of the node's.
    first.y = 0.3f * r();
    first.inX = 0.0f;
    first.inY = 0.0f;
    first.outX = 0.2f + 0.15f * r();
    first.outY = first.y + 0.3f * (r() - 0.5f);
    nodes.push_back (first);

    // nextInt (2) gives 0 or 1, so there are one or two middle nodes.
    const auto middleCount = 1 + random.nextInt (2);

    for (int i = 0; i < middleCount; ++i)
    {
        kelvo::TransferCurveNode node;
        // The first middle node takes x in 0.25 to 0.45 and the second 0.55 to 0.75, so they never
        // cross. Their y lies in 0.1 to 0.9, their handles 0.1 to 0.2 to each side, and each
        // handle's y within 0.2 of the node's.
        node.x = 0.25f + 0.3f * (float) i + 0.2f * r();
        node.y = 0.1f + 0.8f * r();
        node.inX = node.x - 0.1f - 0.1f * r();
        node.inY = node.y + 0.4f * (r() - 0.5f);
        node.outX = node.x + 0.1f + 0.1f * r();
        node.outY = node.y + 0.4f * (r() - 0.5f);
        nodes.push_back (node);
    }

    kelvo::TransferCurveNode last;
    last.x = 1.0f;
    // The last node sits at x 1 with y in 0.7 to 1.0; its incoming handle x lies in 0.75 to 0.85,
    // and its outgoing handle is fixed at (1, 1).
    last.y = 0.7f + 0.3f * r();
    last.inX = 0.85f - 0.1f * r();
    last.inY = last.y + 0.3f * (r() - 0.5f);
    last.outX = 1.0f;
    last.outY = 1.0f;
    nodes.push_back (last);

    return nodes;
}

void KelvoTorvicAudioProcessorEditor::toggleRandomSettingsPanel()
{
    // Built on first use and then kept; its checkboxes write straight into the editor's randomize
    // flags.
    if (randomSettingsPanel == nullptr)
        randomSettingsPanel = std::make_unique<RandomSettingsPanel> (*this);

    // A click while the panel shows on the canvas hides it; the same button toggles it.
    if (randomSettingsPanel->isVisible() && randomSettingsPanel->getParentComponent() == &canvas)
    {
        randomSettingsPanel->setVisible (false);
        return;
    }

    const auto button = randomOptionsButton.getBounds();
    // The panel sits above the options button with their right edges aligned, 5 px clear of it,
    // and never closer than 5 px to the canvas's top or left edge.
    randomSettingsPanel->setTopLeftPosition (std::max (5, button.getRight() - RandomSettingsPanel::panelWidth),
                                             std::max (5, button.getY() - RandomSettingsPanel::panelHeight - 5));
    randomSettingsPanel->setVisible (true);
    // Parented to the canvas, so it scales with the design; toFront (true) also gives it focus.
    canvas.addChildComponent (*randomSettingsPanel);
    randomSettingsPanel->toFront (true);
}

//==============================================================================
kelvo::EditorLayout KelvoTorvicAudioProcessorEditor::getLayout() const
{
    // The layout depends only on whether a player exists, which is fixed from the constructor on.
    return kelvo::EditorLayout::compute (audioPlayer != nullptr);
}

void KelvoTorvicAudioProcessorEditor::resized()
{
    // One transform scales painting, text and mouse positions alike; text and lines stay vector-drawn.
    const auto area = kelvo::EditorLayout::designAreaIn (getWidth(), getHeight());
    const auto s = getDesignScale();
    // Scaling then translating maps a design point (x, y) to (x * s + area.x, y * s + area.y).
    canvas.setTransform (juce::AffineTransform::scale (s).translated ((float) area.getX(), (float) area.getY()));
    // The font is set again on each resize, since legible is given the component it is drawn in.
    versionLink.setFont (kelvo::legible (juce::Font (10.0f), versionLink), false, juce::Justification::centred);

    if (audioPlayer != nullptr)
    {
        // JUCE draws its resize corner unscaled, 18 px square, over the window's corner: at small sizes it
        // would cover the player's time read-out.
        constexpr float cornerSize = 18.0f;
        // The corner is mapped into canvas coordinates; at scale 0.5, the 18 px corner covers 36
        // design pixels.
        const auto corner = canvas.getLocalArea (this, juce::Rectangle<float> ((float) getWidth() - cornerSize, (float) getHeight() - cornerSize, cornerSize, cornerSize));
        const auto strip = audioPlayer->getBounds().toFloat();
        // The room given is how far the strip reaches past the corner's left edge, rounded up, or
        // 0 when the two do not meet.
        audioPlayer->setCornerRoom (corner.intersects (strip) ? (int) std::ceil (strip.getRight() - corner.getX()) : 0);
    }
}

void KelvoTorvicAudioProcessorEditor::layOutDesign()
{
    // Called once, from the constructor; resized never moves a control, it only rescales the
    // canvas.
    const auto l = getLayout();

    curveResetButton.setBounds (l.curveResetButton);
    curvePresetBox.setBounds (l.curvePresetBox);
    versionLink.setBounds (l.versionLink);
    outputGainLabel.setBounds (l.outputGainLabel);
    outputGainSlider.setBounds (l.outputGainSlider);
    dryWetLabel.setBounds (l.dryWetLabel);
    dryWetSlider.setBounds (l.dryWetSlider);
    triggerDelayLabel.setBounds (l.triggerDelayLabel);
    triggerDelaySlider.setBounds (l.triggerDelaySlider);
    mainTabButton.setBounds (l.mainTabButton);
    distortionTabButton.setBounds (l.distortionTabButton);

    if (audioPlayer != nullptr)
        audioPlayer->setBounds (l.audioPlayer);

    curvePresetBar.setBounds (l.curvePresetBar);
    curveEditor.setBounds (l.curveEditor);
    distortionShaper.setBounds (l.distortionShaper);
    shapeModeBox.setBounds (l.shapeModeBox);

    juce::Label* shapeLabels[] = { &shapeLabel, &biasLabel, &bitDepthLabel, &foldLabel };
    juce::Slider* shapeKnobs[] = { &shapeSlider, &biasSlider, &bitDepthSlider, &foldSlider };

    for (size_t k = 0; k < 4; ++k)
    {
        shapeLabels[k]->setBounds (l.shapeLabels[k]);
        shapeKnobs[k]->setBounds (l.shapeKnobs[k]);
    }

    qualityLabel.setBounds (l.qualityLabel);
    qualityBox.setBounds (l.qualityBox);

    // Kept for paintDesign, which draws the headings at these heights.
    envelopeHeadingY = l.envelopeHeadingY;
    inputRangeHeadingY = l.inputRangeHeadingY;
    driveHeadingY = l.driveHeadingY;
    outputHeadingY = l.outputHeadingY;

    detectorModeLabel.setBounds (l.detectorModeLabel);
    detectorModeBox.setBounds (l.detectorModeBox);
    sidechainToggle.setBounds (l.sidechainToggle);
    attackLabel.setBounds (l.attackLabel);
    releaseLabel.setBounds (l.releaseLabel);
    attackSlider.setBounds (l.attackSlider);
    releaseSlider.setBounds (l.releaseSlider);
    inputMinLabel.setBounds (l.inputMinLabel);
    inputMaxLabel.setBounds (l.inputMaxLabel);
    inputMinSlider.setBounds (l.inputMinSlider);
    inputMaxSlider.setBounds (l.inputMaxSlider);
    driveModeBox.setBounds (l.driveModeBox);
    driveMinLabel.setBounds (l.driveMinLabel);
    driveMaxLabel.setBounds (l.driveMaxLabel);
    driveMinSlider.setBounds (l.driveMinSlider);
    driveMaxSlider.setBounds (l.driveMaxSlider);
    resetAllButton.setBounds (l.resetAllButton);
    randomizeButton.setBounds (l.randomizeButton);

    // The die icon exists only when the font lacks the glyph; both icons fill their buttons.
    if (randomizeIcon != nullptr)
        randomizeIcon->setBounds (randomizeButton.getLocalBounds());
    randomOptionsButton.setBounds (l.randomOptionsButton);
    randomOptionsIcon->setBounds (randomOptionsButton.getLocalBounds());

    standaloneOptionsButton.setBounds (l.standaloneOptionsButton);
    lookaheadLabel.setBounds (l.lookaheadLabel);
    lookaheadSlider.setBounds (l.lookaheadSlider);
    limiterToggle.setBounds (l.limiterToggle);
    autoGainToggle.setBounds (l.autoGainToggle);
    comparisonBar.setBounds (l.comparisonBar);
    limiterThresholdLabel.setBounds (l.limiterThresholdLabel);
    outputMeter.setBounds (l.outputMeter);
    gainReductionMeter.setBounds (l.gainReductionMeter);
    limiterThresholdSlider.setBounds (l.limiterThresholdSlider);
}

void KelvoTorvicAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Only what a host's frame adds around the design shows here; the canvas paints all of its own area.
    g.excludeClipRegion (kelvo::EditorLayout::designAreaIn (getWidth(), getHeight()));
    g.fillAll (juce::Colour (colours::backgroundBottom));
}

void KelvoTorvicAudioProcessorEditor::paintDesign (juce::Graphics& g)
{
    constexpr auto W = kelvo::EditorLayout::designWidth, H = kelvo::EditorLayout::designHeight;

    // A vertical gradient across the full design height, from the top colour to the bottom one.
    g.setGradientFill (juce::ColourGradient (juce::Colour (colours::backgroundTop), 0.0f, 0.0f,
                                             juce::Colour (colours::backgroundBottom), 0.0f, (float) H, false));
    g.fillAll();

    g.setColour (juce::Colour (colours::panel));
    // The top bar is 55 design pixels high.
    g.fillRect (0, 0, W, 55);

    g.setColour (juce::Colour (colours::warm));
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText ("Torvic", 15, 16, 140, 24, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (colours::panel));
    // The left panel is 240 wide below the top bar; the headings' rules end at x 225, inside it.
    g.fillRect (0, 55, 240, H - 55);

    paintHeading (g, canvas, "ENVELOPE", envelopeHeadingY);
    paintHeading (g, canvas, "INPUT RANGE", inputRangeHeadingY);
    paintHeading (g, canvas, "DRIVE", driveHeadingY);
    paintHeading (g, canvas, "OUTPUT", outputHeadingY);
}

//==============================================================================
KelvoTorvicAudioProcessorEditor::RandomSettingsPanel::RandomSettingsPanel (KelvoTorvicAudioProcessorEditor& owner)
    : editor (owner)
{
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (colours::closeButton));
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (colours::closeText));
    // Closing only hides the panel; it is kept and shown again by the options button.
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);

    // The order must match the places in resized(): entry i goes to place i.
    const std::pair<const char*, bool*> entries[] = {
        { "Attack", &editor.randomizeAttack },
        { "Release", &editor.randomizeRelease },
        { "Input Min", &editor.randomizeInputMin },
        { "Input Max", &editor.randomizeInputMax },
        { "Drive Mode", &editor.randomizeDriveMode },
        { "Min Drive", &editor.randomizeDriveMin },
        { "Max Drive", &editor.randomizeDriveMax },
        { "Curve Shape", &editor.randomizeCurve },
    };

    for (size_t i = 0; i < options.size(); ++i)
    {
        // Each option holds a reference to one of the editor's flags; the editor owns the panel,
        // so the flags outlive it.
        options[i].reset (new Option { {}, *entries[i].second });
        auto& option = *options[i];
        option.button.setButtonText (entries[i].first);
        // The checkbox starts from the flag's current value, since the panel may be built long
        // after the flags were set.
        option.button.setToggleState (option.flag, juce::dontSendNotification);
        option.button.setColour (juce::ToggleButton::textColourId, juce::Colour (colours::panelText));
        option.button.setColour (juce::ToggleButton::tickColourId, juce::Colour (colours::accent));
        // A click writes straight to the flag; randomize reads it on its next click.
        option.button.onClick = [&option] { option.flag = option.button.getToggleState(); };
        addAndMakeVisible (option.button);
    }

    setSize (panelWidth, panelHeight);
}

void KelvoTorvicAudioProcessorEditor::RandomSettingsPanel::resized()
{
    closeButton.setBounds (getWidth() - 32, 6, 24, 24);

    // Two columns, at x 14 and 135, under the headings painted below: envelope at y 64, input
    // range at 120, drive at 176 and 202, and the curve at 250.
    const juce::Rectangle<int> places[] = { { 14, 64, 110, 24 }, { 135, 64, 110, 24 }, { 14, 120, 110, 24 }, { 135, 120, 110, 24 }, { 14, 176, 110, 24 }, { 135, 176, 110, 24 }, { 14, 202, 110, 24 }, { 14, 250, 110, 24 } };

    for (size_t i = 0; i < options.size(); ++i)
        options[i]->button.setBounds (places[i]);
}

void KelvoTorvicAudioProcessorEditor::RandomSettingsPanel::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();

    g.setColour (juce::Colour (colours::panelFill));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 6.0f);
    g.setColour (juce::Colour (colours::panelOutline));
    // Inset by half a pixel, with the size held at zero or more, so the outline stays inside the
    // panel even at a tiny size.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 6.0f, 1.5f);

    g.setColour (juce::Colour (colours::panelHeader));
    g.fillRoundedRectangle (0.0f, 0.0f, W, 36.0f, 6.0f);
    // The header is rounded only at the top: the strip from y 30 to 36 squares off its lower
    // corners.
    g.fillRect (0.0f, 30.0f, W, 6.0f);

    g.setColour (juce::Colour (colours::accent));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText ("Randomize Options", 14, 8, 180, 22, juce::Justification::left, true);

    g.setColour (juce::Colour (colours::panelHeading));
    g.setFont (kelvo::legible (juce::Font (11.0f, juce::Font::bold), *this));

    // The headings sit at y 44, 100, 156 and 230, above their rows; the rules at 96, 152 and 226
    // divide the sections.
    const std::pair<const char*, int> headings[] = { { "ENVELOPE", 44 }, { "INPUT RANGE", 100 }, { "DRIVE", 156 }, { "CURVE", 230 } };

    for (const auto& [text, y] : headings)
        g.drawText (text, 14, y, 100, 18, juce::Justification::left, true);

    g.setColour (juce::Colour (colours::panelRule));

    // The rules are drawn only when the panel is wider than its 28 px of side margins.
    if (W - 14.0f > 14.0f)
        for (const auto y : { 96, 152, 226 })
            g.fillRect (14.0f, (float) y, W - 28.0f, 1.0f);
}
