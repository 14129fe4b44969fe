#pragma once

// Where everything sits on the front plate, in editor pixels at 100 %. The
// editor places its controls here and the art tool paints the plate's knob
// rings, button holes and recesses around the same boxes (at twice the size),
// so a control moves in this one place.
namespace ostrid::layout
{
struct Box
{
    int x, y, w, h;

    constexpr float centreX() const noexcept { return (float) x + (float) w * 0.5f; }
    constexpr float centreY() const noexcept { return (float) y + (float) h * 0.5f; }
};

constexpr int plateWidth = 300, plateHeight = 525;
constexpr int faceWidth = 150; // the left face, then the right one

/** The plate's paint (0xAARRGGBB), also what shows around it in a host window larger than the editor. */
constexpr unsigned int plateArgb = 0xff141414;

// clang-format off
constexpr Box releaseLabel       { 0, 199, 75, 16 };
constexpr Box versionLabel       { 154, 6, 62, 24 };
constexpr Box updateLink         { 150, 481, 150, 21 };
constexpr Box meterFace          { 36, 118, 77, 53 };
constexpr Box inKnob             { 21, 44, 45, 45 };
constexpr Box outKnob            { 83, 44, 45, 45 };
constexpr Box ceilingKnob        { 38, 383, 77, 77 };
constexpr Box modeCButton        { 94, 218, 35, 40 };
constexpr Box rel1Button         { 20, 218, 35, 40 };
constexpr Box modeLButton        { 94, 258, 35, 40 };
constexpr Box modeOffButton      { 94, 298, 35, 40 };
constexpr Box rel2Button         { 20, 258, 35, 40 };
constexpr Box dsButton           { 20, 298, 35, 40 };
constexpr Box grMeter            { 46, 135, 52, 24 };
constexpr Box attackKnob         { 202, 42, 45, 45 };
constexpr Box stereoLinkLegend   { 150, 130, 150, 85 };
constexpr Box stereoLinkKnob     { 202, 142, 45, 45 };
constexpr Box levelTrim          { 172, 354, 28, 28 };
constexpr Box levelLabel         { 150, 378, 75, 24 };
constexpr Box analogTrim         { 247, 354, 28, 28 };
constexpr Box humLabel           { 225, 378, 75, 24 };
constexpr Box calibrationCaption { 150, 330, 75, 24 };
constexpr Box analogCaption      { 225, 330, 75, 24 };
constexpr Box ratioLabel         { 75, 199, 75, 16 };
constexpr Box mixKnob            { 202, 242, 45, 45 };
// clang-format on
} // namespace ostrid::layout
