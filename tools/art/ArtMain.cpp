// Draws the front-plate art of OSTRID and writes it as PNG files.
//
//   ostrid-art OUTPUT_FOLDER
//   ostrid-art --guide-plate FILE.png   (the user guide's numbered plate)
//
// Every picture is painted here with plain 2D graphics, at twice the on-screen
// resolution; the panel positions below are those of the editor's layout.
#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include "GuidePlate.h"
#include "MeterScale.h"
#include "ParameterTable.h"
#include "gui/PanelLayout.h"

#include <cmath>
#include <functional>
#include <iostream>

using namespace juce;

namespace
{
constexpr float pi = MathConstants<float>::pi;

//==============================================================================
// Palette
const Colour panelBlack (ostrid::layout::plateArgb);
// The hex form is ARGB, so the leading ff is what makes these opaque; the three-number colours
// below are opaque by default.
const Colour legendWhite (0xffeeeeea);
const Colour legendGrey (0xff8a8a86);
const Colour skirtGrey (197, 198, 193);
const Colour knobRed (220, 61, 79);
const Colour knobTeal (43, 130, 136);
const Colour trimBlue (32, 77, 128);
const Colour screwCream (236, 226, 198);
const Colour whiteCap (241, 222, 209);
const Colour whiteCapDown (191, 176, 166);

Font legendFont (float height, bool bold = true)
{
    return Font ("DejaVu Sans", height, bold ? Font::bold : Font::plain);
}

// Centres one line of text on (cx, cy). The box is measured with the same font that draws it, plus
// 4 pixels of slack, so rounding does not squeeze the string. Its height is 1.4 times the font
// height, placed 0.7 above cy, which puts the middle of the box on cy.
void text (Graphics& g, const String& s, float cx, float cy, float height, Colour colour, bool bold = true)
{
    g.setColour (colour);
    g.setFont (legendFont (height, bold));
    const float w = (float) legendFont (height, bold).getStringWidthFloat (s) + 4.0f;
    g.drawText (s, Rectangle<float> (cx - w * 0.5f, cy - height * 0.7f, w, height * 1.4f), Justification::centred, false);
}

/** A point at an angle (radians, 0 = up, clockwise) and distance from a centre. */
Point<float> polar (Point<float> c, float angle, float radius)
{
    // Picture y grows downwards, hence the minus sign: angle 0 gives (c.x, c.y - radius) and pi /
    // 2 gives (c.x + radius, c.y).
    return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
}

//==============================================================================
// Panel material

void paintPanel (Graphics& g, int w, int h, int seed)
{
    // This covers whatever was drawn before, so the plate has to be painted ahead of screws,
    // legends and holes.
    g.fillAll (panelBlack);

    // Fine grain of a powder-coated plate.
    Random random (seed);
    // One speck per three pixels: a 300 x 1050 face gets 105000. The fixed seed repeats the same
    // grain on every run, so an unchanged face does not change between runs.
    for (int i = 0; i < w * h / 3; ++i)
    {
        // The order of the draws from the generator is part of the result: x, y, then shade. The
        // brushing further down continues the same sequence, so an extra draw here would change
        // both textures.
        const float x = random.nextFloat() * (float) w, y = random.nextFloat() * (float) h;
        const float shade = random.nextFloat();
        g.setColour (shade > 0.5f ? Colours::white.withAlpha (0.035f + 0.03f * shade) : Colours::black.withAlpha (0.25f * shade));
        g.fillRect (x, y, 1.0f, 1.0f);
    }

    // Faint vertical brushing and darker edges.
    for (int x = 0; x < w; x += 3)
    {
        g.setColour (Colours::white.withAlpha (random.nextFloat() * 0.012f));
        g.fillRect ((float) x, 0.0f, 1.0f, (float) h);
    }
    // Each edge gradient fades to nothing over the same 14 pixels that its rectangle covers, so no
    // step shows where the darkening ends.
    g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.5f), 0.0f, 0.0f, Colours::transparentBlack, 14.0f, 0.0f, false));
    g.fillRect (0, 0, 14, h);
    g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.5f), (float) w, 0.0f, Colours::transparentBlack, (float) w - 14.0f, 0.0f, false));
    g.fillRect (w - 14, 0, 14, h);
}

