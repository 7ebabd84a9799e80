// vq530read --trace: the real program over the simulated modem and meter, one reply dropped on
// the way; the trace must hold the call and every try of every request.
#include "reader_fixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <map>
#include <string>
#include <utility>

namespace {

class ReaderTrace : public ReaderFixture {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        QFile file(prefix.path() + "/drive_c/vq530_4/gsm_csd.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[baza]\r\nkol_uzlov=1\r\ntel_1=ATD+79000000001\r\n"
                   "name_u1=\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF\r\n");
    }

    // Runs the program to its end; returns its exit code, and its log in `err`.
    int runReader(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VQ530_PREFIX", prefix.path());
        environment.insert("LC_ALL", "C.UTF-8");
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() + "/vq530read", arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    static QStringList callArguments() {
        return {"--port",         "5",  "--node",     "1",         "--read", "clock",
                "--escape-guard", "20", "--no-store", "--retries", "0"};
    }

    QString err;
};

TEST_F(ReaderTrace, ADroppedReplyShowsAsTheRequestsSecondTry) {
    startSimulator(modemOptions(200));
    // The connection start's second parameter: its first try gets no reply.
    simulator->injectFault(2, vq530sim::Fault::Drop);
    const QString trace = prefix.filePath("trace.jsonl");
    ASSERT_EQ(runReader(callArguments() << "--trace" << trace), 0) << err.toStdString();

    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GT(lines.size(), 2);
    EXPECT_TRUE(lines.last().isEmpty()) << "the last line ends with LF";
    std::vector<std::string> modem;
    // Per (operation, request): the outcomes of its tries, in order.
    std::map<std::pair<std::string, int>, std::vector<std::string>> tries;
    int framesSent = 0;
    for (const QByteArray& line : lines.first(lines.size() - 1)) {
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_EQ(o["node"].toString(), QStringLiteral("node 1 (Котельная)"));
        EXPECT_TRUE(QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs).isValid())
            << line.toStdString();
        const std::string op = o["op"].toString().toStdString();
        if (o["kind"].toString() == "modem") {
            modem.push_back(op + ": " + o["dir"].toString().toStdString() + ' ' +
                            o["text"].toString().toStdString());
        } else if (o["dir"].toString() == "tx") {
            ++framesSent;
            EXPECT_EQ(o["try"].toInt(),
                      static_cast<int>(tries[{op, o["request"].toInt()}].size()) + 1);
        } else if (o["outcome"].toString() != "stale") {
            tries[{op, o["request"].toInt()}].push_back(o["outcome"].toString().toStdString());
        }
    }
    // The call as the modem saw it: the check, the dial and its answer, the escape, the hang-up.
    EXPECT_EQ(modem, (std::vector<std::string>{
                         "modem check: tx AT",
                         "modem check: rx AT",
                         "modem check: rx OK",
                         "dial: tx ATD+79000000001",
                         "dial: rx ATD+79000000001",
                         "dial: rx CONNECT 9600",
                         "hang-up: tx +++",
                         "hang-up: rx OK",
                         "hang-up: tx ATH",
                         "hang-up: rx ATH",
                         "hang-up: rx OK",
                     }));
    const std::map<std::pair<std::string, int>, std::vector<std::string>> expected = {
        {{"connection start", 1}, {"ok"}},
        {{"connection start", 2}, {"timeout", "ok"}},
        {{"connection start", 3}, {"ok"}},
        {{"connection start", 4}, {"ok"}},
        {{"connection start", 5}, {"ok"}},
        {{"connection start", 6}, {"ok"}},
        {{"clock", 1}, {"ok"}},
    };
    EXPECT_EQ(tries, expected);
    // Every frame the meter received is in the trace.
    EXPECT_EQ(framesSent, simulator->requestCount());
}

TEST_F(ReaderTrace, ATraceThatCannotBeOpenedIsOneLineAndTheReadingGoesOn) {
    startSimulator(modemOptions(200));
    // A folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(prefix.filePath("trace.jsonl")));
    EXPECT_EQ(runReader(callArguments() << "--trace" << prefix.filePath("trace.jsonl")), 0)
        << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("cannot open the trace")), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("it is not a regular file"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("1 of 1 read"))) << err.toStdString();
}

} // namespace
