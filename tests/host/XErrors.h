#pragma once

#include <dlfcn.h>

namespace kelvo::testhost
{
    /** A host carries on past an X error, as JUCE's own applications do; a test program is not one, and
        Xlib's default handler would end it at the first: on a display without a window manager, JUCE's
        window sets a property through an atom only a window manager creates (X_ChangeProperty with atom
        None, BadAtom). JUCE installs its handler in standalone applications only, so the plug-in leaves
        the host's handler alone. Message thread, before the first window opens. */
    inline void carryOnPastXErrors()
    {
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD))
            if (auto* setHandler = reinterpret_cast<void* (*) (int (*) (void*, void*))> (dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
    }
} // namespace kelvo::testhost
