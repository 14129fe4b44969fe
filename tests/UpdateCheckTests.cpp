// The update notice against a real HTTP server on this machine.
#include "PlateView.h"
#include "ProcessorHelpers.h"
#include "formats/juce/PluginEditor.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// The button is looked up by name through a temporary PlateView, so the reference belongs to the
// panel and holds only as long as the panel does.
juce::HyperlinkButton& link (const ModuleTarnUI& panel)
{
    return testing_support::PlateView (panel).part<juce::HyperlinkButton> ("updateLink");
}

// What the server does once it has read and counted a request. The first two send the page and
// differ only in the status line; the others leave the client without a complete answer.
enum class Behaviour
{
    answer,
    notFound,
    hangUp,
    neverAnswer,
    trickle // a byte every 10 ms of an endless answer
};

/** A one-page HTTP server on 127.0.0.1, on a port the system picks. */
class LocalServer : private juce::Thread
{
public:
    // Binds before the thread starts, so isListening() and site() are settled when the constructor
    // returns. A client that connects before run() is accepting waits in the system's queue.
    LocalServer (Behaviour b, juce::String page)
        : juce::Thread ("test server")
        , behaviour (b)
        , body (std::move (page))
    {
        listening = listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~LocalServer() override
    {
        // The order matters: the flag ends the loops that hold a connection open, closing the
        // listener releases a thread waiting for the next client, and only then is the thread
        // joined. It has to happen here, because run() uses members that are destroyed after this
        // body.
        signalThreadShouldExit();
        listener.close();
        stopThread (5000);
    }

    // Needs no lock: the flag is written once, before the thread exists.
    bool isListening() const { return listening; }
    // Returns a copy made under the lock, since the server thread may be storing another request
    // meanwhile.
    juce::String request() const
    {
        const juce::ScopedLock sl (requestLock);
        return lastRequest;
    }
    // The base address without a path; the client adds /versions.xml itself. The port exists only
    // once the listener is bound.
    juce::String site() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }
    int requests() const { return requestCount.load(); }

private:
    // Serves one connection at a time. The two behaviours that hold on to their client end the
    // thread afterwards, so such a server takes a single request.
    void run() override
    {
        while (! threadShouldExit())
        {
            // Blocks until a client connects or the destructor closes the listener; the latter
            // gives null and ends the thread.
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
            if (connection == nullptr)
                return;

            juce::String received;
            char buffer[1024];
            // The request may come in pieces, so it is gathered up to the blank line that ends the
            // headers; a GET has no body to read after that. Two seconds of silence end the wait,
            // well inside the five the destructor allows.
            while (! received.contains ("\r\n\r\n") && connection->waitUntilReady (true, 2000) == 1)
            {
                // The false asks for whatever has arrived. Waiting for all 1024 bytes would stall
                // on a short request.
                const int n = connection->read (buffer, (int) sizeof (buffer), false);
                if (n <= 0)
                    break;
                received += juce::String::fromUTF8 (buffer, n);
            }
            {
                const juce::ScopedLock sl (requestLock);
                lastRequest = received;
            }
            // Counted after the text is stored, so a test that sees the count rise can read that
            // request, and before the behaviours part, so a request that gets no answer counts
            // too.
            ++requestCount;

            if (behaviour == Behaviour::neverAnswer)
            {
                // The connection stays in scope here, so the client sees an open line with nothing
                // on it rather than a hang-up.
                while (! threadShouldExit())
                    wait (20);
                return;
            }
            // Leaving this round destroys the connection, which closes it before a byte of answer
            // is sent.
            if (behaviour == Behaviour::hangUp)
                continue;

            if (behaviour == Behaviour::trickle)
            {
#ifdef SIGPIPE
                std::signal (SIGPIPE, SIG_IGN); // the client hangs up on it: no signal for that
#endif
                // The head already carries a complete version element, yet the notice must stay
                // hidden. At one byte every 10 ms the promised 1000000 bytes would take nearly
                // three hours, so only the client's own deadline ends the exchange.
                const juce::String head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000000\r\n\r\n<versions><OSTRID>2.0</OSTRID>";
                connection->write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
                // A failed write means the client has gone, which ends the trickle as the exit
                // flag does.
                while (! threadShouldExit() && connection->write (" ", 1) == 1)
                    wait (10);
                return;
            }

            // Content-Length counts bytes, so the length is taken from the UTF-8 form and not from
            // the number of characters.
            const auto utf8 = body.toStdString();
            // The page goes out with a 404 as well: the "not found" row offers 9.9.9, so only the
            // status can keep it hidden.
            const juce::String status = behaviour == Behaviour::notFound ? "404 Not Found" : "200 OK";
            const juce::String head = "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: "
                + juce::String ((int) utf8.size()) + "\r\nConnection: close\r\n\r\n";
            connection->write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
            connection->write (utf8.data(), (int) utf8.size());
        }
    }