// Draws a screw head of fixed radius 13 in layers: shadow, metal disc, outline, then the cross.
// Only the cross turns with the angle; the highlight stays at the upper left so that both screws
// appear lit from the same side.
void paintScrew (Graphics& g, Point<float> c, float angle)
{
    const float r = 13.0f;
    g.setColour (Colours::black.withAlpha (0.6f));
    // One pixel larger than the head and centred 2.5 pixels lower, so the shadow shows mainly
    // below it.
    g.fillEllipse (c.x - r - 1.0f, c.y - r + 1.5f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);
    g.setGradientFill (ColourGradient (Colour (0xffd8d8d4), c.x - r * 0.6f, c.y - r * 0.7f, Colour (0xff5c5c58), c.x + r * 0.6f, c.y + r, true));
    g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
    g.setColour (Colour (0xff2a2a28));
    g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, 1.2f);

    // Cross head.
    Path cross;
    cross.addRectangle (-r * 0.72f, -1.7f, r * 1.44f, 3.4f);
    cross.addRectangle (-1.7f, -r * 0.72f, 3.4f, r * 1.44f);
    g.setColour (Colour (0xff262624));
    // The cross is built around the origin, so it must be rotated first and moved to c afterwards;
    // the other order would swing it around the picture's corner.
    g.fillPath (cross, AffineTransform::rotation (angle).translated (c));
}

// Paints a soft shadow somewhat larger than the knob and shifted down. For radius 45 the centre
// drops 5.4 pixels and the shadow reaches 56.25 from there. The gradient becomes transparent at
// exactly that distance, so the ellipse has no visible edge.
void paintKnobShadow (Graphics& g, Point<float> c, float radius)
{
    const Point<float> s (c.x, c.y + radius * 0.12f);
    ColourGradient shadow (Colours::black.withAlpha (0.85f), s.x, s.y, Colours::transparentBlack, s.x + radius * 1.25f, s.y, true);
    shadow.addColour (0.7, Colours::black.withAlpha (0.55f));
    g.setGradientFill (shadow);
    g.fillEllipse (s.x - radius * 1.25f, s.y - radius * 1.25f, radius * 2.5f, radius * 2.5f);
}

void paintCentreMark (Graphics& g, Point<float> c)
{
    g.setColour (legendGrey);
    g.fillRect (c.x - 4.0f, c.y - 0.75f, 8.0f, 1.5f);
    g.fillRect (c.x - 0.75f, c.y - 4.0f, 1.5f, 8.0f);
}

/** Dots every 30 degrees, or a given set of angles, around a knob centre. */
void paintDotRing (Graphics& g, Point<float> c, float radius, Colour colour, float dotSize, float fromDeg = -150.0f, float toDeg = 150.0f)
{
    g.setColour (colour);
    // The defaults give eleven dots, from -150 to 150, and leave a 60 degree gap at the bottom.
    // The 0.01 of slack keeps the last dot if repeated float additions land slightly above toDeg.
    for (float a = fromDeg; a <= toDeg + 0.01f; a += 30.0f)
    {
        const auto p = polar (c, a * pi / 180.0f, radius);
        g.fillEllipse (p.x - dotSize * 0.5f, p.y - dotSize * 0.5f, dotSize, dotSize);
    }
}

// The hole's radius of 31 is 3 more than the outer radius of the cap in pushButton, which leaves a
// dark gap around the button. The rim brightens from nothing at the top to 16% white at the
// bottom, so the hole looks sunk into the plate.
void paintButtonHole (Graphics& g, Point<float> c)
{
    const float r = 31.0f;
    g.setColour (Colours::black);
    g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.0f), c.x, c.y - r, Colours::white.withAlpha (0.16f), c.x, c.y + r, false));
    g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, 1.5f);
}

//==============================================================================
// Meter window: a scale card behind glass, unlit on the face, lit in the meter image.

