#include "editor/ValueEntry.h"

#include "views/Palette.h"

namespace kelvo
{
    // The top-level window: the system's title bar, always above the host's plug-in window. It goes on the
    // desktop as it is made: a DocumentWindow made off the desktop stays invisible whatever setVisible says.
    class ValueEntry::Window : public juce::DocumentWindow
    {
    public:
        Window (ValueEntry& entryIn, const juce::String& title)
            : DocumentWindow (title, juce::Colour (palette::background), DocumentWindow::closeButton, true)
            , entry (entryIn)
        {
            setUsingNativeTitleBar (true);
            setAlwaysOnTop (true);
            setContentNonOwned (&entry, true);
        }

        void closeButtonPressed() override { entry.close(); }

        // The window manager activates the window after it is mapped, when JUCE has long given up the focus it
        // asked for at show(): the text box takes the keyboard once the window is active.
        void activeWindowStatusChanged() override
        {
            DocumentWindow::activeWindowStatusChanged();

            if (isActiveWindow() && ! entry.text.hasKeyboardFocus (false))
                entry.text.grabKeyboardFocus();
        }

    private:
        ValueEntry& entry;
    };

    ValueEntry::ValueEntry (const juce::String& name, const juce::String& currentText,
                            std::function<void (const juce::String&)> applyIn, std::function<void()> closeIn)
        : apply (std::move (applyIn))
        , close (std::move (closeIn))
    {
        nameLabel.setText (name, juce::dontSendNotification);
        nameLabel.setColour (juce::Label::textColourId, juce::Colour (palette::tooltipText));
        addAndMakeVisible (nameLabel);

        text.setText (currentText, false);
        text.setJustification (juce::Justification::centredLeft);
        text.setSelectAllWhenFocused (true);
        text.onReturnKey = [this] {
            // Applying may close this window (and delete this object): nothing may touch it afterwards.
            auto onApply = apply;
            auto onClose = close;
            onApply (text.getText());
            onClose();
        };
        text.onEscapeKey = [this] { close(); };
        addAndMakeVisible (text);

        setSize (220, 64);
    }

    ValueEntry::~ValueEntry()
    {
        if (window != nullptr)
            window->clearContentComponent();
    }

    void ValueEntry::show (juce::Rectangle<int> near)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return;

        window = std::make_unique<Window> (*this, "Type " + nameLabel.getText());
        window->setTopLeftPosition (near.getX(), near.getBottom() + 4);
        window->setVisible (true);
        window->toFront (true);
        text.grabKeyboardFocus();
    }

    void ValueEntry::resized()
    {
        auto area = getLocalBounds().reduced (8);
        nameLabel.setBounds (area.removeFromTop (20));
        text.setBounds (area.removeFromTop (26));
    }

    void ValueEntry::paint (juce::Graphics& g) { g.fillAll (juce::Colour (palette::background)); }
} // namespace kelvo
