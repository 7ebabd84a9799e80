#pragma once

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace platform {

// The standard error box. Tests replace the presenter to collect the messages instead of
// opening a modal box; nullptr restores the box.
using ErrorPresenter = std::function<void(QWidget* parent, const QString& message)>;
void setErrorPresenter(ErrorPresenter presenter);
void showErrorBox(QWidget* parent, const QString& message);

// Runs one handler of a window: an exception that escapes it ends the handler and is shown in
// the error box; the window goes on.
template <class Handler> void guarded(QWidget* parent, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showErrorBox(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorBox(parent, QStringLiteral("Unknown error"));
    }
}

} // namespace platform
