#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "OstridVersion.h"

#include <functional>
#include <memory>
#include <optional>

namespace ostrid
{
/** The version this build compares with the published one: the same text the plate shows. */
constexpr const char* runningVersion = versionString;

/** Longest published version text the plate will show. */
constexpr int maxShownVersionLength = 32;

/** The published version in a version document: the text of the first
    direct child of the root named "OSTRID" (any letter case), whitespace
    kept. Nothing for a text that is not XML or has no such element. */
std::optional<juce::String> publishedVersion (const juce::String& documentText);

/** The notice for a published version, or nothing when it is the running one. */
std::optional<juce::String> updateNotice (const juce::String& published);
} // namespace ostrid

/** One fetch of the maker's version document on a background thread. The
    result reaches the callback on the message thread, at most once, and never
    after this object is gone: deleting it cancels the request. */
class UpdateCheck : private juce::Thread
{
public:
    using Callback = std::function<void (std::optional<juce::String> notice)>;

    UpdateCheck (juce::URL versionDocument, Callback onResult, int timeoutMs = 4000);
    ~UpdateCheck() override;

private:
    void run() override;

    const juce::URL url;
    const Callback callback;
    const int timeoutMs;
    // Owned and reset on the message thread; the worker only ever holds the weak side.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    const std::weak_ptr<bool> aliveForWorker { alive };
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE (UpdateCheck)
};