void paintMeterWindow (Graphics& g, Rectangle<float> area, bool lit)
{
    // Frame.
    g.setColour (Colour (0xff050505));
    g.fillRoundedRectangle (area, 6.0f);
    const auto card = area.reduced (7.0f, 7.0f);

    // Either branch only sets the fill, which the rounded card below then uses.
    if (lit)
    {
        ColourGradient glow (Colour (0xffffc35a), card.getCentreX(), card.getCentreY() + 6.0f,
                             Colour (0xffc8641c), card.getX(), card.getY(), true);
        glow.addColour (0.55, Colour (0xffffa53c));
        g.setGradientFill (glow);
    }
    else
    {
        g.setGradientFill (ColourGradient (Colour (0xff8d8b84), card.getCentreX(), card.getCentreY(),
                                           Colour (0xff4a4945), card.getX(), card.getY(), true));
    }
    g.fillRoundedRectangle (card, 3.0f);

    const Colour ink = lit ? Colour (0xff2b1404) : Colour (0xff1c1c1a);

    // The needle travels over x = 20 + 2 * (52 * (0.05 + 0.9 * 10^(-dB / 20))) in this picture.
    const auto scaleX = [&] (float dB) { return area.getX() + 20.0f + 2.0f * 52.0f * (0.05f + 0.9f * std::pow (10.0f, -dB / 20.0f)); };

    const float blocksY = area.getY() + 52.0f;
    g.setColour (ink);
    // More reduction lies further left. Measured from the left edge of the window, 0 dB falls at
    // 20 + 104 * 0.95 = 118.8, 6 dB at about 72.1 and 20 dB at 34.6. These offsets are fixed
    // pixels: area moves the scale but does not stretch it, so a window of another size needs new
    // constants.
    for (int dB : ostrid::meterScaleDb)
    {
        const float x = scaleX ((float) dB);
        g.fillRect (x - 1.0f, blocksY - 9.0f, 2.0f, 9.0f);
        text (g, String (dB), x, area.getY() + 30.0f, 13.0f, ink);
    }

    // Row of black blocks under the numbers, cut by the frame at both ends.
    g.saveState();
    // The row of blocks deliberately runs past both ends of the card; without this clip it would
    // be painted over the frame.
    g.reduceClipRegion (card.toNearestInt());
    // In a window 154 wide the first block spans -1 to 8 and shows only from 7, where the card
    // begins. The last spans 142 to 151 and is cut at 147.
    for (float x = card.getX() - 8.0f; x < card.getRight() + 8.0f; x += 13.0f)
        g.fillRect (x, blocksY + 2.0f, 9.0f, 7.0f);
    text (g, "GAIN REDUCTION dB", card.getCentreX(), blocksY + 26.0f, 10.5f, ink);
    // The clip has to go before the card's outline is drawn, since half of that 2 pixel stroke
    // lies outside the card.
    g.restoreState();

    // Glass: a soft reflection over the top half.
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (lit ? 0.20f : 0.14f), card.getX(), card.getY(),
                                       Colours::white.withAlpha (0.0f), card.getX() + 20.0f, card.getCentreY(), false));
    g.fillRoundedRectangle (card.withHeight (card.getHeight() * 0.5f), 3.0f);
    g.setColour (Colours::black.withAlpha (0.7f));
    g.drawRoundedRectangle (card, 3.0f, 2.0f);
}

//==============================================================================
// Face layout: panel coordinates of the editor, times two.

// Where a control's box of the editor falls on its face's picture.
Point<float> centreOf (ostrid::layout::Box b)
{
    // The left edge of the box decides which face it belongs to. Boxes on the right face lose
    // faceWidth so that x counts from that face's own edge; y is shared. If faceWidth is 150, a
    // box starting at 200 and centred on (225, 100) lands at (150, 200) in the right picture.
    const float faceX = b.x >= ostrid::layout::faceWidth ? (float) ostrid::layout::faceWidth : 0.0f;
    return { (b.centreX() - faceX) * 2.0f, b.centreY() * 2.0f };
}

// Marks the place of a small knob, leaving the knob itself to its own images. The shadow goes
// first because it extends under the dot ring at radius 56 and would otherwise darken the dots.
void paintSmallKnobPosition (Graphics& g, Point<float> c)
{
    paintKnobShadow (g, c, 45.0f);
    paintDotRing (g, c, 56.0f, Colour (0xffbdbdb8), 4.0f);
    paintCentreMark (g, c);
}

/** A bare module face: the plate material and its two screws, each turned its own way. */
void paintBareFace (Graphics& g, int grainSeed, float topScrewAngle, float bottomScrewAngle)
{
    // The size matches the images made in leftFace and rightFace, and both screw centres sit 24
    // pixels from an end. Changing the face size means changing all of these together.
    paintPanel (g, 300, 1050, grainSeed);
    paintScrew (g, { 150.0f, 24.0f }, topScrewAngle);
    paintScrew (g, { 150.0f, 1026.0f }, bottomScrewAngle);
}

