#pragma once

#include "flowview/report/report_parser.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Readable strings in the failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// What one file or byte string reads as: its blocks and its messages.
struct ParsedReport {
    QList<flowview::ReportBlock> blocks;
    QList<flowview::ParseMessage> messages;
};

inline ParsedReport parseBytes(const QByteArray& bytes, const QString& name = "x_chas.txt") {
    ParsedReport parsed;
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    flowview::parseReport(
        buffer, name, [&](flowview::ReportBlock&& block) { parsed.blocks.append(block); },
        [&](const flowview::ParseMessage& message) { parsed.messages.append(message); });
    return parsed;
}

inline QString archiveGolden(const char* name) {
    return QStringLiteral(VQ_SOURCE_DIR "/tests/archives/data/") + QLatin1String(name);
}
inline QString paramGolden(const char* name) {
    return QStringLiteral(VQ_SOURCE_DIR "/tests/params/data/") + QLatin1String(name);
}
inline QString viewerData(const QString& name) {
    return QStringLiteral(VQ_TEST_DATA_DIR "/") + name;
}

// A missing golden file fails the test that reads it.
inline QByteArray readGolden(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.isEmpty()) << path.toStdString();
    return bytes;
}

inline std::string messagesText(const ParsedReport& parsed) {
    std::string out;
    for (const auto& message : parsed.messages)
        out += message.toString().toStdString() + "\n";
    return out;
}

// Words of the English messages left in a window's text: Latin words of three letters or more
// outside the quoted lines of the file, but for names that are no English (UTF-8, Toc, FIFO).
inline QStringList englishWordsIn(QString text) {
    static const QRegularExpression quotedLine(QStringLiteral("\"[^\"]*\""));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    text.remove(quotedLine);
    QStringList words;
    for (const auto& match : word.globalMatch(text))
        words.append(match.captured());
    words.removeIf([](const QString& name) {
        return QStringList{"UTF", "Windows", "Toc", "FIFO"}.contains(name);
    });
    return words;
}

// The real program, with no display at all: no DISPLAY, no QT_QPA_PLATFORM.
struct ProgramRun {
    int exitCode;
    QString out;
    QString err;
    bool finished; // false: killed at the time limit
};

// The program is built beside the test binaries.
inline QString flowviewProgram() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() +
           QStringLiteral("/flowview");
}

// Runs flowview; a run that outlives the time limit is killed and fails the test.
inline ProgramRun runFlowview(const QStringList& arguments, int timeLimitMs = 60000,
                              const std::function<void()>& inChild = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(flowviewProgram(), arguments);
    const bool finished = process.waitForFinished(timeLimitMs);
    EXPECT_TRUE(finished) << "flowview " << arguments.join(' ').toStdString()
                          << " still runs after " << timeLimitMs << " ms";
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    return {finished ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()), finished};
}
