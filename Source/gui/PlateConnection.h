#pragma once

#include "../ParameterSet.h"

namespace ostrid
{
/** What the front plate shows and moves, whatever it is attached to: the
    processor (VST3, Standalone), an LV2 host's ports, the CLAP's engine. The
    plate calls it on the message thread only. */
class PlateConnection
{
public:
    virtual ~PlateConnection() = default;

    /** The live settings in the models' units, for the controls and readouts. */
    virtual ParameterSet settings() const = 0;

    /** What the meter shows: dB of gain reduction. */
    virtual double meterReading() const = 0;

    /** A user's change: the gesture's brackets, and each value in between (normalised). */
    virtual void beginGesture (int index) = 0;
    virtual void setParameter (int index, float normalised) = 0;
    virtual void endGesture (int index) = 0;

    /** The oversampling factor (1: off) where the plate's menu offers it; a
        connection that cannot carry the user's choice to the processing
        instance offers none. */
    virtual bool offersOversampling() const { return false; }
    virtual int oversampling() const { return 1; }
    virtual void setOversampling (int /*factor*/) {}
};
} // namespace ostrid
