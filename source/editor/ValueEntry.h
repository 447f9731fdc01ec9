#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelvo
{
    /** A small window of its own for typing one exact value: the name, a text box holding the current text,
        Return applies, Escape or the close button cancels.

        A text box inside the plug-in's window cannot keep the keyboard in some hosts (Ardour, Qtractor): they
        take the focus back from an embedded window as soon as it takes it. A separate top-level window gets
        the keyboard from the window manager like any other. Message thread only. */
    class ValueEntry : public juce::Component
    {
    public:
        /** `apply` receives the typed text when Return is pressed; the window then closes through `close`. */
        ValueEntry (const juce::String& name, const juce::String& currentText, std::function<void (const juce::String&)> apply,
                    std::function<void()> close);
        ~ValueEntry() override;

        /** Puts the window on the screen just under `near` (screen coordinates) and gives it the keyboard;
            without a display it stays off the screen. */
        void show (juce::Rectangle<int> near);

        void resized() override;
        void paint (juce::Graphics&) override;

        juce::Label nameLabel;
        juce::TextEditor text;

    private:
        class Window;
        std::unique_ptr<Window> window;
        std::function<void (const juce::String&)> apply;
        std::function<void()> close;
    };
} // namespace kelvo
