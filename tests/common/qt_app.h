#pragma once

#include <QApplication>

// GoogleTest's main creates no Qt application; suites that need one call this first.
inline QApplication& ensureQtApp() {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}
