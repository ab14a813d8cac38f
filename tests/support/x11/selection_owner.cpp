/*
 * Asks the X server for a selection's owner over a short-lived connection.
 */
#include "tests/support/x11/selection_owner.h"

#include <X11/Xlib.h>

namespace testsupport {

bool selectionOwned(const std::string& display, const char* name)
{
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return false;
    // False creates a missing atom, so an unknown name simply has no owner.
    const Atom selection = XInternAtom(dpy, name, False);
    const bool owned = selection != None && XGetSelectionOwner(dpy, selection) != None;
    XCloseDisplay(dpy);
    return owned;
}

} // namespace testsupport
