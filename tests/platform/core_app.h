#pragma once

#include <QCoreApplication>

// The serial library needs an event loop, not a window system: suites of this folder share one
// core application, whichever creates it first.
inline void ensureCoreApp() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}
