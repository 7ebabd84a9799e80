/*
 * Builds what a report needs without a device: a FlowState whose link talks to a FakeMeter, a view
 * whose callbacks append to lists, a fixed clock and a temporary drive. SetUp wires these. A test
 * then calls connectionStartValues and openReportFiles as far as its case needs them, runs a
 * report and checks the lists, the meter and the files.
 */
#pragma once

#include "archives/fake_meter.h"
#include "meter/flow_state.h"
#include "platform/cp1251.h"
#include "platform/host_paths.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// The program-wide state wired to a fake meter, a temporary drive C for the report files, and a
// view that records what the operation shows.
class ReportFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(prefix.path() + "/drive_c/vq530_4/arc"));
        savedLocale = QLocale();

        state = std::make_unique<FlowState>();
        state->link.settings = {1, 1, 11, 200};
        // The link gets a plain pointer; `meter` is declared before `state` and is therefore
        // destroyed after it.
        state->link.line = &meter;
        meterlink::fillDecimalDivisors(state->DecimalDivisors);
        params::fillParamNames(state->ParamNames);

        view.setStatusText = [this](const QString& text) {
            statusTexts << text;
        };
        view.setProgress = [this](int position) {
            progress.push_back(position);
        };
        view.setCounterText = [this](const QString& text) {
            counterTexts << text;
        };
        view.appendDiagnostic = [this](const QString& text) {
            diagnostics << text;
        };
        view.now = [this] {
            return clock;
        };
    }

    void TearDown() override {
        QLocale::setDefault(savedLocale);
        qunsetenv("VQ530_PREFIX");
    }

    // What the connection start leaves for the archive reports: serial number 812, report day
    // 25.9 and G max 50, 500, 5, 20000 (3, 2, 4 and 0 decimals).
    void connectionStartValues() {
        auto& bank = state->ParamValues;
        bank.parameter(0) = 812;
        bank.parameter(3) = static_cast<double>(25.9f);
        bank.parameter(10) = 50;
        bank.parameter(20) = 500;
        bank.parameter(30) = 5;
        bank.parameter(40) = 20000;
        // The formats are derived from the G max values, so the bank must be filled first.
        params::setChannelFormats(state->ColumnFormats, bank);
        params::copyChannelFormatsForDump(state->ColumnFormats);
    }

    void openReportFiles() {
        for (std::size_t i = 0; i < 4; ++i) {
            state->reports.files[i].bind(params::reportFolder + "812D2024_05_17_13_45" +
                                         params::reportFileSuffixes[i]);
            state->reports.files[i].create();
        }
        state->reports.ReportFilesOpen = 1;
    }

    // An unreadable file also gives an empty array, so an empty result alone does not prove that
    // the file exists.
    QByteArray written(params::ReportFileIndex index) {
        QFile file(platform::hostPathOf(state->reports[index].windowsPath()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool fileExists(params::ReportFileIndex index) {
        return QFile::exists(platform::hostPathOf(state->reports[index].windowsPath()));
    }

    // Compares whole files; on a difference, names the first line that differs.
    static void expectGolden(const QByteArray& actual, const QString& goldenName) {
        QFile golden(QStringLiteral(VQ_TEST_DATA_DIR "/") + goldenName);
        // A failed ASSERT leaves only this function, and the calling test goes on.
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly))
            << "missing golden file " << goldenName.toStdString();
        const QByteArray expected = golden.readAll();
        if (actual == expected)
            return;
        // Split at LF only: a CR stays at the end of its line, so a missing CR counts as a
        // difference.
        const QList<QByteArray> want = expected.split('\n');
        const QList<QByteArray> got = actual.split('\n');
        for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i) {
            const QByteArray a = i < got.size() ? got[i] : QByteArray("<none>");
            const QByteArray b = i < want.size() ? want[i] : QByteArray("<none>");
            if (a != b) {
                ADD_FAILURE() << goldenName.toStdString() << " differs at line " << i + 1
                              << "\n  expected: " << platform::fromCp1251(b).toStdString()
                              << "\n  actual:   " << platform::fromCp1251(a).toStdString();
                return;
            }
        }
        ADD_FAILURE() << goldenName.toStdString() << " differs";
    }

    QTemporaryDir prefix;
    QLocale savedLocale;
    fakemeter::FakeMeter meter;
    std::unique_ptr<FlowState> state;
    OperationView view;
    QStringList statusTexts;
    std::vector<int> progress;
    QStringList counterTexts;
    QStringList diagnostics;
    // Makes May 2024 the current month for the daily report, whatever day the tests run.
    QDateTime clock{QDate(2024, 5, 17), QTime(13, 45, 10)};
};
