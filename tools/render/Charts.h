#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace render
{
/** The pictures' lettering: the one typeface, whatever else a machine has
    installed (JUCE's default sans-serif is the first of its list present,
    so installing Liberation Sans, as Wine does, would change every picture). */
inline juce::Font chartFont (float height, int style = juce::Font::plain)
{
    return juce::Font ("DejaVu Sans", height, style);
}

using Series = std::vector<std::pair<double, double>>;

/** One chart on a page: a plot area with its ranges, ticks and labels. */
struct Chart
{
    juce::Rectangle<float> bounds; // the whole chart, labels included
    juce::String title, xLabel, yLabel;
    double x0 = 0.0, x1 = 1.0, y0 = 0.0, y1 = 1.0;
    bool logX = false;
    std::vector<double> xTicks, yTicks;

    /** The area inside the axes. */
    juce::Rectangle<float> plotArea() const;
    juce::Point<float> toPixel (double x, double y) const;

    /** Frame, grid, tick labels, axis labels and title, on a light background. */
    void drawFrame (juce::Graphics& g) const;

    /** A line through the points, clipped to the plot area. */
    void drawSeries (juce::Graphics& g, const Series& points, juce::Colour colour, float thickness = 2.0f) const;

    /** The area under the points, down to the bottom of the plot, clipped to the plot area. */
    void drawArea (juce::Graphics& g, const Series& points, juce::Colour colour) const;

    /** A line through the points, dashed. */
    void drawDashedSeries (juce::Graphics& g, const Series& points, juce::Colour colour, float thickness) const;

    /** Small rings at the points, each with its label beside it. */
    void drawMarkers (juce::Graphics& g, const std::vector<std::pair<juce::String, std::pair<double, double>>>& marks, juce::Colour colour) const;

    using LegendEntries = std::vector<std::pair<juce::String, juce::Colour>>;

    /** A row of legend entries under the title. */
    void drawLegend (juce::Graphics& g, const LegendEntries& entries) const;

    /** Legend entries one under another in a box in the plot's bottom-right corner:
        for entries too long to share the row under the title. */
    void drawLegendBox (juce::Graphics& g, const LegendEntries& entries) const;
};

/** Colours that stay apart on white paper. */
juce::Colour seriesColour (int index);

/** Writes an image as PNG; false when the file cannot be written. */
bool writePng (const juce::Image& image, const juce::File& file);
} // namespace render
