// The user guide's picture: the plate as the editor draws it, at the
// processor's initial settings, with the guide's numbers beside its controls.
// It is made from the running panel and its layout, so it cannot drift from
// what users see.
#include "GuidePlate.h"

#include "gui/ModuleTarnUI.h"

namespace
{
/** The plate's settings at a fresh stereo instance; nothing is sent anywhere. */
struct FreshInstance : ostrid::PlateConnection
{
    ParameterSet settings() const override
    {
        ParameterSet s;
        s.mono = false;
        return s;
    }
    double meterReading() const override { return 0.0; }
    void beginGesture (int) override {}
    void setParameter (int, float) override {}
    void endGesture (int) override {}
};
} // namespace

namespace ostrid
{
const std::vector<GuideMark>& guideMarks()
{
    // The guide's numbers, in the order its text explains the controls.
    static const std::vector<GuideMark> marks {
        { 1, "inKnob", "In" },
        { 2, "outKnob", "Out" },
        { 3, "meterFace", "the gain-reduction meter" },
        { 4, "rel1Button", "Rel 1" },
        { 5, "rel2Button", "Rel 2" },
        { 6, "dsButton", "D-S" },
        { 7, "modeLButton", "Mode C, L, OFF" },
        { 8, "ceilingKnob", "Ceiling" },
        { 9, "attackKnob", "Attack" },
        { 10, "stereoLinkKnob", "Stereo Link" },
        { 11, "mixKnob", "Mix" },
        { 12, "levelTrim", "Calibration" },
        { 13, "analogTrim", "Analog" },
    };
    return marks;
}

juce::Image guidePlate()
{
    FreshInstance fresh;
    ModuleTarnUI panel (&fresh);
    panel.refreshFromProcessor();
    // The version changes with every release; the picture need not.
    if (auto* version = panel.part ("versionLabel"))
        version->setVisible (false);

    constexpr float scale = 2.0f;
    auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, scale);
    juce::Graphics g (image);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    for (const auto& mark : guideMarks())
    {
        const auto* control = panel.part (mark.child);
        if (control == nullptr)
            continue;
        // A badge on the control's top right corner, inside the plate.
        const auto box = control->getBounds().toFloat() * scale;
        const float r = 12.0f;
        const auto centre = juce::Point<float> (juce::jmin (box.getRight(), (float) image.getWidth() - r - 1.0f), juce::jmax (box.getY(), r + 1.0f));
        const auto badge = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre);
        g.setColour (juce::Colour (0xfff2c230));
        g.fillEllipse (badge);
        g.setColour (juce::Colours::black);
        g.drawEllipse (badge, 1.5f);
        g.drawText (juce::String (mark.number), badge, juce::Justification::centred, false);
    }
    return image;
}
} // namespace ostrid