// Paints the left half of the plate from the bottom layer up. Control centres come from the layout
// header, while most legend positions are plain picture pixels. Moving a box in the layout
// therefore moves its shadow, ring or hole, but the fixed legends have to be moved here by hand.
Image leftFace()
{
    Image image (Image::RGB, 300, 1050, true);
    Graphics g (image);
    paintBareFace (g, 11, 0.4f, 1.1f);

    // IN and OUT.
    const auto in = centreOf (ostrid::layout::inKnob), out = centreOf (ostrid::layout::outKnob);
    paintSmallKnobPosition (g, in);
    paintSmallKnobPosition (g, out);
    text (g, "IN", in.x, 212.0f, 17.0f, legendWhite);
    text (g, "OUT", out.x, 212.0f, 17.0f, legendWhite);

    // Meter window, where the lit face lies over it.
    const auto window = ostrid::layout::meterFace;
    paintMeterWindow (g, { window.x * 2.0f, window.y * 2.0f, window.w * 2.0f, window.h * 2.0f }, false);

    // Release switches and modes.
    text (g, "REL", 75.0f, 382.0f, 17.0f, legendWhite);
    text (g, "MODE", 223.0f, 382.0f, 17.0f, legendWhite);
    const char* relLegends[] = { "1", "2", "D-S" };
    const char* modeLegends[] = { "C", "L", "OFF" };
    const ostrid::layout::Box relButtons[] = { ostrid::layout::rel1Button, ostrid::layout::rel2Button, ostrid::layout::dsButton };
    const ostrid::layout::Box modeButtons[] = { ostrid::layout::modeCButton, ostrid::layout::modeLButton, ostrid::layout::modeOffButton };
    for (int row = 0; row < 3; ++row)
    {
        // The hole is centred on the cap, not on the button's box: 30 is the cap's centre height
        // in the pushButton picture, which is taller below for the shadow. The REL box sets the
        // height for both columns, so the MODE boxes supply only x and need the same y to stay
        // aligned.
        const float y = (float) relButtons[row].y * 2.0f + 30.0f;
        paintButtonHole (g, { centreOf (relButtons[row]).x, y });
        paintButtonHole (g, { centreOf (modeButtons[row]).x, y });
        text (g, relLegends[row], 131.0f, y + 4.0f, 15.0f, legendWhite);
        text (g, modeLegends[row], 168.0f, y + 4.0f, 15.0f, legendWhite);
    }

    // CEILING: the big knob with its 0..20 scale, eleven stops 29.7 degrees apart.
    const auto ceiling = centreOf (ostrid::layout::ceilingKnob);
    paintKnobShadow (g, ceiling, 77.0f);
    paintCentreMark (g, ceiling);
    for (int stop = 0; stop < ostrid::ceilingKnobPositions; ++stop)
    {
        // Stop 0 points to -148.5 degrees, stop 5 straight up and stop 10 to 148.5. The sweep is
        // centred for eleven positions; another count in ceilingKnobPositions would need a new
        // start angle or spacing.
        const float angle = (-148.5f + 29.7f * (float) stop) * pi / 180.0f;
        const auto p = polar (ceiling, angle, 90.0f);
        g.setColour (Colour (0xffd0d0cb));
        // Even stops get the larger dot and a number, odd stops a small dot alone, which keeps the
        // numbers from crowding.
        const float d = stop % 2 == 0 ? 6.0f : 4.0f;
        g.fillEllipse (p.x - d * 0.5f, p.y - d * 0.5f, d, d);
        if (stop % 2 == 0)
        {
            const auto t = polar (ceiling, angle, 110.0f);
            text (g, String (stop * ostrid::ceilingStopStep), t.x, t.y, 15.0f, legendWhite);
        }
    }
    text (g, "CEILING", ceiling.x, 985.0f, 18.0f, legendWhite);
    return image;
}

Image rightFace()
{
    Image image (Image::RGB, 300, 1050, true);
    Graphics g (image);
    paintBareFace (g, 12, 0.9f, 0.2f);

    // ATTACK with its "norm." mark at the 9 o'clock dot.
    const auto attack = centreOf (ostrid::layout::attackKnob);
    paintSmallKnobPosition (g, attack);
    // This repeats the ring radius of paintSmallKnobPosition, so the point falls exactly on its
    // -90 degree dot. The line starts 8 pixels to the left to stay clear of the dot, runs 14
    // further left, then turns up 22 towards the word.
    const auto nineOClock = polar (attack, -pi * 0.5f, 56.0f);
    g.setColour (legendGrey);
    g.drawLine (nineOClock.x - 8.0f, nineOClock.y, nineOClock.x - 22.0f, nineOClock.y, 1.5f);
    g.drawLine (nineOClock.x - 22.0f, nineOClock.y, nineOClock.x - 22.0f, nineOClock.y - 22.0f, 1.5f);
    text (g, "norm.", nineOClock.x - 22.0f, nineOClock.y - 32.0f, 12.0f, legendGrey, false);
    text (g, "ATTACK", attack.x, 206.0f, 17.0f, legendWhite);

    // MIX with "dry" and "wet" at the ends of its travel.
    const auto mix = centreOf (ostrid::layout::mixKnob);
    paintSmallKnobPosition (g, mix);
    // The angles are the first and last dots of the ring, at radius 74 to clear it. For "dry" that
    // is 37 left of and about 64 below the centre, and the nudges below bring it to 45 and 70;
    // "wet" mirrors it.
    const auto dry = polar (mix, -150.0f * pi / 180.0f, 74.0f), wet = polar (mix, 150.0f * pi / 180.0f, 74.0f);
    text (g, "dry", dry.x - 8.0f, dry.y + 6.0f, 13.0f, legendGrey, false);
    text (g, "wet", wet.x + 8.0f, wet.y + 6.0f, 13.0f, legendGrey, false);
    text (g, "MIX", mix.x, 606.0f, 17.0f, legendWhite);

    // Recesses around the two trimmers.
    for (auto c : { centreOf (ostrid::layout::levelTrim), centreOf (ostrid::layout::analogTrim) })
    {
        g.setColour (Colours::black.withAlpha (0.8f));
        // The dark disc sits one pixel lower than the light outline drawn after it, so the two do
        // not coincide exactly. Its radius of 32 leaves a margin around the trimmer's body, which
        // has radius 25.
        g.fillEllipse (c.x - 32.0f, c.y - 31.0f, 64.0f, 64.0f);
        g.setColour (Colours::white.withAlpha (0.08f));
        g.drawEllipse (c.x - 32.0f, c.y - 32.0f, 64.0f, 64.0f, 1.0f);
    }

    // Maker's mark: the name over a red bar.
    g.setColour (Colour (0xffd22a32));
    g.fillRect (70.0f, 905.0f, 160.0f, 9.0f);
    text (g, "KEMaudio", 150.0f, 884.0f, 30.0f, legendWhite);

    // Product name and model number either side of the bottom screw.
    text (g, "OSTRID", 74.0f, 1026.0f, 17.0f, legendWhite);
    text (g, "KT-115", 226.0f, 1026.0f, 15.0f, legendGrey);
    return image;
}

