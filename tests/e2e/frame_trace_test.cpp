// The window's recording of the exchange: switched in the status bar's context menu, kept in
#include "flowarc/window_settings.h"
// the settings, and writing every try of the real window's requests to the trace file.

#include "window_fixture.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <map>

namespace {

class FrameTraceE2E : public WindowFixture {
protected:
    void SetUp() override {
        settingsExisted = QFile::exists(settingsFile());
        {
            QSettings settings = flowarc::windowSettings();
            settings.setValue("trace/enabled", true);
            settings.setValue("trace/file", tracePath());
        }
        WindowFixture::SetUp();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        QSettings settings = flowarc::windowSettings();
        settings.remove("trace");
        settings.sync();
        if (!settingsExisted)
            QFile::remove(settingsFile());
    }
    static QString settingsFile() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               "/vq530/flowarc.conf";
    }
    QString tracePath() const { return prefix.path() + "/trace.jsonl"; }
    QList<QJsonObject> traceLines() const {
        QFile file(tracePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QJsonObject> lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        return lines;
    }
    bool settingsExisted = false;
};

TEST_F(FrameTraceE2E, EveryTryOfTheWindowsRequestsIsRecordedUntilSwitchedOff) {
    // The menu keeps its entries and gains the switch, last; the setting has turned it on.
    const QList<QAction*> menu = c().StatusBar1->actions();
    ASSERT_EQ(menu.size(), 4);
    EXPECT_EQ(menu[3], c().recordExchange);
    EXPECT_EQ(menu[3]->text(), QStringLiteral("Записывать обмен с прибором в файл"));
    EXPECT_TRUE(c().recordExchange->isChecked());

    // The second parameter of the connection start fails its checksum once.
    simulator->injectFault(2, vq530sim::Fault::CorruptChecksum);
    c().Button13->click();
    ASSERT_EQ(window->state.reports.ReportFilesOpen, 1);

    std::map<int, std::vector<std::string>> outcomes; // request -> its tries' outcomes
    int sent = 0;
    for (const QJsonObject& o : traceLines()) {
        EXPECT_EQ(o["op"].toString(), "connection start");
        // The window's clock, with the PC's offset.
        EXPECT_TRUE(o["time"].toString().startsWith("2024-05-17T12:30:05.000"))
            << o["time"].toString().toStdString();
        if (o["dir"].toString() == "tx")
            ++sent;
        else if (o["outcome"].toString() != "stale")
            outcomes[o["request"].toInt()].push_back(o["outcome"].toString().toStdString());
    }
    EXPECT_EQ(sent, simulator->requestCount());
    ASSERT_EQ(outcomes.size(), 6u);
    EXPECT_EQ(outcomes[2], (std::vector<std::string>{"checksum", "ok"}));
    EXPECT_EQ(outcomes[6], (std::vector<std::string>{"ok"}));

    // Switched off: the next reading leaves the file alone, and the choice is kept.
    const qsizetype recorded = traceLines().size();
    c().recordExchange->trigger();
    EXPECT_FALSE(c().recordExchange->isChecked());
    c().Button5->click();
    EXPECT_EQ(traceLines().size(), recorded);
    window.reset();
    window = std::make_unique<TForm1>(&line, [] { return fixedClock(); });
    EXPECT_FALSE(c().recordExchange->isChecked());

    // A trace that cannot be opened leaves recording off; the window goes on.
    {
        QSettings settings = flowarc::windowSettings();
        settings.setValue("trace/file", prefix.path()); // a folder
    }
    c().recordExchange->trigger();
    EXPECT_FALSE(c().recordExchange->isChecked());
    EXPECT_FALSE(window->recordingExchange());
    c().Button13->click();
    EXPECT_EQ(window->state.reports.ReportFilesOpen, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace
