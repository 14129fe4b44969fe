/*
 * Checks the drawn controls by rendering them to images and measuring pixels, and the meter needle
 * by stepping a fake clock. Knob angles are recovered from the dark pointer pixels, light edges
 * from counts of white ones. The needle tests share one global time: each sets it before building
 * a needle, then advances it before a new reading, because the needle's movement depends on the
 * time between readings.
 */
#include "gui/Controls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::uint32 fakeNow = 0;

FerroSmallVu::MillisecondClock fakeClock()
{
    // The lambda captures nothing and reads the global at each call, so a needle built earlier
    // sees later changes to fakeNow.
    return [] { return fakeNow; };
}

bool isDark (juce::Colour c)
{
    return c.getAlpha() > 200 && c.getRed() < 40 && c.getGreen() < 40 && c.getBlue() < 40;
}

template <typename Knob>
void setUpRotary (Knob& knob, int size)
{
    // Without a text box the dial has the whole bounds to itself, and an interval of 0 lets the
    // value move without steps.
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    knob.setRange (0.0, 1.0, 0.0);
    knob.setBounds (0, 0, size, size);
}

/** The mean angle (degrees, clockwise from up) of the dark pixels in a ring
    around the centre of a snapshot. */
double pointerAngle (const juce::Image& snapshot, double innerRadius, double outerRadius)
{
    const double cx = snapshot.getWidth() * 0.5, cy = snapshot.getHeight() * 0.5;
    double sx = 0.0, sy = 0.0;
    int count = 0;
    for (int y = 0; y < snapshot.getHeight(); ++y)
        for (int x = 0; x < snapshot.getWidth(); ++x)
        {
            // Offsets are measured from pixel centres, hence the 0.5.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double r = std::sqrt (dx * dx + dy * dy);
            if (r >= innerRadius && r <= outerRadius && isDark (snapshot.getPixelAt (x, y)))
            {
                // Unit vectors are summed instead of angles, so pixels on both sides of the wrap
                // at 180 degrees average correctly and distance from the centre carries no weight.
                sx += dx / r;
                sy += dy / r;
                ++count;
            }
        }
    EXPECT_GT (count, 3);
    // Image y grows downwards, so -sy points up. A pointer straight up gives atan2 (0, 1) = 0, one
    // to the right gives 90 and one to the left -90.
    return std::atan2 (sx, -sy) * 180.0 / 3.141592653589793;
}

/** White pixels in the upper and in the lower half of a snapshot. */
std::pair<int, int> whitePixels (const juce::Image& image)
{
    int upper = 0, lower = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // The low alpha threshold lets a partly transparent highlight count, while the darkest
            // colour channel must still be nearly full.
            if (p.getAlpha() > 60 && std::min ({ p.getRed(), p.getGreen(), p.getBlue() }) >= 245)
                (y < image.getHeight() / 2 ? upper : lower) += 1;
        }
    return { upper, lower };
}
} // namespace

TEST (Art, EveryImageDecodesWithItsSizeAndChannels)
{
    const struct
    {
        const char* name;
        int width, height;
        bool alpha;
    } table[] = {
        { "leftPanelImage", 300, 1050, false },
        { "rightPanelImage", 300, 1050, false },
        { "meterFaceImage", 154, 106, true },
        { "stereoLinkLegendImage", 300, 170, true },
        { "bigKnobSkirtImage", 154, 154, true },
        { "bigKnobCentreImage", 154, 154, true },
        { "smallKnobSkirtImage", 90, 90, true },
        { "smallKnobCentreImage", 90, 90, true },
        { "trimPotBaseImage", 60, 60, true },
        { "trimPotScrewImage", 60, 60, true },
        { "blackButtonOffImage", 70, 80, true },
        { "blackButtonOnImage", 70, 80, true },
        { "whiteButtonOffImage", 70, 80, true },
        { "whiteButtonOnImage", 70, 80, true },
    };

    for (const auto& t : table)
    {
        const auto image = ostrid::artImage (t.name);
        // Stops here on a missing image, since its size and channels would mean nothing.
        ASSERT_TRUE (image.isValid()) << t.name;
        EXPECT_EQ (image.getWidth(), t.width) << t.name;
        EXPECT_EQ (image.getHeight(), t.height) << t.name;
        EXPECT_EQ (image.hasAlphaChannel(), t.alpha) << t.name;
    }

    // The lit meter window carries an alpha channel but covers the face completely.
    const auto meter = ostrid::artImage ("meterFaceImage");
    // The panel's meter face is marked opaque, and JUCE then skips painting what lies behind it. A
    // pixel with alpha below 255 would therefore have no proper background.
    for (int y = 0; y < meter.getHeight(); ++y)
        for (int x = 0; x < meter.getWidth(); ++x)
            ASSERT_EQ (meter.getPixelAt (x, y).getAlpha(), 255) << x << "," << y;

    EXPECT_FALSE (ostrid::artImage ("noSuchImage").isValid());
}

