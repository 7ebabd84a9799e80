/*
 * Sends each error text to one process-wide presenter, or to a message box while that is empty.
 */
#include "platform/error_box.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {
namespace {
ErrorPresenter& presenter() {
    // Built on first use, so static initialisation order does not matter.
    static ErrorPresenter current;
    return current;
}
} // namespace

void setErrorPresenter(ErrorPresenter replacement) {
    presenter() = std::move(replacement);
}

void showErrorBox(QWidget* parent, const QString& message) {
    if (presenter()) {
        presenter()(parent, message);
        return;
    }
    QMessageBox::critical(parent, QApplication::applicationName(), message);
}

} // namespace platform
