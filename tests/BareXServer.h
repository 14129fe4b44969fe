#pragma once

// Include after gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#ifdef OSTRID_HAVE_XTEST
 #include <X11/extensions/XTest.h>
#endif

#include <cstdlib>
#include <vector>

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

    /** The screen itself, for clicks outside every window. */
    unsigned long root() const { return DefaultRootWindow (display); }

    /** The first child window of a window (0: none), as a host finds the editor it embedded. */
    unsigned long firstChild (unsigned long window) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        unsigned long child = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && count > 0)
            child = children[0];
        if (children != nullptr)
            XFree (children);
        return child;
    }

    /** A left-button drag straight up from (x, y) inside a window, as the X server
        would deliver it from a hand on a mouse: press, moves with the button held,
        release, with `between` run after each (the host's idle or timer turns). */
    template <typename Between>
    void dragUp (unsigned long window, int x, int y, int steps, int stepPixels, Between&& between) const
    {
        auto send = [&] (int type, int atY, unsigned int state, long mask) {
            XEvent e {};
            e.xbutton.type = type;
            e.xbutton.display = display;
            e.xbutton.window = window;
            e.xbutton.root = DefaultRootWindow (display);
            e.xbutton.x = e.xbutton.x_root = x;
            e.xbutton.y = e.xbutton.y_root = atY;
            e.xbutton.state = state;
            e.xbutton.button = Button1;
            e.xbutton.same_screen = True;
            if (type == MotionNotify)
                e.xmotion.is_hint = NotifyNormal;
            XSendEvent (display, window, True, mask, &e);
            XFlush (display);
            for (int turn = 0; turn < 5; ++turn)
                between();
        };
        send (ButtonPress, y, 0, ButtonPressMask);
        for (int i = 1; i <= steps; ++i)
            send (MotionNotify, y - i * stepPixels, Button1Mask, PointerMotionMask | ButtonMotionMask);
        send (ButtonRelease, y - steps * stepPixels, Button1Mask, ButtonReleaseMask);
    }
#ifdef OSTRID_HAVE_XTEST
    /** Moves the X server's pointer to a place on the screen. */
    void moveTo (int rootX, int rootY) const
    {
        XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
        XFlush (display);
    }

    /** A key pressed and released, to the window under the pointer (no window manager: focus follows it). */
    void key (unsigned long keysym) const
    {
        const auto code = XKeysymToKeycode (display, keysym);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XFlush (display);
    }

    /** A press and release of a mouse button (1 left, 2 middle, 3 right) at
        (x, y) inside a window, through the X server's own pointer (XTest): the
        pointer really moves there, as a popup menu that opens at the pointer
        needs. `dragPixels` moves the pointer up with the button held. */
    template <typename Between>
    void click (unsigned long window, int x, int y, unsigned int button, int dragPixels, Between&& between) const
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
        // Long enough for a toolkit that polls the pointer (a popup menu) to see each step.
        const auto settle = [&] {
            XFlush (display);
            for (int turn = 0; turn < 25; ++turn)
                between();
        };
        XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
        settle();
        XTestFakeButtonEvent (display, button, True, CurrentTime);
        settle();
        for (int moved = 6; moved <= dragPixels; moved += 6)
        {
            XTestFakeMotionEvent (display, -1, rootX, rootY - moved, CurrentTime);
            settle();
        }
        XTestFakeButtonEvent (display, button, False, CurrentTime);
        settle();
    }
#endif

    /** The mapped windows directly under the root, with their places on screen. */
    std::vector<XWindowAttributes> topLevelWindows() const
    {
        std::vector<XWindowAttributes> found;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes a {};
                if (XGetWindowAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable)
                    found.push_back (a);
            }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    /** A window of the test's own on the screen, as a host's window that
        embeds an editor; 0 if none could be made. */
    unsigned long createWindow (int width, int height) const
    {
        const auto window = XCreateSimpleWindow (display, root(), 0, 0, (unsigned int) width, (unsigned int) height, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
        return window;
    }

    void destroyWindow (unsigned long window) const
    {
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    /** Resizes a window as a host resizes the editor it embedded. */
    void resize (unsigned long window, int width, int height) const
    {
        XResizeWindow (display, window, (unsigned int) width, (unsigned int) height);
        XFlush (display);
    }

    /** A pixel of a window as it shows on screen, 0xRRGGBB. */
    unsigned long pixelAt (unsigned long window, int x, int y) const
    {
        XImage* image = XGetImage (display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        const unsigned long pixel = XGetPixel (image, 0, 0) & 0xffffffu;
        XDestroyImage (image);
        return pixel;
    }

    static int& errorCount()
    {
        static int count = 0;
        return count;
    }

private:
    Display* display = nullptr;
};
} // namespace testing_support