// The lit version of the window on the left face. Both come from paintMeterWindow, so numbers and
// ticks coincide when one lies over the other, provided the layout's meter box doubles to 154 x
// 106.
Image meterFace()
{
    Image image (Image::ARGB, 154, 106, true);
    Graphics g (image);
    // Filling with the frame's own colour makes the corners outside its rounded outline opaque, so
    // nothing underneath shows through them.
    g.fillAll (Colour (0xff050505));
    paintMeterWindow (g, { 0.0f, 0.0f, 154.0f, 106.0f }, true);
    return image;
}

// A knob position with its legend on a transparent picture, to be laid over a background. It
// repeats the radii of paintSmallKnobPosition but leaves out the centre mark and gives the dots a
// dark edge.
Image stereoLinkLegend()
{
    Image image (Image::ARGB, 300, 170, true);
    Graphics g (image);
    const Point<float> c (149.0f, 70.0f);
    paintKnobShadow (g, c, 45.0f);
    // Black goes first and the smaller light dots on top, which leaves a 0.75 pixel dark border
    // around each and separates them from a lighter background.
    paintDotRing (g, c, 56.0f, Colours::black, 5.0f);
    // The ring shows on the dark plate through a light halo.
    paintDotRing (g, c, 56.0f, Colour (0xffbdbdb8), 3.5f);
    const auto off = polar (c, -150.0f * pi / 180.0f, 74.0f), max = polar (c, 150.0f * pi / 180.0f, 74.0f);
    text (g, "off", off.x - 8.0f, off.y + 6.0f, 13.0f, legendGrey, false);
    text (g, "max", max.x + 8.0f, max.y + 6.0f, 13.0f, legendGrey, false);
    text (g, "STEREO LINK", c.x, 156.0f, 17.0f, legendWhite);
    return image;
}

//==============================================================================
// Knobs

/** A disc with four rounded lobes, one of them at the top, filling a square of the given size. */
Path lobedSkirt (float size)
{
    const float c = size * 0.5f;
    // The lobes stop half a pixel short of the picture's edge, so their smoothed outline is not
    // cut off. For size 154, c is 77, the lobe radius 27.72 and the distance 48.78, which together
    // reach 76.5.
    const float lobeRadius = c * 0.36f, lobeDistance = c - lobeRadius - 0.5f;
    Path p;
    // The lobes overlap the disc. With non-zero winding the overlaps stay filled; the even-odd
    // rule would punch holes there.
    p.setUsingNonZeroWinding (true);
    p.addEllipse (c - c * 0.84f, c - c * 0.84f, c * 1.68f, c * 1.68f);
    for (int i = 0; i < 4; ++i)
    {
        const auto centre = polar ({ c, c }, (float) i * pi * 0.5f, lobeDistance);
        p.addEllipse (centre.x - lobeRadius, centre.y - lobeRadius, lobeRadius * 2.0f, lobeRadius * 2.0f);
    }
    return p;
}

