#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{
/** What an input file's own bytes say of its audio, held against the file's
    real size before any sample is read: a header can claim hours that are
    not there, or give no length at all (a recorder that never finished it). */
struct InputAudit
{
    juce::String problem;           // why it cannot be rendered; empty when it can
    juce::int64 frames = 0;         // whole frames in the file, to render
    juce::int64 declaredFrames = 0; // what the header gives
    bool lengthUnknown = false;     // the header's length is a placeholder: `frames` is what the file holds
    bool truncated = false;         // the file ends before its header says

    // A WAV of 64-bit floats, which the framework's reader refuses: read here.
    bool float64 = false;
    juce::int64 dataStart = 0;
    int channels = 0;
    double sampleRate = 0.0;
};

/** Reads the header of a WAV, AIFF or FLAC file (a FLAC is decoded through
    once, since only its frames tell how much of it is whole). */
InputAudit auditInput (const juce::File& file);

/** A reader for an audited file that ends where its audio really ends;
    nothing when the framework cannot read it either. */
std::unique_ptr<juce::AudioFormatReader> openAudited (const juce::File& file, const InputAudit& audit);
} // namespace render
