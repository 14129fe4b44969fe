/*
 * Draws line charts with JUCE and writes them out as PNG. A chart's bounds minus fixed margins
 * give the plot area, and toPixel maps data values into it, so the grid, curves, fills and markers
 * all line up. The frame must be drawn first, because it paints the plot area opaque white;
 * curves, markers and the legend box then go on top. The series and marker methods clip to the
 * plot area and restore the graphics state when they return.
 */
#include "Charts.h"

#include <algorithm>
#include <cmath>

namespace render
{
// The top margin holds the title (4 to 28 below the bounds) and the legend row (from 30); the left
// and bottom ones hold tick texts and axis labels. Offsets in the drawing methods rely on these
// sizes, so change them together.
juce::Rectangle<float> Chart::plotArea() const
{
    return bounds.withTrimmedLeft (70.0f).withTrimmedRight (20.0f).withTrimmedTop (52.0f).withTrimmedBottom (50.0f);
}

// Values outside the axis range map outside the plot area; callers clamp or clip.
juce::Point<float> Chart::toPixel (double x, double y) const
{
    const auto a = plotArea();
    // A log axis places x by its ratio to x0: with a range of 20 to 20000, 200 lands at log10(10)
    // / log10(1000), a third of the way. Both ends must be positive there, and on either kind of
    // axis they must differ.
    const double fx = logX ? std::log10 (x / x0) / std::log10 (x1 / x0) : (x - x0) / (x1 - x0);
    const double fy = (y - y0) / (y1 - y0);
    // Pixel y grows downwards, so the height is taken off the bottom edge.
    return { a.getX() + (float) fx * a.getWidth(), a.getBottom() - (float) fy * a.getHeight() };
}

void Chart::drawFrame (juce::Graphics& g) const
{
    const auto a = plotArea();
    g.setColour (juce::Colours::white);
    g.fillRect (a);

    const auto tickText = [] (double v) {
        // Only whole thousands are shortened: 2000 gives "2k", while 1500 stays "1500".
        if (std::abs (v) >= 1000.0 && std::fmod (v, 1000.0) == 0.0)
            return juce::String ((int) (v / 1000.0)) + "k";
        // The tolerance lets a tick with a tiny rounding error, such as 2.9999999999, print as "3"
        // and not "3.0".
        return std::abs (v - std::round (v)) < 1e-9 ? juce::String ((int) std::round (v)) : juce::String (v, 1);
    };

    g.setFont (chartFont (14.0f));
    for (double x : xTicks)
    {
        const auto p = toPixel (x, y0);
        g.setColour (juce::Colour (0xffe4e4e4));
        g.drawVerticalLine (juce::roundToInt (p.x), a.getY(), a.getBottom());
        g.setColour (juce::Colour (0xff404040));
        g.drawText (tickText (x), juce::Rectangle<float> (p.x - 40.0f, a.getBottom() + 4.0f, 80.0f, 18.0f), juce::Justification::centred);
    }
    for (double y : yTicks)
    {
        const auto p = toPixel (x0, y);
        g.setColour (juce::Colour (0xffe4e4e4));
        g.drawHorizontalLine (juce::roundToInt (p.y), a.getX(), a.getRight());
        g.setColour (juce::Colour (0xff404040));
        g.drawText (tickText (y), juce::Rectangle<float> (a.getX() - 66.0f, p.y - 9.0f, 60.0f, 18.0f), juce::Justification::centredRight);
    }

    g.setColour (juce::Colour (0xff202020));
    g.drawRect (a, 1.0f);
    g.setFont (chartFont (15.0f));
    g.drawText (xLabel, juce::Rectangle<float> (a.getX(), a.getBottom() + 24.0f, a.getWidth(), 20.0f), juce::Justification::centred);
    {
        juce::Graphics::ScopedSaveState s (g);
        // The quarter turn pivots on the centre of the label's rectangle, so the rectangle's
        // width, set to the plot's height, runs up the axis. The saved state undoes the turn
        // before the title is drawn.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, bounds.getX() + 14.0f, a.getCentreY()));
        g.drawText (yLabel, juce::Rectangle<float> (bounds.getX() + 14.0f - a.getHeight() * 0.5f, a.getCentreY() - 10.0f, a.getHeight(), 20.0f),
                    juce::Justification::centred);
    }
    g.setFont (chartFont (18.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<float> (a.getX(), bounds.getY() + 4.0f, a.getWidth(), 24.0f), juce::Justification::centredLeft);
}

namespace
{
// Shared by the solid and dashed curves.
juce::Path pathThrough (const Chart& chart, const Series& points)
{
    juce::Path path;
    bool started = false;
    for (const auto& [x, y] : points)
    {
        // A point that cannot be placed ends the current stretch, so the curve shows a gap there
        // instead of a line across it.
        if (! std::isfinite (x) || ! std::isfinite (y) || (chart.logX && x <= 0.0))
        {
            started = false;
            continue;
        }
        // Only y is clamped, so a curve beyond the range runs along the plot's edge; x is left to
        // the clip region.
        const auto p = chart.toPixel (x, juce::jlimit (chart.y0, chart.y1, y));
        if (started)
            path.lineTo (p);
        else
            path.startNewSubPath (p);
        started = true;
    }
    return path;
}

void drawSwatch (juce::Graphics& g, float x, float y, juce::Colour colour, const juce::String& name)
{
    g.setColour (colour);
    g.fillRect (x, y + 6.0f, 18.0f, 4.0f);
    g.setColour (juce::Colour (0xff303030));
    g.drawText (name, juce::Rectangle<float> (x + 22.0f, y, g.getCurrentFont().getStringWidthFloat (name) + 8.0f, 16.0f), juce::Justification::centredLeft);
}
} // namespace

void Chart::drawSeries (juce::Graphics& g, const Series& points, juce::Colour colour, float thickness) const
{
    const auto path = pathThrough (*this, points);
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (plotArea().toNearestInt());
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Fills between the curve and the y0 line, starting below the first usable point and dropping back
// below the last. Points are expected in x order. Unlike the curves, non-finite points leave no
// gap: the fill spans them with a straight edge.
void Chart::drawArea (juce::Graphics& g, const Series& points, juce::Colour colour) const
{
    juce::Path area;
    bool started = false;
    double lastX = 0.0;
    for (const auto& [x, y] : points)
    {
        if (! std::isfinite (x) || ! std::isfinite (y))
            continue;
        const auto p = toPixel (x, juce::jlimit (y0, y1, y));
        if (! started)
            area.startNewSubPath (toPixel (x, y0));
        area.lineTo (p);
        started = true;
        lastX = x;
    }
    if (! started)
        return;
    area.lineTo (toPixel (lastX, y0));
    area.closeSubPath();
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (plotArea().toNearestInt());
    g.setColour (colour);
    g.fillPath (area);
}

void Chart::drawDashedSeries (juce::Graphics& g, const Series& points, juce::Colour colour, float thickness) const
{
    const auto path = pathThrough (*this, points);
    juce::Path dashed;
    const float dashes[] = { 6.0f, 4.0f };
    // The result is the outline of the dashes, 6 on and 4 off, which is why it is filled and not
    // stroked.
    juce::PathStrokeType (thickness).createDashedStroke (dashed, path, dashes, 2);
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (plotArea().toNearestInt());
    g.setColour (colour);
    g.fillPath (dashed);
}

void Chart::drawMarkers (juce::Graphics& g, const std::vector<std::pair<juce::String, std::pair<double, double>>>& marks, juce::Colour colour) const
{
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (plotArea().toNearestInt());
    g.setFont (chartFont (12.0f, juce::Font::bold));
    for (const auto& [label, point] : marks)
    {
        // A mark beyond the y range is dropped, not clamped as curves are, so no ring sits at a
        // false value.
        if (point.second < y0 || point.second > y1)
            continue;
        const auto p = toPixel (point.first, point.second);
        g.setColour (colour);
        g.drawEllipse (p.x - 5.0f, p.y - 5.0f, 10.0f, 10.0f, 2.0f);
        g.drawText (label, juce::Rectangle<float> (p.x - 20.0f, p.y - 22.0f, 40.0f, 14.0f), juce::Justification::centred);
    }
}

void Chart::drawLegend (juce::Graphics& g, const LegendEntries& entries) const
{
    float x = plotArea().getX();
    const float y = bounds.getY() + 30.0f;
    g.setFont (chartFont (14.0f));
    for (const auto& [name, colour] : entries)
    {
        drawSwatch (g, x, y, colour, name);
        // The step is the swatch and its gap, the name, the 8 spare in its text box and 14 between
        // entries: a name 40 wide moves x by 84. The row does not wrap.
        x += 22.0f + g.getCurrentFont().getStringWidthFloat (name) + 8.0f + 14.0f;
    }
}

void Chart::drawLegendBox (juce::Graphics& g, const LegendEntries& entries) const
{
    g.setFont (chartFont (14.0f));
    float width = 0.0f;
    for (const auto& entry : entries)
        width = std::max (width, g.getCurrentFont().getStringWidthFloat (entry.first));
    const auto a = plotArea();
    // The width terms cancel out, leaving the box 10 from the plot's right edge and 8 from its
    // bottom however many entries it has. Three entries make it 64 high.
    const juce::Rectangle<float> box (a.getRight() - width - 50.0f, a.getBottom() - 18.0f * (float) entries.size() - 18.0f, width + 40.0f,
                                      18.0f * (float) entries.size() + 10.0f);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillRect (box);
    g.setColour (juce::Colour (0xffb0b0b0));
    g.drawRect (box, 1.0f);
    float y = box.getY() + 5.0f;
    for (const auto& [name, colour] : entries)
    {
        drawSwatch (g, box.getX() + 8.0f, y, colour, name);
        y += 18.0f;
    }
}

juce::Colour seriesColour (int index)
{
    static const juce::uint32 colours[] = { 0xff1f5fbf, 0xffd04a02, 0xff2e8b2e, 0xff8e3ab0, 0xff7a7a7a, 0xffc0162c };
    // Colours repeat after the last one, so index 6 gives the same as index 0.
    return juce::Colour (colours[(size_t) index % (sizeof (colours) / sizeof (colours[0]))]);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream appends to an existing file, so the old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // The flush comes before the status check because a buffered write may only fail once it
    // reaches the disk.
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}
} // namespace render