// Draws the lobed part of a knob with its pointer straight up and leaves the middle plain for
// knobCentre to cover. The pointer values are pixels in this picture, not fractions of size, so
// they must be chosen anew for each size.
Image knobSkirt (int size, float pointerWidth, float pointerLength, float pointerInset)
{
    Image image (Image::ARGB, size, size, true);
    Graphics g (image);
    const float s = (float) size;
    const auto skirt = lobedSkirt (s);

    // A darker rim under the body gives the edge some depth.
    g.setColour (skirtGrey.darker (0.6f));
    g.fillPath (skirt);
    g.setGradientFill (ColourGradient (skirtGrey.brighter (0.25f), s * 0.3f, s * 0.2f, skirtGrey.darker (0.35f), s * 0.8f, s * 0.95f, false));
    // Scaling around the picture's centre leaves the dark rim showing evenly on all sides, about
    // 2.3 pixels wide at the lobe tips of a 154 pixel skirt.
    g.fillPath (skirt, AffineTransform::scale (0.97f, 0.97f, s * 0.5f, s * 0.5f));
    // Knurled edge: fine radial grooves on the skirt only.
    g.saveState();
    // The grooves run out to the full half size, but between the lobes the skirt ends at 0.42 of
    // the size. Unclipped, they would leave grey lines in the transparent gaps.
    g.reduceClipRegion (skirt);
    g.setColour (Colours::black.withAlpha (0.10f));
    for (int i = 0; i < 160; ++i)
    {
        const float a = 2.0f * pi * (float) i / 160.0f;
        g.drawLine (Line<float> (polar ({ s * 0.5f, s * 0.5f }, a, s * 0.38f), polar ({ s * 0.5f, s * 0.5f }, a, s * 0.5f)), 0.8f);
    }
    g.restoreState();

    // Pointer stripe at the top, from the rim inwards.
    g.setColour (Colours::black);
    // The stripe must end before the centre cap begins, or the cap hides part of it. On the big
    // knob it covers y = 4 to 16 and the 116 pixel cap starts at 19; on the small one it covers 3
    // to 9 and the cap starts at 11.
    g.fillRect (s * 0.5f - pointerWidth * 0.5f, pointerInset, pointerWidth, pointerLength);
    return image;
}

// Draws the cap in the middle of a picture that should be as large as its skirt's, so that drawing
// both into the same rectangle centres one on the other. The diameter includes the rim.
Image knobCentre (int size, float diameter, Colour colour, bool metallicRim, int seed)
{
    Image image (Image::ARGB, size, size, true);
    Graphics g (image);
    const float c = (float) size * 0.5f, r = diameter * 0.5f;

    // Rim: dark bevel, or a brushed metal ring.
    if (metallicRim)
        g.setGradientFill (ColourGradient (Colour (0xffe6e6e2), c - r, c - r, Colour (0xff4c4c4a), c + r, c + r, false));
    else
        g.setGradientFill (ColourGradient (colour.darker (0.6f), c, c - r, Colour (0xff1a0a0c), c, c + r, false));
    g.fillEllipse (c - r, c - r, diameter, diameter);

    const float inner = r - (metallicRim ? 4.0f : 6.0f);
    g.setGradientFill (ColourGradient (colour.brighter (0.35f), c - inner * 0.5f, c - inner * 0.6f, colour.darker (0.3f), c + inner * 0.6f, c + inner, true));
    g.fillEllipse (c - inner, c - inner, inner * 2.0f, inner * 2.0f);

    // Texture: a fine speckle inside the cap.
    Random random (seed);
    // The count follows the cap's area, so large and small caps look equally dense: an inner
    // radius of 52 gives 4056 specks, one of 30 gives 1350.
    for (int i = 0; i < (int) (inner * inner * 1.5f); ++i)
    {
        // The square root spreads the specks evenly over the disc. The inner half of the radius
        // holds a quarter of the area, and a random value of 0.25 maps to exactly half the radius;
        // without the root the specks would crowd the middle. Stopping a pixel short keeps them
        // off the rim.
        const float a = random.nextFloat() * 2.0f * pi, d = std::sqrt (random.nextFloat()) * (inner - 1.0f);
        const auto p = polar ({ c, c }, a, d);
        g.setColour ((random.nextBool() ? Colours::white : Colours::black).withAlpha (0.06f));
        g.fillRect (p.x, p.y, 1.0f, 1.0f);
    }

    g.setColour (Colours::white.withAlpha (0.22f));
    g.drawEllipse (c - inner + 1.0f, c - inner + 1.0f, inner * 2.0f - 2.0f, inner * 2.0f - 2.0f, 1.0f);
    return image;
}

//==============================================================================
// Trimmer

Image trimBase()
{
    // This picture and trimScrew share size and centre, so they line up when drawn into the same
    // rectangle. The ring is dark at the top and light at the bottom, the reverse of a raised
    // part, and so looks recessed.
    Image image (Image::ARGB, 60, 60, true);
    Graphics g (image);
    const float c = 30.0f, r = 25.0f;
    g.setGradientFill (ColourGradient (Colour (0xff0c1a2c), c, c - r, trimBlue.brighter (0.3f), c, c + r, false));
    g.fillEllipse (c - r, c - r, 2.0f * r, 2.0f * r);
    g.setGradientFill (ColourGradient (trimBlue.darker (0.5f), c - 8.0f, c - 10.0f, trimBlue, c + 6.0f, c + 12.0f, true));
    // The inner disc has radius 22, the same as the screw that goes over it, leaving the 3 pixel
    // ring visible.
    g.fillEllipse (c - r + 3.0f, c - r + 3.0f, 2.0f * r - 6.0f, 2.0f * r - 6.0f);
    return image;
}

