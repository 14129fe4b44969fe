#pragma once

#include "gui/ModuleTarnUI.h"

#include <stdexcept>
#include <string>

namespace testing_support
{
/** What a test sees of the plate: a control found by the name of the
    parameter it moves, any other child by its name on the plate. One that is
    missing, or of another kind, fails the test with its name. */
class PlateView
{
public:
    explicit PlateView (const ModuleTarnUI& p)
        : panel (&p)
    {
    }

    static int parameterIndex (const char* name)
    {
        for (int i = 0; i < ostrid::numParameters; ++i)
            if (juce::String (ostrid::parameterName (i)) == name)
                return i;
        throw std::runtime_error (std::string ("no parameter ") + name);
    }

    /** The rotary control of a parameter ("In", "Ceiling", "Level"). */
    juce::Slider& knob (const char* parameter) const
    {
        return as<juce::Slider> (panel->controlFor (parameterIndex (parameter)), parameter);
    }

    /** The button of a switch ("Rel1", "DS"), or of Mode the one for `mode`. */
    juce::Button& button (const char* parameter, ostrid::Mode mode = ostrid::Mode::compress) const
    {
        return as<juce::Button> (panel->controlFor (parameterIndex (parameter), mode), parameter);
    }

    /** Any child by its name on the plate ("levelLabel", "grMeter"). */
    template <typename Child = juce::Component>
    Child& part (const char* name) const
    {
        return as<Child> (panel->part (name), name);
    }

private:
    template <typename Child>
    static Child& as (juce::Component* c, const char* what)
    {
        if (auto* child = dynamic_cast<Child*> (c))
            return *child;
        throw std::runtime_error (std::string ("the plate has no such control: ") + what);
    }

    const ModuleTarnUI* panel;
};
} // namespace testing_support
