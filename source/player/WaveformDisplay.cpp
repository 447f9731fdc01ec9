/*
 * Draws the thumbnail and a playhead read from the FilePlayback on every paint, and turns presses
 * and drags into seeks on it. It repaints when the thumbnail broadcasts a change or the theme is
 * replaced. Nothing here repaints as the position moves.
 */
#include "player/WaveformDisplay.h"
#include "views/LegibleText.h"

namespace KelvoAudio
{
    WaveformDisplay::WaveformDisplay (FilePlayback& t, juce::AudioFormatManager& f)
        : transport (t), formatManager (f)
    {
        // The listener is removed again in the destructor, so the thumbnail cannot call back into
        // a destroyed display.
        thumbnail.addChangeListener (this);
    }

    WaveformDisplay::~WaveformDisplay()
    {
        thumbnail.removeChangeListener (this);
    }

    void WaveformDisplay::setTheme (const AudioPlayerTheme& newTheme)
    {
        theme = newTheme;
        repaint();
    }

    void WaveformDisplay::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        repaint();
    }

    void WaveformDisplay::mouseDown (const juce::MouseEvent& e)
    {
        seekTo (e);
    }

    void WaveformDisplay::mouseDrag (const juce::MouseEvent& e)
    {
        seekTo (e);
    }

    void WaveformDisplay::seekTo (const juce::MouseEvent& e)
    {
        const auto total = transport.getLengthInSeconds();

        // The negated test also rejects NaN, and the width check keeps a zero width from dividing
        // by zero below.
        if (! (total > 0.0) || getWidth() <= 0)
            return;

        // Example: x = 150 in a 300-pixel view of a 60 s file seeks to 30 s, and drags past either
        // edge clamp to 0 or to the end.
        const auto fraction = juce::jlimit (0.0, 1.0, (double) e.x / (double) getWidth());
        transport.setPosition (total * fraction);
    }

    void WaveformDisplay::paint (juce::Graphics& g)
    {
        const auto width = (float) getWidth();
        const auto height = (float) getHeight();

        g.setColour (theme.waveformBackground);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

        // Until the thumbnail has channels, the hint text is shown instead of a waveform.
        if (thumbnail.getNumChannels() == 0)
        {
            g.setColour (theme.hintText);
            g.setFont (kelvo::legible (juce::Font (12.0f), *this));
            g.drawFittedText (emptyText, getLocalBounds(), juce::Justification::centred, 1);
        }
        else
        {
            const auto w = std::max (width - 4.0f, 0.0f);
            const auto h = std::max (height - 4.0f, 0.0f);

            g.setGradientFill (juce::ColourGradient (theme.waveformFill, 2.0f, 2.0f + h / 2.0f,
                                                     theme.waveformFillBottom, 2.0f, 2.0f + h, false));
            thumbnail.drawChannels (g, { 2, 2, juce::roundToInt (w), juce::roundToInt (h) }, 0.0,
                                    thumbnail.getTotalLength(), 1.0f);

            const auto total = transport.getLengthInSeconds();

            if (total > 0.0)
            {
                // The playhead x sits within the 2-pixel inset: halfway through a file in a
                // 204-pixel-wide view lands at 102.
                const auto x = (float) juce::jlimit (0.0, 1.0, transport.getPosition() / total) * w + 2.0f;

                g.setGradientFill (juce::ColourGradient (theme.playheadGlow, x, 2.0f,
                                                         juce::Colour (0x00000000), x + 20.0f, 2.0f, false));
                // A 20-pixel glow to the right of the playhead fades to transparent.
                g.fillRect (x, 2.0f, 20.0f, h);

                g.setColour (theme.playhead);

                if (h > 0.0f)
                    g.fillRect ((float) (int) x, 2.0f, 1.0f, h);

                juce::Path marker;
                marker.addTriangle (x - 5.0f, 2.0f, x + 5.0f, 2.0f, x, 10.0f);
                g.fillPath (marker);
            }
        }

        g.setColour (theme.border);
        // The half-pixel offset puts the 1-pixel border on whole pixels.
        g.drawRoundedRectangle (0.5f, 0.5f, std::max (width - 1.0f, 0.0f), std::max (height - 1.0f, 0.0f), 4.0f, 1.0f);
    }
} // namespace KelvoAudio