    const Behaviour behaviour;
    const juce::String body;
    juce::StreamingSocket listener;
    bool listening = false;
    std::atomic<int> requestCount { 0 };
    juce::CriticalSection requestLock;
    juce::String lastRequest;
};

} // namespace

// Each row gets its own server and panel. 1.1.5 hides the notice while both 1.1.6 and 1.1.4 show
// it: what counts is that the version differs, not that it is higher.
TEST (UpdateNotice, ServerAnswersDecideTheNotice)
{
    const juce::String longVersion = juce::String::repeatedString ("9", 100);
    const struct
    {
        const char* name;
        Behaviour behaviour;
        juce::String body;
        const char* shown; // nullptr: hidden
    } cases[] = {
        { "same version", Behaviour::answer, "<versions><OSTRID>1.1.5</OSTRID></versions>", nullptr },
        { "same version, tag in lower case", Behaviour::answer, "<versions><ostrid>1.1.5</ostrid></versions>", nullptr },
        { "newer", Behaviour::answer, "<versions><OSTRID>1.1.6</OSTRID></versions>", "version 1.1.6 available" },
        { "older", Behaviour::answer, "<versions><OSTRID>1.1.4</OSTRID></versions>", "version 1.1.4 available" },
        { "whitespace around the same version", Behaviour::answer, "<versions><OSTRID>\n 1.1.5 </OSTRID></versions>", nullptr },
        { "whitespace around a newer one", Behaviour::answer, "<versions><OSTRID>\n 1.1.6 </OSTRID></versions>", "version 1.1.6 available" },
        { "a pre-release", Behaviour::answer, "<versions><OSTRID>1.2.0-beta+2</OSTRID></versions>", "version 1.2.0-beta+2 available" },
        { "empty element", Behaviour::answer, "<versions><OSTRID></OSTRID></versions>", nullptr },
        { "markup", Behaviour::answer, "<versions><OSTRID><![CDATA[<b>2.0</b>]]></OSTRID></versions>", nullptr },
        { "control characters", Behaviour::answer, "<versions><OSTRID>2.0&#7;</OSTRID></versions>", nullptr },
        { "prose", Behaviour::answer, "<versions><OSTRID>Visit our shop</OSTRID></versions>", nullptr },
        { "lower-case tag found", Behaviour::answer, "<v><other>3</other><ostrid>2.0</ostrid><OSTRID>4</OSTRID></v>", "version 2.0 available" },
        { "nested deeper", Behaviour::answer, "<versions><plugins><OSTRID>2.0</OSTRID></plugins></versions>", nullptr },
        { "only the root", Behaviour::answer, "<OSTRID>2.0</OSTRID>", nullptr },
        { "longer than the plate shows", Behaviour::answer, "<versions><OSTRID>" + longVersion + "</OSTRID></versions>", nullptr },
        { "not XML", Behaviour::answer, "this is not a version document", nullptr },
        { "empty body", Behaviour::answer, "", nullptr },
        { "not found", Behaviour::notFound, "<versions><OSTRID>9.9.9</OSTRID></versions>", nullptr },
        { "hangs up", Behaviour::hangUp, "", nullptr },
#if ! JUCE_WINDOWS
        // Within the deadline of the whole exchange (4 s), not once 64 KB have
        // come. (Not under Wine, whose WinINet ignores the time-outs it is given.)
        { "trickles", Behaviour::trickle, "", nullptr },
#endif
    };

    auto processor = testing_support::makePrepared (2);

    // Declared before the panels that take its address, so it outlives them.
    ostrid::ProcessorPlate connection (*processor);
    for (const auto& c : cases)
    {
        LocalServer server (c.behaviour, c.body);
        ASSERT_TRUE (server.isListening());

        ModuleTarnUI panel (&connection);
        panel.updateNotice().site = server.site();
        // Calls the timer's callback directly instead of waiting for it to fall due. The check is
        // a single shot, so the timer must be stopped right afterwards.
        panel.timerCallback (ModuleTarnUI::updateCheckTimer);
        EXPECT_FALSE (panel.isTimerRunning (ModuleTarnUI::updateCheckTimer));
        // Messages have to be dispatched while waiting, or an outcome posted to this thread would
        // not arrive.
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return panel.updateNotice().finished(); })) << c.name;

        EXPECT_EQ (server.requests(), 1) << c.name;
        EXPECT_TRUE (server.request().startsWith ("GET /versions.xml HTTP/1.1\r\n")) << c.name << ": " << server.request();

        if (c.shown == nullptr)
        {
            EXPECT_FALSE (link (panel).isVisible()) << c.name;
        }
        else
        {
            EXPECT_TRUE (link (panel).isVisible()) << c.name;
            EXPECT_EQ (link (panel).getButtonText(), c.shown) << c.name;
        }

        // A second tick does not ask again.
        panel.timerCallback (ModuleTarnUI::updateCheckTimer);
        // Time for a second request, had one been sent, to reach the server and be counted.
        juce::Thread::sleep (20);
        EXPECT_EQ (server.requests(), 1) << c.name;
    }
}

