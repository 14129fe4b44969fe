#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ostrid
{
/** A number of the user guide, on one child of the plate. */
struct GuideMark
{
    int number;
    const char* child; // the plate's name for it
    const char* what;  // as the guide names it
};

const std::vector<GuideMark>& guideMarks();

/** The plate at twice its size, every mark drawn on it. */
juce::Image guidePlate();
} // namespace ostrid
