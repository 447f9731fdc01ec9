#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvo
{
    /** The keyboard-focus outline: a ring drawn over whichever control inside a container holds the keyboard
        focus, so every kind of control shows it alike. Add it to the container as a hidden child; it takes
        no clicks and no focus, and follows the focus by itself. Message thread only. */
    class FocusOutline : public juce::Component,
                         private juce::FocusChangeListener
    {
    public:
        static constexpr juce::uint32 colour = 0xffffcc66;
        static constexpr int margin = 4; // the ring stays clear of the control itself

        explicit FocusOutline (juce::Component& containerToWatch)
            : container (containerToWatch)
        {
            setInterceptsMouseClicks (false, false);
            setWantsKeyboardFocus (false);
            setAccessible (false);
            juce::Desktop::getInstance().addFocusChangeListener (this);
        }

        ~FocusOutline() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }

        /** Rings `focused` if it lies inside the container, and hides otherwise. Called on every change of
            the keyboard focus. */
        void follow (juce::Component* focused)
        {
            target = focused != nullptr && focused != &container && container.isParentOf (focused) ? focused : nullptr;

            if (target == nullptr)
            {
                setVisible (false);
                return;
            }

            setBounds (container.getLocalArea (focused, focused->getLocalBounds()).expanded (margin));
            toFront (false);
            setVisible (true);
        }

        juce::Component* getTarget() const noexcept { return target.getComponent(); }

        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colour (colour));
            g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 3.0f, 2.0f);
        }

    private:
        void globalFocusChanged (juce::Component* focused) override { follow (focused); }

        juce::Component& container;
        juce::Component::SafePointer<juce::Component> target;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusOutline)
    };
} // namespace kelvo
