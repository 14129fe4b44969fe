/*
 * Draws the plate's knobs, trimmers, buttons and meter needle from embedded pictures and plain
 * lines. Constructors fetch their pictures once through artImage(); painting then turns a slider's
 * value into a position 0..1, that into an angle, and draws the moving picture under that
 * rotation. The needle instead keeps its own position and velocity, advanced by each setValue()
 * call and only read by paint(), so it moves no further when readings stop.
 */
#include "Controls.h"

#include "BinaryData.h"

namespace ostrid
{
// The factor 6.6 counts eighths of a turn over the full travel: position 0.75 gives 0.25 * 6.6 =
// 1.65, times 45 degrees = 74.25 degrees clockwise.
float knobAngle (float position) noexcept
{
    return (float) ((double) ((position - 0.5f) * 6.6f) * 3.141592653589793 * 0.25);
}

juce::Image artImage (const char* name)
{
    int size = 0;
    // The embedded resources carry the file name with its dot turned into an underscore.
    const auto pngName = juce::String (name) + "_png";
    // The cache shares one decoded image between controls that use the same art.
    if (const auto* data = BinaryData::getNamedResource (pngName.toRawUTF8(), size))
        return juce::ImageCache::getFromMemory (data, size);
    return {};
}
} // namespace ostrid

namespace
{
// A null image draws nothing, so missing art leaves a gap rather than failing. With fillAlpha the
// image's alpha serves as a mask for the current colour.
void drawWithin (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> bounds, bool fillAlpha = false)
{
    if (image.isValid())
        g.drawImageWithin (image, 0, 0, bounds.getWidth(), bounds.getHeight(), juce::RectanglePlacement::centred, fillAlpha);
}

// Linear in the value, whatever skew the slider has: 2.5 in a range of 0..10 gives 0.25. The range
// must not be empty, or this divides by zero.
float positionOf (const juce::Slider& s)
{
    return (float) ((s.getValue() - s.getMinimum()) / (s.getMaximum() - s.getMinimum()));
}

// Turns about the centre of the bounds, so the picture must be drawn into those same bounds or it
// would wobble.
juce::AffineTransform rotationFor (float position, juce::Rectangle<int> bounds)
{
    return juce::AffineTransform::rotation (ostrid::knobAngle (position),
                                            (float) bounds.getWidth() * 0.5f, (float) bounds.getHeight() * 0.5f);
}

/** The large and small knobs: the skirt's silhouette in white, one pixel
    higher on screen at every angle, then the skirt over it, so a light edge
    shows along the top as if lit from above; the centre unrotated on top. */
void paintFerroKnob (juce::Graphics& g, juce::Slider& knob, const juce::Image& skirt, const juce::Image& centre, float& knobPosition)
{
    const auto bounds = knob.getLocalBounds();
    knobPosition = positionOf (knob);
    const auto rotation = rotationFor (knobPosition, bounds);

    g.saveState();
    // The shift is applied after the rotation, so it stays vertical on screen; applied before, it
    // would turn with the knob.
    g.addTransform (rotation.translated (0.0f, -1.0f));
    g.setColour (juce::Colours::white);
    drawWithin (g, skirt, bounds, true);
    g.restoreState();

    g.saveState();
    g.addTransform (rotation);
    drawWithin (g, skirt, bounds);
    g.restoreState();

    // Images are drawn with the current colour's opacity, so an opaque colour is set first; its
    // hue does not matter here.
    g.setColour (juce::Colours::black);
    drawWithin (g, centre, bounds);
}
} // namespace

//==============================================================================
FerroKnob::FerroKnob (const char* skirtArt, const char* centreArt)
    : skirtImage (ostrid::artImage (skirtArt))
    , centreImage (ostrid::artImage (centreArt))
{
}

FerroKnob::~FerroKnob() = default;

void FerroKnob::paint (juce::Graphics& g)
{
    paintFerroKnob (g, *this, skirtImage, centreImage, knobPosition);
}

TrimPot::TrimPot()
    : screwImage (ostrid::artImage ("trimPotScrewImage"))
    , baseImage (ostrid::artImage ("trimPotBaseImage"))
{
}

TrimPot::~TrimPot() = default;

void TrimPot::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.setColour (juce::Colours::black);
    drawWithin (g, baseImage, bounds);

    knobPosition = positionOf (*this);
    g.saveState();
    g.addTransform (rotationFor (knobPosition, bounds));
    g.setColour (juce::Colours::black);
    drawWithin (g, screwImage, bounds);
    g.restoreState();
}

//==============================================================================
PlatePushButton::PlatePushButton (const char* offArt, const char* onArt)
    : LeftButtonOnly<juce::Button> (juce::String())
    , offImage (ostrid::artImage (offArt))
    , onImage (ostrid::artImage (onArt))
{
}

PlatePushButton::~PlatePushButton() = default;

void PlatePushButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (juce::Colours::black);
    drawWithin (g, getToggleState() ? onImage : offImage, getLocalBounds());
}

//==============================================================================
FerroSmallVu::FerroSmallVu (MillisecondClock c)
    : clock (std::move (c))
{
    // The first reading's interval thus counts from construction, not from zero.
    lastUpdateMs = clock();
}

FerroSmallVu::~FerroSmallVu() = default;

void FerroSmallVu::setValue (float reductionDb)
{
    const juce::uint32 now = clock();
    const juce::uint32 elapsed = now - lastUpdateMs; // unsigned: a counter wrap still gives the true interval
    lastUpdateMs = now;

    const float dt = (float) ((double) (float) elapsed / 1000.0);
    // Decibels to linear gain, with 100 dB or more taken as silence. The goal stays off the ends:
    // 0 dB gives 0.05, 20 dB gives 0.86, silence 0.95.
    const float gain = -reductionDb > -100.0f ? std::pow (10.0f, -reductionDb * 0.05f) : 0.0f;
    const float goal = 0.95f - gain * 0.9f;
    // At least 10 ms, so two readings in the same millisecond do not divide by zero.
    const float divisor = dt > 0.01f ? dt : 0.01f;

    // Part new pull, part old velocity, which gives the needle its overshoot. At rest at 0.5 with
    // goal 0.05 and 50 ms elapsed: -0.45 / 0.05 * 0.4 = -3.6 per second, so it moves to 0.32.
    needleVelocity = ((goal - needlePosition) / divisor) * smoothing + (1.0f - smoothing) * needleVelocity;

    float p = needleVelocity * dt + needlePosition;
    // Written as negations so that a NaN also lands on 0.
    if (! (p > 0.0f))
        p = 0.0f;
    else if (! (p < 1.0f))
        p = 1.0f;

    // An unmoved needle costs no repaint; its time and velocity are already updated.
    if (p == needlePosition)
        return;

    needlePosition = p;
    repaint();
}

void FerroSmallVu::paint (juce::Graphics& g)
{
    const auto w = (float) getLocalBounds().getWidth();
    const auto h = (float) getLocalBounds().getHeight();
    // Mirrored: no reduction rests near the right edge, and more reduction moves the line left.
    const float x = (1.0f - needlePosition) * w;

    g.setColour (juce::Colour::fromRGB (253, 64, 47));
    g.drawLine (x - 1.0f, 0.0f, x - 1.0f, h, 1.0f);
    g.setColour (juce::Colour::fromRGB (248, 37, 39));
    g.drawLine (x, 0.0f, x, h, 1.0f);
}
