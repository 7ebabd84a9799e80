// The reader's log lines in the journal: each with its priority when stderr is the journal's
// stream, plain everywhere else.

#include "reader_fixture.h"
#include "store/readings_store.h"
#include "store/store_location.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <sys/stat.h>

namespace {

// Call it after the RunLog on the file has gone out of scope and before fclose, because a
// std::tmpfile is deleted once it is closed.
QString readLog(std::FILE* file) {
    return QString::fromUtf8(writtenTo(file));
}

TEST(RunLogJournal, PrefixesTheLinePriorityOnlyForTheJournal) {
    // The same calls run in both modes, so the prefixes are the only difference allowed between
    // the two logs.
    for (const bool journal : {false, true}) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        {
            // The log lives in its own scope, so it is gone before the file is read back and
            // closed.
            vq530read::RunLog log(file, false, journal);
            log.line(QStringLiteral("node 1: clock: ok"));
            // The progress step must leave nothing in the file in either mode: the expected text
            // goes straight from node 1's line to node 2's failure.
            log.progress(QStringLiteral("node 2"), QStringLiteral("hourly"), 1, 10, 0);
            log.line(QStringLiteral("node 2: FAILED"), platform::LogPriority::Error);
            log.line(QStringLiteral("node 2: call ended"), platform::LogPriority::Warning);
        }
        // A line given no priority comes out as <6>, Error as <3> and Warning as <4>.
        const QString expected = journal ? QStringLiteral("<6>node 1: clock: ok\n"
                                                          "<3>node 2: FAILED\n"
                                                          "<4>node 2: call ended\n")
                                         : QStringLiteral("node 1: clock: ok\n"
                                                          "node 2: FAILED\n"
                                                          "node 2: call ended\n");
        EXPECT_EQ(readLog(file).toStdString(), expected.toStdString()) << journal;
        std::fclose(file);
    }
}

// A message spread over several lines (a database driver's, Qt's own) is one line of the log.
TEST(RunLogJournal, EveryMessageIsOneLine) {
    for (const bool journal : {false, true}) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        {
            vq530read::RunLog log(file, false, journal);
            // From here until the log's scope ends, Qt's own messages go to the log too, which the
            // qWarning below relies on.
            log.takeQtMessages();
            // The line break and tab inside the message become "; ", and the closing \r\n adds
            // neither a separator nor an empty line: "unexpectedly\n\tThis" is logged as
            // "unexpectedly; This".
            log.line(QStringLiteral("the store: server closed the connection unexpectedly\n\tThis "
                                    "probably means the server terminated abnormally\r\n"),
                     platform::LogPriority::Error);
            qWarning("Unable to free statement: server closed the connection unexpectedly\n\tThis "
                     "probably means the server terminated abnormally\n");
        }
        // Qt's message handler belongs to the whole process, so the log has to give it up when it
        // is destroyed. Otherwise this text would turn up in the file, and the comparison below
        // would fail.
        qWarning("after the log: not in it");
        const QString expected =
            QStringLiteral("%1the store: server closed the connection unexpectedly; This probably "
                           "means the server terminated abnormally\n"
                           "%2Unable to free statement: server closed the connection "
                           "unexpectedly; This probably means the server terminated abnormally\n")
                .arg(journal ? QStringLiteral("<3>") : QString(),
                     journal ? QStringLiteral("<4>") : QString());
        EXPECT_EQ(readLog(file).toStdString(), expected.toStdString()) << journal;
        std::fclose(file);
    }
}

// The real program with its stderr in a file, as systemd hands a service the journal's stream:
// JOURNAL_STREAM names that file, or is absent.
class ReaderJournal : public ReaderFixture {
protected:
    // Runs the reader once and returns the non-empty lines of its stderr. The checks inside are
    // EXPECT, because gtest's ASSERT macros need a function returning void; after a failed check
    // the run therefore goes on. The default exit code is 1 because node 2 of the node file
    // written here cannot be called.
    QStringList runReader(bool journal,
                          const QStringList& arguments = {"--port", "5", "--all-nodes", "--read",
                                                          "clock", "--retries", "0"},
                          int exitCode = 1, bool withNodeFile = true) {
        if (withNodeFile) {
            QFile nodeFile(prefix.path() + "/drive_c/vq530_4/gsm_csd.ini");
            EXPECT_TRUE(nodeFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Two nodes are declared but only tel_1 is given, so one run yields both a node that
            // is called and one that fails for want of a phone entry.
            nodeFile.write("[baza]\r\nkol_uzlov=2\r\ntel_1=ATD+79000000001\r\nname_u1=A\r\n"
                           "name_u2=B\r\n");
            nodeFile.close();
        }
        const QString errPath = prefix.path() + "/stderr.log";
        // The process appends to this file, so lines left by an earlier run in the same test would
        // be returned again.
        QFile::remove(errPath);
        QFile errFile(errPath);
        EXPECT_TRUE(errFile.open(QIODevice::WriteOnly));
        // The file has to exist before the process starts, since its device and inode numbers go
        // into JOURNAL_STREAM.
        struct stat status {};
        EXPECT_EQ(::fstat(errFile.handle(), &status), 0);
        errFile.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VQ530_PREFIX", prefix.path());
        environment.insert("LC_ALL", "C.UTF-8");
        // The tests may themselves run under systemd and inherit this variable, so it is cleared
        // first and set again only for the journal case.
        environment.remove("JOURNAL_STREAM");
        if (journal)
            environment.insert("JOURNAL_STREAM",
                               QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino));
        QProcess process;
        process.setProcessEnvironment(environment);
        // Append keeps the file created above, the one whose inode JOURNAL_STREAM names.
        process.setStandardErrorFile(errPath, QIODevice::Append);
        process.start(QCoreApplication::applicationDirPath() + "/vq530read", arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), exitCode) << arguments.join(u' ').toStdString();
        QFile written(errPath);
        EXPECT_TRUE(written.open(QIODevice::ReadOnly));
        // Skipping empty parts drops the piece after the last newline, which would fail the
        // callers' checks on how each line begins.
        return QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST_F(ReaderJournal, FailuresAreErrorsAndTheRestInfo) {
    startSimulator(modemOptions(200));
    const QStringList lines = runReader(true);
    // The beginnings of the lines, in their order.
    const QStringList expected = {
        "<6>node 1 (A): dialling ATD+79000000001",
        "<6>node 1 (A): clock: ok, ",
        "<6>node 1 (A): call ended",
        "<3>node 2 (B): FAILED, no phone entry in the node file",
        "<3>node 2 (B): FAILED: no phone entry in the node file",
        "<3>failed: node 2 (B): no phone entry in the node file",
        "<6>1 of 2 read",
    };
    // The position only moves forward, which is what checks the order. Lines matching no beginning
    // are passed over, and after one beginning is missed the later ones fail as well, since the
    // search has reached the end.
    qsizetype at = 0;
    for (const QString& beginning : expected) {
        while (at < lines.size() && !lines[at].startsWith(beginning))
            ++at;
        EXPECT_LT(at, lines.size()) << beginning.toStdString() << " in order in\n"
                                    << lines.join(u'\n').toStdString();
    }
    // The simulated meter's clock stands in 2024: against the PC's, a warning.
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QLatin1String("<3>")) ||
                    line.startsWith(QLatin1String("<6>")) ||
                    (line.startsWith(QLatin1String("<4>node 1 (A): the meter's clock")) &&
                     line.contains(QLatin1String("behind the PC's"))))
            << line.toStdString();
}

