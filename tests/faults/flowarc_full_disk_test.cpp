// A report folder on a full disk, through the window: the report says why it failed, never
// that it succeeded, and the window goes on.

#include "archives/fake_meter.h"
#include "common/qt_app.h"
#include "faults/outcome.h"
#include "flowarc/tform1.h"
#include "platform/error_box.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The date, hour and minute here must match the 2024_05_17_12_30 in the linked file names below;
// the 5 seconds do not appear in them.
QDateTime fixedClock() {
    return QDateTime(QDate(2024, 5, 17), QTime(12, 30, 5));
}

TEST(FlowarcOnAFullDisk, EveryReportNamesTheFileAndTheCauseAndNeverSaysWritten) {
    ensureQtApp();
    QTemporaryDir prefix;
    qputenv("VQ530_PREFIX", prefix.path().toUtf8());
    const QString arc = prefix.path() + "/drive_c/vq530_4/arc";
    ASSERT_TRUE(QDir().mkpath(arc));
    // The fake meter's serial number is 0: the files of this start are 0D2024_05_17_12_30_*.
    for (const char* suffix : {"_par.txt", "_chas.txt", "_sut.txt", "_mes.txt"})
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"),
                                arc + "/0D2024_05_17_12_30" + QLatin1String(suffix)));
    QStringList errors;
    platform::setErrorPresenter([&](QWidget*, const QString& text) { errors << text; });
    // Declared before the window, which is given its address, so the meter outlives it.
    fakemeter::FakeMeter meter;
    auto window = std::make_unique<TForm1>(&meter, fixedClock);
    Form1Controls& c = window->c;
    // Start still succeeds: /dev/full opens like a normal file and fails only when data is written
    // to it, with ENOSPC. The failure is therefore left for each report button to meet.
    c.Button13->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(window->state.reports.ReportFilesOpen, 1);

    const std::pair<QPushButton*, const char*> reports[] = {{c.Button15, "_par.txt"},
                                                            {c.Button9, "_chas.txt"},
                                                            {c.Button11, "_sut.txt"},
                                                            {c.Button12, "_mes.txt"}};
    for (const auto& [button, suffix] : reports) {
        SCOPED_TRACE(suffix);
        // Both are emptied for each button, so the checks below see only what this click produced,
        // not a message or status left by an earlier report.
        errors.clear();
        c.Label52->clear();
        button->click();
        // Exactly one message per failed report; the assertion also stops the test before front()
        // would be called on an empty list.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.front().contains(QLatin1String(suffix))) << errors.front().toStdString();
        // The system's own text for ENOSPC, so the message must carry the cause as well as the
        // file name.
        EXPECT_TRUE(errors.front().contains(QStringLiteral("No space left on device")))
            << errors.front().toStdString();
        EXPECT_NE(c.Label52->text(), QStringLiteral("Архивы записаны"));
        EXPECT_NE(c.Label52->text(), QStringLiteral("Параметры записаны"));
        EXPECT_TRUE(button->isEnabled()); // the window goes on
    }
    // The window goes first, while the presenter and the prefix it was built with are still in
    // place; the presenter holds a reference to the local errors list, so it is removed before
    // that list ends.
    window.reset();
    platform::setErrorPresenter(nullptr);
    qunsetenv("VQ530_PREFIX");
    reportOutcome("report folder on a full disk, through the window", "4 reports",
                  "error names file and cause; no success shown");
}

} // namespace