TEST (Knobs, PointerSweepsPlusMinus148AndAHalfDegrees)
{
    const struct
    {
        double value;
        double degrees;
    } positions[] = { { 0.0, -148.5 }, { 0.5, 0.0 }, { 1.0, 148.5 }, { 0.25, -74.25 } };

    // The sweep covers 297 degrees, so the angle is -148.5 + 297 * value: 0.25 gives -148.5 +
    // 74.25 = -74.25.
    for (const auto& p : positions)
    {
        SmallFerroKnob small;
        setUpRotary (small, 90);
        small.setValue (p.value, juce::dontSendNotification);
        const auto snapshot = small.createComponentSnapshot (small.getLocalBounds(), true, 1.0f);
        // The pointer sits on the skirt's rim, outside the 68-pixel centre.
        EXPECT_NEAR (pointerAngle (snapshot, 36.0, 44.0), p.degrees, 2.0) << "small at " << p.value;

        BigFerroKnob big;
        setUpRotary (big, 154);
        big.setValue (p.value, juce::dontSendNotification);
        const auto bigSnapshot = big.createComponentSnapshot (big.getLocalBounds(), true, 1.0f);
        // The larger ring matches the 154-pixel knob, whose edge lies 77 pixels from the centre.
        EXPECT_NEAR (pointerAngle (bigSnapshot, 60.0, 74.0), p.degrees, 2.0) << "big at " << p.value;
    }
}

TEST (Knobs, BigKnobStopsAre29Point7DegreesApart)
{
    BigFerroKnob big;
    setUpRotary (big, 154);
    big.setRange (0.0, 1.0, 0.1);
    for (int stop = 0; stop <= 10; ++stop)
    {
        // The added 0.04 is less than half a step, so 0.34 goes back to 0.3, at -59.4 degrees. At
        // the last stop 1.04 is limited to 1.0.
        big.setValue (stop * 0.1 + 0.04, juce::dontSendNotification); // snaps to the stop
        EXPECT_NEAR (big.getValue(), stop * 0.1, 1e-9);
        const auto snapshot = big.createComponentSnapshot (big.getLocalBounds(), true, 1.0f);
        EXPECT_NEAR (pointerAngle (snapshot, 60.0, 74.0), -148.5 + 29.7 * stop, 2.0) << stop;
    }
}

