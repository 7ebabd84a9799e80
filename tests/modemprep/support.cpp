/*
 * Gives the window tests their surroundings: one QApplication, a temporary configuration folder,
 * event-loop pumping and captured error messages. Static initialisers register the application
 * with GoogleTest and set XDG_CONFIG_HOME before main, while the application itself is built
 * later, when the test run starts. A listener then clears the settings file before each test.
 */
#include "support.h"

#include "platform/error_box.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace modemtest {
namespace {

class QtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps references to argc and argv, so they must outlive it.
        static int argc = 1;
        static char name[] = "test_modemprep";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

private:
    std::unique_ptr<QApplication> app;
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const qtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

// Built on first call, so it is ready when the static initialiser below needs it.
QTemporaryDir& configDir() {
    static QTemporaryDir dir;
    return dir;
}

class ForgetSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        QSettings settings(modemprepSettingsFile(), QSettings::IniFormat);
        settings.clear();
        settings.sync();
    }
};

[[maybe_unused]] const bool configHomeSet = [] {
    if (!configDir().isValid()) {
        // Without it the settings would land in the real home.
        std::fprintf(stderr, "cannot create a temporary configuration folder\n");
        std::abort();
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir().path()));
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetSettings);
    return true;
}();

} // namespace

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Events run before the check and the check before the deadline, so even a timeout of 0
        // tests the condition once.
        QCoreApplication::processEvents();
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

QByteArray toBytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QString configHome() {
    return configDir().path();
}

QString modemprepSettingsFile() {
    return configHome() + QStringLiteral("/vq530/modemprep.conf");
}

ErrorCapture::ErrorCapture() {
    platform::setErrorPresenter(
        [this](QWidget*, const QString& message) { captured.append(message); });
}

ErrorCapture::~ErrorCapture() {
    // The presenter holds a pointer to this object, so it must go with it.
    platform::setErrorPresenter(nullptr);
}

} // namespace modemtest