Image trimScrew()
{
    Image image (Image::ARGB, 60, 60, true);
    Graphics g (image);
    const float c = 30.0f, r = 22.0f;
    g.setColour (Colours::black.withAlpha (0.5f));
    g.fillEllipse (c - r, c - r + 1.5f, 2.0f * r, 2.0f * r);
    g.setGradientFill (ColourGradient (screwCream.brighter (0.15f), c - 10.0f, c - 14.0f, screwCream.darker (0.35f), c + 12.0f, c + 16.0f, false));
    g.fillEllipse (c - r, c - r, 2.0f * r, 2.0f * r);
    g.setColour (Colours::black.withAlpha (0.35f));
    g.drawEllipse (c - r, c - r, 2.0f * r, 2.0f * r, 1.0f);

    g.setColour (Colours::black);
    g.fillRoundedRectangle (c - 10.0f, c - 3.5f, 20.0f, 7.0f, 1.5f);

    // The slot looks the same after half a turn; this dot at the top shows which way the trimmer
    // points.
    g.setColour (Colour (0xff2f6fd6));
    g.fillEllipse (c - 4.0f, c - r + 3.0f, 8.0f, 8.0f);
    return image;
}

//==============================================================================
// Push buttons: a round cap near the top with a shadow cast downwards.

