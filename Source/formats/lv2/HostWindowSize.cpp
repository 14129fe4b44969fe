#include "HostWindowSize.h"

#include <X11/Xlib.h>

namespace ostrid
{
namespace
{
// A window gone between two looks must not end the host's process, as Xlib's
// own handler would.
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

HostWindowSize::HostWindowSize()
    : display (XOpenDisplay (nullptr))
{
}

HostWindowSize::~HostWindowSize()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

std::optional<std::pair<int, int>> HostWindowSize::of (unsigned long window) const
{
    if (display == nullptr || window == 0)
        return std::nullopt;
    auto* d = static_cast<Display*> (display);
    const auto previous = XSetErrorHandler (&ignoreError);
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    const bool known = XGetGeometry (d, (Window) window, &root, &x, &y, &width, &height, &border, &depth) != 0;
    XSync (d, False);
    XSetErrorHandler (previous);
    if (! known)
        return std::nullopt;
    return std::pair<int, int> ((int) width, (int) height);
}
} // namespace ostrid