// A run that ends before its first call (a service whose instance file names a node file not
// made yet, a node list that is not there, arguments it cannot use) is a failure of the unit:
// `journalctl -p err` shows why.
TEST_F(ReaderJournal, ARunThatCannotBeginIsAnError) {
    // Exit code 1 goes with a node file or node list that is not there, 2 with arguments that
    // cannot be used. Both kinds must log with error priority.
    const struct {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{"--port", "5", "--all-nodes"}, 1},
        {{"--port", "5", "--node-list", "/nonexistent/nodes.csv"}, 1},
        {{"--read", "clock"}, 2},
        {{"--port", "5", "--no-such-option"}, 2},
        {{"--port", "5", "--speed", "1234"}, 2},
    };
    for (const auto& each : cases) {
        // No simulator is started, as these runs end before a call, and no node file is written,
        // which is what the first case depends on.
        const QStringList lines = runReader(true, each.arguments, each.exitCode, false);
        // Without this check a run that printed nothing would pass, because the loop below would
        // have no line to test.
        EXPECT_FALSE(lines.isEmpty()) << each.arguments.join(u' ').toStdString();
        for (const QString& line : lines)
            EXPECT_TRUE(line.startsWith(QLatin1String("<3>vq530read: ")) ||
                        line.startsWith(QLatin1String("<3>Try 'vq530read --help'")))
                << each.arguments.join(u' ').toStdString() << ": " << line.toStdString();
    }
}

// A night whose readings do not reach the store is a failure to see in `journalctl -p err`,
// though the reading goes on: a store that cannot be opened, and one that refuses the write.
TEST_F(ReaderJournal, AStoreThatFailsIsAnError) {
    startSimulator(modemOptions(200));
    // A plain file standing where the store's path needs a folder makes the store impossible to
    // open.
    QFile blocker(prefix.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString refusing = prefix.path() + "/refusing.sqlite";
    {
        QString error;
        // Opening the store here creates its tables, and the trigger below needs the reads table
        // to exist. The query is declared after the store, so it is destroyed first, and both are
        // gone before the reader opens the file.
        auto db = store::ReadingsStore::open(*store::parseStoreLocation(refusing, nullptr), &error);
        ASSERT_TRUE(db) << error.toStdString();
        QSqlQuery refuse(db->database());
        // The trigger aborts each insert into reads, so this store opens normally and fails only
        // when a read is written.
        ASSERT_TRUE(refuse.exec("CREATE TRIGGER refuse BEFORE INSERT ON reads "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    const struct {
        QString store;
        const char* says;
    } cases[] = {
        {blocker.fileName() + "/readings.sqlite", "cannot open the readings store"},
        {refusing, "not written to the readings store"},
    };
    for (const auto& each : cases) {
        // Node 2 alone already makes the exit code 1, so the code says nothing about the store;
        // only the log lines can show that failure.
        const QStringList lines =
            runReader(true, {"--port", "5", "--all-nodes", "--read", "clock", "--retries", "0",
                             "--escape-guard", "100", "--store", each.store});
        // The count guards against a run that never mentions the store, which the priority check
        // alone would let through.
        qsizetype found = 0;
        for (const QString& line : lines)
            if (line.contains(QLatin1String(each.says))) {
                ++found;
                EXPECT_TRUE(line.startsWith(QLatin1String("<3>"))) << line.toStdString();
            }
        EXPECT_GT(found, 0) << each.says << " in\n" << lines.join(u'\n').toStdString();
    }
}

TEST_F(ReaderJournal, PlainWhereStderrIsNotTheJournal) {
    startSimulator(modemOptions(200));
    const QStringList lines = runReader(false);
    // This compares whole lines, so a priority prefix on the line would make it fail.
    EXPECT_TRUE(
        lines.contains(QStringLiteral("node 2 (B): FAILED, no phone entry in the node file")))
        << lines.join(u'\n').toStdString();
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(u'<')) << line.toStdString();
}

} // namespace