Image pushButton (Colour cap, Colour ring, bool latched)
{
    // The cap covers y = 2 to 58 and the 22 rows below are left for the shadow. Both states use
    // the same geometry, so exchanging their images does not make the button jump.
    Image image (Image::ARGB, 70, 80, true);
    Graphics g (image);
    const float cx = 35.0f, cy = 30.0f, r = 28.0f;

    // Shadow: long for a released cap, short for a latched one.
    const float shadowEnd = latched ? 74.0f : 80.0f;
    const float shadowStart = latched ? cy + 8.0f : cy + 4.0f;
    // The shadow is built row by row, starting behind the cap, and the ring painted afterwards
    // hides its upper part.
    for (float y = cy; y < shadowEnd; y += 1.0f)
    {
        // t is negative above shadowStart, where the clamps below hold full strength and full
        // width. For a released cap at y = 57, t is 0.5, which gives alpha 0.275 and a half width
        // of 22.05; at shadowEnd the shadow has faded out completely.
        const float t = (y - shadowStart) / (shadowEnd - shadowStart);
        const float alpha = juce::jlimit (0.0f, 1.0f, 1.0f - t) * (latched ? 0.45f : 0.55f);
        const float halfWidth = r * 0.9f * (1.0f - 0.25f * juce::jmax (0.0f, t));
        g.setColour (Colours::black.withAlpha (alpha));
        g.fillRect (cx - halfWidth, y, halfWidth * 2.0f, 1.0f);
    }

    // Bevelled ring.
    g.setGradientFill (ColourGradient (ring.brighter (0.4f), cx, cy - r, ring.darker (0.6f), cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    const float capR = r - 5.0f;
    g.setGradientFill (ColourGradient (cap.brighter (0.2f), cx - 6.0f, cy - capR, cap.darker (0.25f), cx + 4.0f, cy + capR, false));
    g.fillEllipse (cx - capR, cy - capR, capR * 2.0f, capR * 2.0f);
    g.setColour (Colours::white.withAlpha (0.18f));
    g.drawEllipse (cx - capR + 2.0f, cy - capR + 2.0f, capR * 2.0f - 4.0f, capR * 2.0f - 4.0f, 1.2f);
    return image;
}

// The application icon: a corner of the plate with the lit meter and the Ceiling knob.
Image appIcon()
{
    constexpr int size = 256;
    Image plate (Image::RGB, size, size, true);
    {
        // The inner scope finishes drawing on the plate before the plate is used as a source
        // image.
        Graphics g (plate);
        paintPanel (g, size, size, 11);
    }

    Image icon (Image::ARGB, size, size, true);
    Graphics g (icon);
    Path outline;
    outline.addRoundedRectangle (4.0f, 4.0f, (float) size - 8.0f, (float) size - 8.0f, 28.0f);
    // Everything that follows is cut to the rounded outline, so the icon's corners stay
    // transparent.
    g.reduceClipRegion (outline);
    g.drawImageAt (plate, 0, 0);
    paintMeterWindow (g, Rectangle<float> (51.0f, 22.0f, 154.0f, 106.0f), true);
    // The 154 pixel knob is scaled down to 116 and centred on x = 128 under the meter, ending at
    // 252 where the outline ends. The arguments below repeat those of the big knob images in main
    // and must be kept the same for the icon to match.
    const Rectangle<float> knob (70.0f, 136.0f, 116.0f, 116.0f);
    g.drawImage (knobSkirt (154, 8.0f, 12.0f, 4.0f), knob);
    g.drawImage (knobCentre (154, 116.0f, knobRed, false, 5), knob);
    return icon;
}

bool save (const Image& image, const File& file)
{
    // FileOutputStream continues at the end of an existing file, so without this a second run
    // would append the new PNG to the old one.
    file.deleteFile();
    FileOutputStream out (file);
    PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

// Exits with 2 for wrong usage, 1 when the folder or a checked picture cannot be written, and 0
// otherwise. In folder mode it writes the table of images, then a preview made from both faces,
// then the icon. The JUCE initialiser is declared first so that it outlives all the drawing.
int main (int argc, char** argv)
{
    ScopedJuceInitialiser_GUI juceInit;

    // This has to come before the argument count check, which would reject its two arguments as
    // wrong usage.
    if (argc == 3 && String (argv[1]) == "--guide-plate")
        return save (ostrid::guidePlate(), File::getCurrentWorkingDirectory().getChildFile (String::fromUTF8 (argv[2]))) ? 0 : 1;

    if (argc != 2)
    {
        std::cerr << "usage: ostrid-art OUTPUT_FOLDER | --guide-plate FILE.png\n";
        return 2;
    }

    // A relative path is resolved against the working directory, while getChildFile takes an
    // absolute path as it is. Reading the argument as UTF-8 keeps names with accents intact.
    const auto folder = File::getCurrentWorkingDirectory().getChildFile (String::fromUTF8 (argv[1]));
    // createDirectory returns a Result, whose ! operator is true on failure. An existing folder is
    // reused and the pictures inside it are replaced.
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        std::cerr << "ostrid-art: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Each entry pairs a base file name with a function that takes no arguments; the lambdas fix
    // the arguments of the shared painters. A new picture needs only a new row. Nothing is painted
    // until the loop below calls draw.
    const struct
    {
        const char* name;
        std::function<Image()> draw;
    } images[] = {
        { "leftPanelImage", leftFace },
        { "rightPanelImage", rightFace },
        { "meterFaceImage", meterFace },
        { "stereoLinkLegendImage", stereoLinkLegend },
        { "bigKnobSkirtImage", [] { return knobSkirt (154, 8.0f, 12.0f, 4.0f); } },
        { "bigKnobCentreImage", [] { return knobCentre (154, 116.0f, knobRed, false, 5); } },
        { "smallKnobSkirtImage", [] { return knobSkirt (90, 4.0f, 6.0f, 3.0f); } },
        { "smallKnobCentreImage", [] { return knobCentre (90, 68.0f, knobTeal, true, 6); } },
        { "trimPotBaseImage", trimBase },
        { "trimPotScrewImage", trimScrew },
        { "blackButtonOffImage", [] { return pushButton (Colour (0xff161616), Colour (0xff8c8c88), false); } },
        { "blackButtonOnImage", [] { return pushButton (Colour (0xff0c0c0c), Colour (0xff4a4a48), true); } },
        { "whiteButtonOffImage", [] { return pushButton (whiteCap, Colour (0xff8c8c88), false); } },
        { "whiteButtonOnImage", [] { return pushButton (whiteCapDown, Colour (0xff4a4a48), true); } },
    };

    for (const auto& entry : images)
    {
        const auto file = folder.getChildFile (String (entry.name) + ".png");
        // The first failure ends the run, and pictures written before it stay in the folder.
        if (! save (entry.draw(), file))
        {
            std::cerr << "ostrid-art: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }

    // A picture of the whole plate at 1x, for the documentation.
    Image plate (Image::RGB, 300, 525, true);
    {
        // Each 300 x 1050 face is drawn at half size, 150 x 525, side by side. They are painted
        // again here, but the fixed grain seeds make them equal to the faces already saved.
        Graphics g (plate);
        g.drawImage (leftFace(), Rectangle<float> (0.0f, 0.0f, 150.0f, 525.0f));
        g.drawImage (rightFace(), Rectangle<float> (150.0f, 0.0f, 150.0f, 525.0f));
    }
    save (plate, folder.getChildFile ("plate-preview.png"));

    // The Standalone's icon for desktop menus; installed, not compiled in.
    if (! save (appIcon(), folder.getChildFile ("ostrid-icon.png")))
        return 1;
    return 0;
}
