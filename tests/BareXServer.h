#pragma once

// Include after gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

#include <cstdlib>

namespace testing_support
{
/** An X server without a window manager, as the tests' Xvfb is, made to look
    like a desktop's: the atoms a window manager would have made (JUCE asks its
    windows for them), and X errors counted rather than fatal, as a host's
    toolkit does. */
class BareXServer
{
public:
    BareXServer()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        for (const char* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, atom, False);
        XSync (display, False);
        errorCount() = 0;
        XSetErrorHandler ([] (Display*, XErrorEvent*) {
            ++errorCount();
            return 0;
        });
    }

    ~BareXServer()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool available() const { return display != nullptr; }
    static int& errorCount()
    {
        static int count = 0;
        return count;
    }

private:
    Display* display = nullptr;
};
} // namespace testing_support