TEST (Knobs, LightEdgeOnTopForKnobsButNotForTrimmers)
{
    for (double value : { 0.0, 0.3, 0.5, 0.8, 1.0 })
    {
        SmallFerroKnob small;
        setUpRotary (small, 90);
        small.setValue (value, juce::dontSendNotification);
        const auto s = small.createComponentSnapshot (small.getLocalBounds(), true, 1.0f);
        // The light edge runs along the upper rim of the skirt, whatever the angle.
        const auto [upper, lower] = whitePixels (s);
        // Counting the halves separately shows that the highlight stays on top while the pointer
        // turns; an edge turning with the knob would reach the lower half at some of these values.
        EXPECT_GE (upper, 8) << value;
        EXPECT_LE (lower, 2) << value;

        TrimPot trim;
        setUpRotary (trim, 60);
        trim.setValue (value, juce::dontSendNotification);
        const auto t = trim.createComponentSnapshot (trim.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (whitePixels (t).first, 0) << value;
    }
}

TEST (Knobs, NonSquareBoundsScaleToTheShorterSideAndTurnAboutTheCentre)
{
    SmallFerroKnob wide;
    setUpRotary (wide, 90);
    // The drawn square is 90 pixels wide and runs from x = 45 to 135. The angle is measured about
    // the middle of the whole image, so it comes out right only if the knob turns about that
    // point.
    wide.setBounds (0, 0, 180, 90);
    wide.setValue (1.0, juce::dontSendNotification);
    const auto s = wide.createComponentSnapshot (wide.getLocalBounds(), true, 1.0f);
    EXPECT_NEAR (pointerAngle (s, 36.0, 44.0), 148.5, 2.0);
    EXPECT_EQ (s.getPixelAt (10, 45).getAlpha(), 0); // nothing drawn beyond the centred square
}

TEST (Knobs, ANullImageLeavesOnlyTheOther)
{
    SmallFerroKnob knob;
    setUpRotary (knob, 90);
    knob.setValue (0.5, juce::dontSendNotification);
    knob.centreImage = {};
    const auto withoutCentre = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    EXPECT_GT (withoutCentre.getPixelAt (45, 45).getAlpha(), 200); // the skirt shows through
    knob.skirtImage = {};
    const auto nothing = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    // A coarse grid of each fifth pixel is enough to notice an image that is still drawn.
    for (int y = 0; y < 90; y += 5)
        for (int x = 0; x < 90; x += 5)
            ASSERT_EQ (nothing.getPixelAt (x, y).getAlpha(), 0);
}

TEST (PushButtons, PictureFollowsTheToggleStateOnly)
{
    const auto pixels = [] (juce::Button& b) { return b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f); };
    // Compares pixel by pixel over the size of a, so both snapshots must have the same size.
    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    BlackPushButton black;
    WhitePushButton white;
    for (juce::Button* b : { (juce::Button*) &black, (juce::Button*) &white })
    {
        b->setBounds (0, 0, 35, 40);
        const auto released = pixels (*b);

        // setState changes the mouse look without touching the toggle state, which keeps the two
        // apart in this test.
        b->setState (juce::Button::buttonDown);
        EXPECT_TRUE (same (pixels (*b), released)); // pressing shows nothing new
        b->setState (juce::Button::buttonOver);
        EXPECT_TRUE (same (pixels (*b), released));
        b->setState (juce::Button::buttonNormal);

        // A click must not latch the button by itself; the toggle state is set from outside.
        EXPECT_FALSE (b->getClickingTogglesState());
        b->setToggleState (true, juce::dontSendNotification);
        const auto latched = pixels (*b);
        EXPECT_FALSE (same (latched, released));

        // At 35 x 40 the 70 x 80 art is drawn at half size, filling the bounds.
        EXPECT_GT (latched.getPixelAt (17, 15).getAlpha(), 200);
    }
}

TEST (Needle, BallisticsFromRest)
{
    // The needle takes its starting time when it is built, so the clock has to be set first.
    fakeNow = 1000;
    FerroSmallVu vu (fakeClock());
    EXPECT_EQ (vu.needlePosition, 0.5f);

    // The figures follow from velocity = 0.6 * old + 0.4 * (target - position) / dt, with a target
    // of 0.05. First step: 0.4 * -0.45 / 0.04 = -4.5, and 0.5 - 4.5 * 0.04 = 0.32. Second: -2.7 -
    // 2.7 = -5.4, giving 0.104.
    const struct
    {
        float velocity, position;
    } steps[] = { { -4.5f, 0.32f }, { -5.4f, 0.104f } };

    for (const auto& s : steps)
    {
        fakeNow += 40;
        vu.setValue (0.0f);
        EXPECT_NEAR (vu.needleVelocity, s.velocity, 1e-5f);
        EXPECT_NEAR (vu.needlePosition, s.position, 1e-6f);
    }

    // Third step overshoots: clamped at 0 and held while the velocity turns.
    fakeNow += 40;
    vu.setValue (0.0f);
    EXPECT_EQ (vu.needlePosition, 0.0f);
    // Counts the unbroken run at 0 from the first step on; a later return to 0 is not added,
    // because heldFor then no longer equals i.
    int heldFor = 0;
    for (int i = 0; i < 200; ++i)
    {
        fakeNow += 40;
        vu.setValue (0.0f);
        if (vu.needlePosition == 0.0f && heldFor == i)
            ++heldFor;
    }
    EXPECT_GE (heldFor, 1);
    EXPECT_NEAR (vu.needlePosition, 0.05f, 1e-4f);
}

