#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A control that answers the left button only: a right click anywhere on the
    plate opens its zoom menu and must never also turn a knob or press a button
    (a host's window may scale the plate under the pointer). */
template <typename Control>
class LeftButtonOnly : public Control
{
public:
    using Control::Control;

    void mouseDown (const juce::MouseEvent& e) override
    {
        pressed = isPlainLeft (e);
        if (pressed)
            Control::mouseDown (e);
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (pressed)
            Control::mouseDrag (e);
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (pressed)
            Control::mouseUp (e);
        pressed = false;
    }
    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (isPlainLeft (e))
            Control::mouseDoubleClick (e);
    }

private:
    static bool isPlainLeft (const juce::MouseEvent& e) noexcept
    {
        return e.mods.isLeftButtonDown() && ! e.mods.isPopupMenu();
    }

    bool pressed = false;
};

/** A knob of the plate: a lobed skirt turned with the value, a fixed centre over it. */
class FerroKnob : public LeftButtonOnly<juce::Slider>
{
public:
    FerroKnob (const char* skirtArt, const char* centreArt);
    ~FerroKnob() override;

    void paint (juce::Graphics&) override;
    void resized() override {}

    juce::Image skirtImage;
    float knobPosition = 0.0f;
    juce::Image centreImage;
};

/** Large knob, with a red centre. */
class BigFerroKnob : public FerroKnob
{
public:
    BigFerroKnob()
        : FerroKnob ("bigKnobSkirtImage", "bigKnobCentreImage")
    {
    }
};

/** Small knob, with a teal centre. */
class SmallFerroKnob : public FerroKnob
{
public:
    SmallFerroKnob()
        : FerroKnob ("smallKnobSkirtImage", "smallKnobCentreImage")
    {
    }
};

/** Screwdriver trimmer: a slotted screw turned with the value over a fixed base. */
class TrimPot : public LeftButtonOnly<juce::Slider>
{
public:
    TrimPot();
    ~TrimPot() override;

    void paint (juce::Graphics&) override;
    void resized() override {}

    juce::Image screwImage;
    float knobPosition = 0.0f;
    juce::Image baseImage;
};

/** Latching push button. Its picture follows only the toggle state, which its
    owner sets; clicking does not change it. */
class PlatePushButton : public LeftButtonOnly<juce::Button>
{
public:
    PlatePushButton (const char* offArt, const char* onArt);
    ~PlatePushButton() override;

    void resized() override {}
    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    juce::Image offImage;
    juce::Image onImage;
};

/** Push button with a black cap (the modes). */
class BlackPushButton : public PlatePushButton
{
public:
    BlackPushButton()
        : PlatePushButton ("blackButtonOffImage", "blackButtonOnImage")
    {
    }
};

/** Push button with a white cap (release and de-ess). */
class WhitePushButton : public PlatePushButton
{
public:
    WhitePushButton()
        : PlatePushButton ("whiteButtonOffImage", "whiteButtonOnImage")
    {
    }
};

/** The gain-reduction needle: a thin red line that swings with mass and
    damping towards the reading, in real elapsed time. */
class FerroSmallVu : public juce::Component
{
public:
    using MillisecondClock = std::function<juce::uint32()>;

    /** The clock is the framework's millisecond counter unless a test gives another. */
    explicit FerroSmallVu (MillisecondClock clock = &juce::Time::getMillisecondCounter);
    ~FerroSmallVu() override;

    /** One reading of gain reduction in dB (0 = none). */
    void setValue (float reductionDb);

    void paint (juce::Graphics&) override;
    void resized() override {}

    float needlePosition = 0.5f;
    float needleVelocity = 0.0f;
    float smoothing = 0.4f;
    juce::uint32 lastUpdateMs = 0;

private:
    MillisecondClock clock;
};

namespace ostrid
{
/** Rotation of a knob's moving picture for a position 0..1, in radians
    (clockwise on screen, 0 = pointer straight up; +-148.5 degrees at the ends). */
float knobAngle (float position) noexcept;

/** The embedded art by its name ("bigKnobSkirtImage" ...), decoded through the
    image cache; a null image for an unknown name or undecodable data. */
juce::Image artImage (const char* name);
} // namespace ostrid