TEST (UpdateNotice, NoServerMeansNoNotice)
{
    // Binding a port and releasing it gives an address that was free a moment ago, with nothing
    // listening on it.
    juce::String site;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        site = "http://127.0.0.1:" + juce::String (probe.getBoundPort());
    } // closed again: connections are refused

    auto processor = testing_support::makePrepared (2);

    ostrid::ProcessorPlate connection (*processor);
    ModuleTarnUI panel (&connection);
    panel.updateNotice().site = site;
    panel.timerCallback (ModuleTarnUI::updateCheckTimer);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return panel.updateNotice().finished(); }));
    EXPECT_FALSE (link (panel).isVisible());
}

TEST (UpdateNotice, ABuildWithoutTheCheckNeverAsks)
{
    LocalServer server (Behaviour::answer, "<versions><OSTRID>9.9.9</OSTRID></versions>");
    auto processor = testing_support::makePrepared (2);
    ostrid::ProcessorPlate connection (*processor);
    ModuleTarnUI panel (&connection);
    panel.updateNotice().site = server.site();
    panel.updateNotice().enabled = false; // what -DOSTRID_UPDATE_CHECK=OFF builds have
    panel.timerCallback (ModuleTarnUI::updateCheckTimer);
    // Finished straight after the tick, with no messages pumped: a disabled check has nothing to
    // wait for.
    EXPECT_TRUE (panel.updateNotice().finished());
    EXPECT_FALSE (panel.isTimerRunning (ModuleTarnUI::updateCheckTimer));
    // A stray request would come from elsewhere than this thread, so it gets time to arrive before
    // the count is read.
    juce::Thread::sleep (200);
    EXPECT_EQ (server.requests(), 0);
    EXPECT_FALSE (link (panel).isVisible());
}

TEST (UpdateNotice, ASilentServerNeitherFreezesTheEditorNorShowsANotice)
{
    LocalServer server (Behaviour::neverAnswer, {});
    auto processor = testing_support::makePrepared (2);
    ostrid::ProcessorPlate connection (*processor);
    ModuleTarnUI panel (&connection);
    panel.updateNotice().site = server.site();
    panel.timerCallback (ModuleTarnUI::updateCheckTimer);

    // While the request waits, the message thread carries on with the panel's work.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return server.requests() == 1; }));
    // The release label can show the new value only if the refresh ran while the request was still
    // open.
    processor->setParameter (2, 1.0f);
    panel.timerCallback (ModuleTarnUI::refreshTimer);
    EXPECT_EQ (testing_support::PlateView (panel).part<juce::Label> ("releaseLabel").getText(), "0.5 sec");
    // Still unfinished, or the label check above would not have happened during the request.
    EXPECT_FALSE (panel.updateNotice().finished());

    // The request gives up on its own after its time-out.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return panel.updateNotice().finished(); }, 20000));
    EXPECT_FALSE (link (panel).isVisible());
}

TEST (UpdateNotice, APanelClosedDuringTheRequestIsNeverTouched)
{
    LocalServer server (Behaviour::neverAnswer, {});
    auto processor = testing_support::makePrepared (2);
    ostrid::ProcessorPlate connection (*processor);

    auto panel = std::make_unique<ModuleTarnUI> (&connection);
    panel->updateNotice().site = server.site();
    panel->timerCallback (ModuleTarnUI::updateCheckTimer);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return server.requests() == 1; }));
    // The server is holding the request open at this point, so the panel goes while its check is
    // under way.
    panel.reset(); // cancels the request

    // The same through the request object alone: its answer never arrives once it is gone.
    auto called = std::make_shared<bool> (false);
    {
        LocalServer answering (Behaviour::answer, "<v><OSTRID>2.0</OSTRID></v>");
        // The callback shares ownership of the flag, so even a late call would write to valid
        // memory and be seen below.
        auto check = std::make_unique<UpdateCheck> (juce::URL (answering.site() + "/versions.xml"),
                                                    [called] (std::optional<juce::String>) { *called = true; });
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return answering.requests() == 1; }));
        // Sleeping dispatches nothing, so an answer posted now stays in the queue until the
        // request object is gone.
        juce::Thread::sleep (100); // let the answer be posted, if it comes
        check.reset();
    }
    // Runs what is left in the queue; an answer that outlived its request would set the flag here.
    for (int i = 0; i < 50; ++i)
        juce::dispatchNextMessageOnSystemQueue (true);
    EXPECT_FALSE (*called);
}
