#include "UpdateCheck.h"

namespace ostrid
{
std::optional<juce::String> publishedVersion (const juce::String& documentText)
{
    const auto xml = juce::parseXML (documentText);
    if (xml == nullptr)
        return std::nullopt;

    for (auto* child : xml->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("OSTRID"))
            return child->getAllSubText();

    return std::nullopt;
}

std::optional<juce::String> updateNotice (const juce::String& published)
{
    // Only what a version can be reaches the plate: a broken or hostile
    // server's markup, control characters or prose never do.
    const auto version = published.trim();
    if (version.isEmpty() || version.length() > maxShownVersionLength || ! version.containsOnly ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-+_~"))
        return std::nullopt;
    if (version.equalsIgnoreCase (runningVersion))
        return std::nullopt;
    return "version " + version + " available";
}
} // namespace ostrid

UpdateCheck::UpdateCheck (juce::URL versionDocument, Callback onResult, int timeout)
    : juce::Thread ("OSTRID update check")
    , url (std::move (versionDocument))
    , callback (std::move (onResult))
    , timeoutMs (timeout)
{
    startThread();
    // One deadline for connecting, waiting and reading: a server that trickles
    // its answer must not hold the thread and its socket for minutes.
    startTimer (timeoutMs);
}

void UpdateCheck::timerCallback()
{
    stopTimer();
    expired.store (true, std::memory_order_relaxed);
    const juce::ScopedLock sl (streamLock);
    if (activeStream != nullptr)
        activeStream->cancel();
}

UpdateCheck::~UpdateCheck()
{
    stopTimer();
    *alive = false;
    alive.reset();

    signalThreadShouldExit();
    {
        const juce::ScopedLock sl (streamLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }
    stopThread (timeoutMs + 2000);
}

void UpdateCheck::run()
{
    juce::String text;
#if OSTRID_UPDATE_CHECK
    {
        juce::WebInputStream stream (url, false);
        stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (3);

        {
            const juce::ScopedLock sl (streamLock);
            if (threadShouldExit())
                return;
            activeStream = &stream;
        }

        if (stream.connect (nullptr) && stream.getStatusCode() == 200)
        {
            // A version document is tiny; read no more than this of whatever comes.
            constexpr int limit = 64 * 1024;
            juce::MemoryOutputStream body;
            char buffer[4096];
            while (! threadShouldExit() && ! expired.load (std::memory_order_relaxed) && ! stream.isExhausted() && body.getDataSize() < (size_t) limit)
            {
                const int n = stream.read (buffer, (int) sizeof (buffer));
                if (n <= 0)
                    break;
                body.write (buffer, (size_t) n);
            }
            if (! expired.load (std::memory_order_relaxed)) // half a document says nothing
                text = body.toUTF8();
        }

        const juce::ScopedLock sl (streamLock);
        activeStream = nullptr;
    }
#endif

    if (threadShouldExit())
        return;

    std::optional<juce::String> notice;
    try
    {
        if (const auto version = ostrid::publishedVersion (text))
            notice = ostrid::updateNotice (*version);
    }
    catch (...)
    {
        notice.reset();
    }

    juce::MessageManager::callAsync ([stillWanted = aliveForWorker, cb = callback, notice] {
        if (const auto flag = stillWanted.lock(); flag != nullptr && *flag)
            cb (notice);
    });
}

UpdateNotice::UpdateNotice (juce::HyperlinkButton& l)
    : link (l)
{
}

void UpdateNotice::run()
{
    if (check != nullptr || done)
        return;

    if (! enabled)
    {
        // The notice simply never shows; nothing is asked of the network.
        done = true;
        return;
    }

    check = std::make_unique<UpdateCheck> (juce::URL (site + "/versions.xml"), [this] (std::optional<juce::String> notice) {
        if (notice)
            link.setButtonText (*notice);
        link.setVisible (notice.has_value());
        done = true;
    });
}