TEST (Needle, SameMillisecondAndCounterWrap)
{
    fakeNow = 500;
    FerroSmallVu vu (fakeClock());
    vu.setValue (20.0f); // dt = 0: no movement, velocity from the 10 ms floor
    EXPECT_EQ (vu.needlePosition, 0.5f);
    // A reading of 20 has its target at 0.86, so the velocity is 0.36 / 0.01 * 0.4 = 14.4.
    EXPECT_NEAR (vu.needleVelocity, ((0.86f - 0.5f) / 0.01f) * 0.4f, 1e-4f);

    // This is 20 below 2^32, so the unsigned difference to 20 is 40 and the first step matches the
    // one from rest.
    fakeNow = 0xffffffecu;
    FerroSmallVu wrapped (fakeClock());
    fakeNow = 20; // 40 ms later, across the wrap
    wrapped.setValue (0.0f);
    EXPECT_NEAR (wrapped.needleVelocity, -4.5f, 1e-5f);
    EXPECT_NEAR (wrapped.needlePosition, 0.32f, 1e-6f);

    // Readings of 100 dB and more, or not a number, read as full scale.
    for (float r : { 100.0f, 1000.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        fakeNow = 0;
        FerroSmallVu full (fakeClock());
        // Twelve seconds of fake time, long enough to come to rest at full scale.
        for (int i = 0; i < 300; ++i)
        {
            fakeNow += 40;
            full.setValue (r);
        }
        EXPECT_NEAR (full.needlePosition, 0.95f, 1e-4f) << r;
    }
}

TEST (Needle, RedLinesSitWhereTheScaleSays)
{
    // The scale runs from right to left: the line sits at (1 - position) * 52, so 0.05 gives 49.4
    // and 0.86 gives 7.28.
    const struct
    {
        float reading;
        float rightLineX;
    } cases[] = { { 0.0f, 49.4f }, { 20.0f, 7.28f } };

    for (const auto& c : cases)
    {
        fakeNow = 0;
        FerroSmallVu vu (fakeClock());
        vu.setBounds (0, 0, 52, 24);
        for (int i = 0; i < 400; ++i)
        {
            fakeNow += 40;
            vu.setValue (c.reading);
        }
        EXPECT_NEAR ((1.0f - vu.needlePosition) * 52.0f, c.rightLineX, 0.01f);

        const auto s = vu.createComponentSnapshot (vu.getLocalBounds(), true, 1.0f);
        double weighted = 0.0, total = 0.0;
        for (int x = 0; x < 52; ++x)
        {
            // Row 12 is the middle of the 24-pixel height. Lines at fractional positions spread
            // over neighbouring pixels, so each is weighted by its alpha to find the centre of the
            // ink.
            const auto p = s.getPixelAt (x, 12);
            weighted += p.getAlpha() * (x + 0.5);
            total += p.getAlpha();
            if (p.getAlpha() > 0)
            {
                EXPECT_GT (p.getRed(), 200);
                EXPECT_LT (p.getGreen(), 80);
            }
        }
        // Guards the division below when no line was drawn at all.
        ASSERT_GT (total, 0.0);
        // Two one-pixel lines centred on x - 1 and x: their ink centres on x - 0.5.
        EXPECT_NEAR (weighted / total, c.rightLineX - 0.5, 0.3) << c.reading;
    }
}
