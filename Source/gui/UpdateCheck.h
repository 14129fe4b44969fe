#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

/** The notice for a published version (its whitespace trimmed), or nothing
    when it is the running one or is no version: empty, longer than the
    plate shows, or with any character but letters, digits and . - + _ ~. */
std::optional<juce::String> updateNotice (const juce::String& published);
} // namespace ostrid

/** One fetch of the maker's version document on a background thread. The
    result reaches the callback on the message thread, at most once, and never
    after this object is gone: deleting it cancels the request. */
class UpdateCheck : private juce::Thread
    , private juce::Timer
{
public:
    using Callback = std::function<void (std::optional<juce::String> notice)>;

    UpdateCheck (juce::URL versionDocument, Callback onResult, int timeoutMs = 4000);
    ~UpdateCheck() override;

private:
    void run() override;
    /** The whole exchange's deadline: a request still running is cancelled. */
    void timerCallback() override;

    const juce::URL url;
    const Callback callback;
    const int timeoutMs;
    // Owned and reset on the message thread; the worker only ever holds the weak side.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    const std::weak_ptr<bool> aliveForWorker { alive };
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;
    std::atomic<bool> expired { false };

    JUCE_DECLARE_NON_COPYABLE (UpdateCheck)
};

/** The plate's update notice: asks the maker's site once for the published
    version and shows a differing one on the plate's link. Lives on the
    message thread with the panel that owns it; the link is the panel's. */
class UpdateNotice
{
public:
    explicit UpdateNotice (juce::HyperlinkButton& link);

    /** Off in builds made without network code (and for distributions that forbid asking). */
    bool enabled = ostrid::updateCheckBuilt;

    /** The maker's site, where the version document and the download page live. */
    juce::String site { OSTRID_SITE };

    /** The page the link opens, on a site. */
    static juce::URL downloadPageOf (const juce::String& site) { return juce::URL (site + "/downloads.php"); }

    /** Starts the one check (later calls do nothing); the answer reaches the link on the message thread. */
    void run();

    /** True once the check has been answered (or failed, or was never to be asked). */
    bool finished() const noexcept { return done; }

private:
    juce::HyperlinkButton& link;
    std::unique_ptr<UpdateCheck> check; // deleting it cancels a request still on its way
    bool done = false;

    JUCE_DECLARE_NON_COPYABLE (UpdateNotice)
};
