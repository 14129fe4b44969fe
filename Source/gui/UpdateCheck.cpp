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
    if (published.equalsIgnoreCase (runningVersion))
        return std::nullopt;

    // A broken or hostile server must not fill the plate.
    return "version " + published.substring (0, maxShownVersionLength) + " available";
}
} // namespace ostrid

UpdateCheck::UpdateCheck (juce::URL versionDocument, Callback onResult, int timeout)
    : juce::Thread ("OSTRID update check")
    , url (std::move (versionDocument))
    , callback (std::move (onResult))
    , timeoutMs (timeout)
{
    startThread();
}

UpdateCheck::~UpdateCheck()
{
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
            while (! threadShouldExit() && ! stream.isExhausted() && body.getDataSize() < (size_t) limit)
            {
                const int n = stream.read (buffer, (int) sizeof (buffer));
                if (n <= 0)
                    break;
                body.write (buffer, (size_t) n);
            }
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
