#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace kelvo
{
    /** A picture of the parts of a view that change seldom (background, grid, labels, curve), kept between
        paints so that a paint caused only by a moving meter dot costs one image copy.

        It is drawn at the context's physical pixel scale, so it stays sharp on high-density displays and in a
        window scaled up or down as a whole.
        Message thread only. */
    class CachedLayer
    {
    public:
        /** Marks the picture stale; the next draw repaints it. */
        void invalidate() noexcept { valid = false; }

        /** Draws the picture into `g` at (0, 0), first repainting it with `paintLayer (Graphics&)` at the given
            size if it is stale or the size or scale changed. */
        template <typename PaintFunction>
        void draw (juce::Graphics& g, int width, int height, PaintFunction&& paintLayer)
        {
            if (width <= 0 || height <= 0)
                return;

            const auto contextScale = g.getInternalContext().getPhysicalPixelScaleFactor();
            const auto scale = contextScale > 0.0f ? contextScale : 1.0f;
            const auto pixelWidth = juce::roundToInt ((float) width * scale);
            const auto pixelHeight = juce::roundToInt ((float) height * scale);

            if (! valid || image.getWidth() != pixelWidth || image.getHeight() != pixelHeight || scale != imageScale)
            {
                if (image.getWidth() != pixelWidth || image.getHeight() != pixelHeight)
                    image = juce::Image (juce::Image::RGB, pixelWidth, pixelHeight, false);

                juce::Graphics layer (image);
                layer.addTransform (juce::AffineTransform::scale (scale));
                paintLayer (layer);
                imageScale = scale;
                valid = true;
            }

            // Only the part the clip can show: the renderer clips an image's whole area against the clip
            // region, which costs with every row of the image and every gap in the region. At a fractional
            // scale the picture may fall between pixels and be resampled; a margin of a pixel then keeps the
            // cut edges, which resample differently, outside the clip.
            const auto margin = scale == std::round (scale) ? 0 : 1;
            const auto shown = (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer().expanded (margin).getIntersection (image.getBounds());

            if (shown.isEmpty())
                return;

            const auto part = shown == image.getBounds() ? image : image.getClippedImage (shown);
            const auto placed = juce::AffineTransform::translation ((float) shown.getX(), (float) shown.getY());

            if (scale == 1.0f)
                g.drawImageAt (part, shown.getX(), shown.getY());
            else
                g.drawImageTransformed (part, placed.scaled (1.0f / scale));
        }

    private:
        juce::Image image;
        float imageScale = 0.0f;
        bool valid = false;
    };
} // namespace kelvo
