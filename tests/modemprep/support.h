#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace modemtest {

// Lets the event loop run (the port's background reads and writes happen there) until `done`
// holds or `timeoutMs` has passed; returns whether it held.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 3000);
// Lets the event loop run for a while, to give bytes that should not come a chance to come.
void pumpFor(int ms);

QByteArray toBytes(const std::vector<std::uint8_t>& bytes);

// The folder that stands for the user's configuration folder (XDG_CONFIG_HOME) in every test
// program that links this file, so that the window's remembered settings never touch the real
// home. It is set before main, since QSettings reads it once per process, and every test starts
// with the window's settings cleared.
QString configHome();
// Where the window keeps its settings under configHome().
QString modemprepSettingsFile();

// Collects what would go to the error box while it lives.
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    const QStringList& messages() const { return captured; }

private:
    QStringList captured;
};

} // namespace modemtest
