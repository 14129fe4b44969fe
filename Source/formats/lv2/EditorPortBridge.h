#pragma once

#include "gui/PlateConnection.h"

#include <cstdint>
#include <functional>

namespace ostrid::lv2
{
/** The plate's connection in an LV2 UI: the control ports' values as the host
    reports them (the UI never reaches the processing instance), the user's
    moves out as port writes, its gestures as touches. A value that came from
    the host is never written back to it. The menu's oversampling goes out as
    a message, where the UI can send one; the factor shown is the one the
    instance runs, read from the latency it reports. */
class EditorPortBridge : public PlateConnection
{
public:
    using WritePort = std::function<void (std::uint32_t port, float value)>;
    using TouchPort = std::function<void (std::uint32_t port, bool grabbed)>;
    using SendFactor = std::function<void (int factor)>;

    EditorPortBridge (WritePort write, TouchPort touch, SendFactor sendFactor = {});

    /** A port's value as the host reports it (float protocol). */
    void portEvent (std::uint32_t port, float value);

    ParameterSet settings() const override { return values; }
    double meterReading() const override;
    void beginGesture (int index) override;
    void setParameter (int index, float normalised) override;
    void endGesture (int index) override;
    bool offersOversampling() const override { return sendFactor != nullptr; }
    int oversampling() const override { return factor; }
    void setOversampling (int factor) override;

private:
    ParameterSet values;
    double meter = 0.0; // the processing instance's needle port
    int factor = 1;
    WritePort write;
    TouchPort touch;
    SendFactor sendFactor;
};
} // namespace ostrid::lv2
