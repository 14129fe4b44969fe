#pragma once

#include "gui/PlateConnection.h"

#include <cstdint>
#include <functional>

namespace ostrid::lv2
{
/** The plate's connection in an LV2 UI: the control ports' values as the host
    reports them (the UI never reaches the processing instance), the user's
    moves out as port writes, its gestures as touches. A value that came from
    the host is never written back to it. */
class EditorPortBridge : public PlateConnection
{
public:
    using WritePort = std::function<void (std::uint32_t port, float value)>;
    using TouchPort = std::function<void (std::uint32_t port, bool grabbed)>;

    EditorPortBridge (WritePort write, TouchPort touch);

    /** A port's value as the host reports it (float protocol). */
    void portEvent (std::uint32_t port, float value);

    ParameterSet settings() const override { return values; }
    double meterReading() const override;
    void beginGesture (int index) override;
    void setParameter (int index, float normalised) override;
    void endGesture (int index) override;

private:
    ParameterSet values;
    double meter = 0.0; // the processing instance's needle port
    WritePort write;
    TouchPort touch;
};
} // namespace ostrid::lv2
