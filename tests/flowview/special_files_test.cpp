// Paths that are no report file: an export never writes over a report, a device, a FIFO, a
// socket or a folder, and the viewer never blocks on, spins on or silently skips an input it
// cannot read as a regular file. Each case runs the real program with a short time limit.
//
// Nothing here can harm the machine if the code under test is wrong: the devices an export
// might replace are either made by the test (as root) or /dev/null where /dev is not writable.
#include "common/reliability_log.h"
#include "flowview/report/csv_output.h"
#include "flowview_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int shortLimitMs = 10000;
const char* csvHeader = "file,line,meter,report,record,time,";

bool isRoot() {
    return ::geteuid() == 0;
}

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// What a path is and holds, links not followed and followed, for a before/after comparison.
std::string describe(const QString& path) {
    struct stat own {};
    if (::lstat(encoded(path).constData(), &own) != 0)
        return "missing";
    std::string out;
    if (S_ISLNK(own.st_mode))
        out += "link to " + QFile::symLinkTarget(path).toStdString() + ", ";
    struct stat target {};
    if (::stat(encoded(path).constData(), &target) != 0)
        return out + "dangling";
    if (S_ISREG(target.st_mode)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return out + "unreadable file";
        return out + "file " + file.readAll().toHex().toStdString();
    }
    if (S_ISCHR(target.st_mode))
        return out + "char device " + std::to_string(major(target.st_rdev)) + ":" +
               std::to_string(minor(target.st_rdev));
    if (S_ISDIR(target.st_mode))
        return out + "folder of " +
               QDir(path)
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                   .join(',')
                   .toStdString();
    if (S_ISFIFO(target.st_mode))
        return out + "fifo";
    if (S_ISSOCK(target.st_mode))
        return out + "socket";
    return out + "other";
}

// A scratch folder with a report to read, and the special files the cases make in it.
class Scratch {
public:
    Scratch() {
        EXPECT_TRUE(dir_.isValid());
        report_ = put("in/812D2024_05_05_10_00_chas.txt",
                      readGolden(archiveGolden("hourly_2024_05_05.txt")));
    }
    ~Scratch() {
        // Put back what a case took away, so that the folder can be removed.
        for (const QString& path : locked_)
            ::chmod(encoded(path).constData(), 0700);
    }

    QString path(const QString& name) const { return dir_.filePath(name); }
    const QString& report() const { return report_; }

    QString put(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes);
        return path(name);
    }
    QString folder(const QString& name) {
        EXPECT_TRUE(QDir().mkpath(path(name)));
        return path(name);
    }
    QString fifo(const QString& name) {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        EXPECT_EQ(::mkfifo(encoded(path(name)).constData(), 0600), 0) << std::strerror(errno);
        return path(name);
    }
    QString link(const QString& name, const QString& target) {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        EXPECT_EQ(::symlink(encoded(target).constData(), encoded(path(name)).constData()), 0)
            << std::strerror(errno);
        return path(name);
    }
    QString socket(const QString& name) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray where = encoded(path(name));
        EXPECT_LT(where.size(), static_cast<qsizetype>(sizeof address.sun_path));
        std::memcpy(address.sun_path, where.constData(),
                    std::min(sizeof address.sun_path - 1, static_cast<size_t>(where.size())));
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        ::close(fd);
        return path(name);
    }
    // A character device that may be lost: as root one made here (the null device's numbers),
    // otherwise /dev/null, which only root could replace.
    QString device() {
        if (isRoot()) {
            const QString made = path("null_device");
            if (::mknod(encoded(made).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                unsafe = true; // no device of our own (a container without CAP_MKNOD)
            return made;
        }
        if (::access("/dev", W_OK) == 0)
            unsafe = true; // an export done wrong could replace /dev/null
        return QStringLiteral("/dev/null");
    }
    QString unreadable(const QString& path) {
        EXPECT_EQ(::chmod(encoded(path).constData(), 0), 0);
        locked_.append(path);
        return path;
    }
    // A sparse file: its size costs no disk and no time.
    QString sized(const QString& name, qint64 size) {
        QFile file(put(name, {}));
        EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(size));
        return path(name);
    }

    bool unsafe = false; // no device here that may be lost: the case is skipped

private:
    QTemporaryDir dir_;
    QString report_;
    QStringList locked_;
};

// ---- The CSV output ----

struct RefusedOutput {
    const char* name;
    // Makes OUT in the scratch folder; the inputs are the scratch report and these.
    QString (*make)(Scratch& s, QStringList& alsoRead);
    const char* says;
};

const RefusedOutput refusedOutputs[] = {
    // "flowview --csv a_sut.txt b_chas.txt": OUT forgotten, a report taken for it.
    {"forgotten_out_a_report",
     [](Scratch& s, QStringList&) {
         return s.put("812D2024_05_05_10_00_sut.txt",
                      readGolden(archiveGolden("daily_leap_2024_02_10.txt")));
     },
     "it is a report file (--csv takes the output file first)"},
    {"report_under_another_name",
     [](Scratch& s, QStringList&) {
         return s.put("notes.txt", readGolden(paramGolden("param_two_reports.txt")));
     },
     "it is a report file"},
    {"report_behind_a_link",
     [](Scratch& s, QStringList&) {
         const QString report = s.put("812D2024_05_05_10_00_mes.txt",
                                      readGolden(archiveGolden("monthly_2024_05_comma.txt")));
         return s.link("out.csv", report);
     },
     "it is a report file"},
    {"new_file_named_like_a_report",
     [](Scratch& s, QStringList&) { return s.path("813D2024_05_05_10_00_chas.txt"); },
     "it is a report file"},
    {"one_of_the_inputs",
     [](Scratch& s, QStringList& alsoRead) {
         alsoRead.append(s.put("list.txt", "not a report\n"));
         return alsoRead.last();
     },
     "it is one of the files to read"},
    {"fifo", [](Scratch& s, QStringList&) { return s.fifo("out.csv"); }, "it is a FIFO"},
    {"link_to_fifo", [](Scratch& s, QStringList&) { return s.link("out.csv", s.fifo("pipe")); },
     "it is a FIFO"},
    {"device", [](Scratch& s, QStringList&) { return s.device(); }, "it is a device"},
    {"link_to_device", [](Scratch& s, QStringList&) { return s.link("out.csv", s.device()); },
     "it is a device"},
    {"socket", [](Scratch& s, QStringList&) { return s.socket("out.csv"); }, "it is a socket"},
    {"folder",
     [](Scratch& s, QStringList&) {
         s.put("out/kept.txt", "kept\n");
         return s.path("out");
     },
     "it is a folder"},
    {"link_to_folder",
     [](Scratch& s, QStringList&) { return s.link("out.csv", s.folder("elsewhere")); },
     "it is a folder"},
};

class RefusedOutputs : public testing::TestWithParam<RefusedOutput> {};

TEST_P(RefusedOutputs, AreNamedWithTheReasonAndLeftAsTheyWere) {
    Scratch scratch;
    QStringList alsoRead;
    const QString out = GetParam().make(scratch, alsoRead);
    if (scratch.unsafe)
        GTEST_SKIP() << "no character device that this test may risk";
    const std::string before = describe(out);
    const std::string folderBefore = describe(QFileInfo(out).absolutePath());

    const ProgramRun run =
        runFlowview(QStringList{"--csv", out, scratch.report()} + alsoRead, shortLimitMs);
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("flowview: not writing the CSV to " + out + ": " +
                                 QLatin1String(GetParam().says)))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("; nothing written\n")) << run.err.toStdString();
    EXPECT_EQ(describe(out), before);
    // No temporary file left beside it either.
    EXPECT_EQ(describe(QFileInfo(out).absolutePath()), folderBefore);
    if (out.startsWith(u"/dev/") || QFileInfo(out).isSymLink()) {
        EXPECT_EQ(describe(QStringLiteral("/dev/null")), "char device 1:3");
    }
    if (!HasFailure())
        reportReliability("flowview --csv OUT naming a report, an input, a device, a FIFO, a "
                          "socket or a folder",
                          std::to_string(std::size(refusedOutputs)) + " cases",
                          "refused with the reason, exit 2, OUT left as it was");
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedOutputs, testing::ValuesIn(refusedOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CsvOutput, ReplacesAPlainFileAndWritesThroughALinkToOne) {
    Scratch scratch;
    const QString plain = scratch.put("old.csv", "yesterday's export\n");
    const QString target = scratch.put("keep/target.csv", "old\n");
    const QString link = scratch.link("linked.csv", target);
    for (const QString& out : {plain, link}) {
        const ProgramRun run = runFlowview({"--csv", out, scratch.report()}, shortLimitMs);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    EXPECT_TRUE(readGolden(plain).startsWith(csvHeader));
    // The link stays a link; the file it names holds the CSV.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(readGolden(target).startsWith(csvHeader));
    EXPECT_EQ(flowview::checkCsvOutput(plain), flowview::OutputRefusal::None);
}

// A connection's files that no report went into are empty: in a folder they are no fault, and
// the export of the folder succeeds; named on their own they are named as empty.
TEST(BadInputs, AnEmptyReportFileInAFolderIsLeftOutNamedOnItsOwnItIsNamed) {
    Scratch scratch;
    const QString empty = scratch.put("in/812D2024_05_05_10_00_sut.txt", QByteArray());
    const QString out = scratch.path("out.csv");
    const ProgramRun folder = runFlowview({"--csv", out, scratch.path("in")}, shortLimitMs);
    EXPECT_EQ(folder.exitCode, 0) << folder.err.toStdString();
    EXPECT_FALSE(folder.err.contains("empty")) << folder.err.toStdString();
    const QByteArray csv = readGolden(out);
    EXPECT_TRUE(csv.startsWith(csvHeader));
    EXPECT_TRUE(csv.contains("_chas.txt"));

    const ProgramRun named = runFlowview({"--csv", out, scratch.report(), empty}, shortLimitMs);
    EXPECT_EQ(named.exitCode, 1) << named.err.toStdString();
    EXPECT_TRUE(named.err.contains(empty + ": the file is empty")) << named.err.toStdString();
}

TEST(CsvOutput, AFailedExportLeavesTheOldFileWhole) {
    Scratch scratch;
    const QByteArray old = "yesterday's export\n";
    const QString out = scratch.put("old.csv", old);
    const std::string folderBefore = describe(QFileInfo(out).absolutePath());
    // The program may write no file beyond 1 KiB: the CSV of a day's hours is longer.
    const ProgramRun run = runFlowview({"--csv", out, scratch.report()}, shortLimitMs, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("flowview: cannot write " + out + ": ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("nothing written")) << run.err.toStdString();
    EXPECT_EQ(readGolden(out), old);
    EXPECT_EQ(describe(QFileInfo(out).absolutePath()), folderBefore);
}

// ---- The inputs ----

struct BadInput {
    const char* name;
    // Makes the bad input; returns the paths to give (beside the good report) and sets the
    // path the message must name.
    QStringList (*make)(Scratch& s, QString& named);
    const char* says;
    bool rootReadsIt; // root reads a file whatever its mode: the case means nothing then
};

const BadInput badInputs[] = {
    {"fifo_argument",
     [](Scratch& s, QString& named) {
         named = s.fifo("812D2024_05_05_10_00_sut.txt");
         return QStringList{named};
     },
     "a FIFO, not a report file; not read", false},
    {"link_to_dev_zero_argument",
     [](Scratch& s, QString& named) {
         named = s.link("812D2024_05_05_10_00_sut.txt", "/dev/zero");
         return QStringList{named};
     },
     "a device, not a report file; not read", false},
    {"link_to_dev_zero_in_folder",
     [](Scratch& s, QString& named) {
         named = s.link("arc/813D2024_05_05_10_00_chas.txt", "/dev/zero");
         return QStringList{s.path("arc")};
     },
     "a device, not a report file; skipped", false},
    {"fifo_in_folder",
     [](Scratch& s, QString& named) {
         named = s.fifo("arc/sub/813D2024_05_05_10_00_chas.txt");
         return QStringList{s.path("arc")};
     },
     "a FIFO, not a report file; skipped", false},
    {"broken_link_in_folder",
     [](Scratch& s, QString& named) {
         named = s.link("arc/813D2024_05_05_10_00_chas.txt", s.path("gone"));
         return QStringList{s.path("arc")};
     },
     "a broken symbolic link; skipped", false},
    {"enormous_file",
     [](Scratch& s, QString& named) {
         named = s.sized("arc/813D2024_05_05_10_00_chas.txt", 300LL * 1024 * 1024);
         return QStringList{s.path("arc")};
     },
     "larger than 256 MiB, no report file; not read", false},
    {"unreadable_argument",
     [](Scratch& s, QString& named) {
         named = s.unreadable(s.put("812D2024_05_05_10_00_sut.txt",
                                    readGolden(archiveGolden("daily_leap_2024_02_10.txt"))));
         return QStringList{named};
     },
     "cannot open: Permission denied", true},
    {"unreadable_in_folder",
     [](Scratch& s, QString& named) {
         named = s.unreadable(s.put("arc/813D2024_05_05_10_00_sut.txt",
                                    readGolden(archiveGolden("daily_leap_2024_02_10.txt"))));
         return QStringList{s.path("arc")};
     },
     "cannot open: Permission denied", true},
    {"unreadable_subfolder",
     [](Scratch& s, QString& named) {
         s.put("arc/sub/813D2024_05_05_10_00_sut.txt", "x");
         named = s.unreadable(s.path("arc/sub"));
         return QStringList{s.path("arc")};
     },
     "cannot read the folder: Permission denied", true},
};

class BadInputs : public testing::TestWithParam<BadInput> {};

// Each bad input is named with its cause, at once; the good report beside it is still
// exported; the exit status tells that something was not read.
TEST_P(BadInputs, AreNamedAtOnceAndTheRestIsExported) {
    const BadInput& bad = GetParam();
    if (bad.rootReadsIt && isRoot())
        GTEST_SKIP() << "root reads a file whatever its permissions";
    Scratch scratch;
    QString named;
    const QStringList inputs = bad.make(scratch, named);
    const QString out = scratch.path("out.csv");
    const ProgramRun run =
        runFlowview(QStringList{"--csv", out, scratch.report()} + inputs, shortLimitMs);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("flowview: " + named + ": " + QLatin1String(bad.says) + "\n"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("flowview: 1 report blocks from ")) << run.err.toStdString();
    EXPECT_TRUE(readGolden(out).contains(",hour,2024-05-05T23:00:00,"));
    if (!HasFailure())
        reportReliability("flowview inputs: FIFO, link to /dev/zero, unreadable file or folder, "
                          "over 256 MiB",
                          std::to_string(std::size(badInputs)) + " cases",
                          "named with the cause at once, no hang, exit 1, the rest exported");
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputs, testing::ValuesIn(badInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that grows past what is read while it is read: the blocks before stay, the rest is
// named and not read.
TEST(BadInputs, ReadingStopsAtTheByteLimit) {
    const QByteArray block = readGolden(archiveGolden("hourly_2024_05_05.txt"));
    // The limit falls in the sixth hour row of the second copy.
    const qsizetype limit = block.size() + block.indexOf("| 05: |") + 10;
    QByteArray bytes = block + block;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ParsedReport parsed;
    flowview::parseReport(
        buffer, "/arc/812D2024_05_05_10_00_chas.txt",
        [&](flowview::ReportBlock&& b) { parsed.blocks.append(b); },
        [&](const flowview::ParseMessage& m) { parsed.messages.append(m); }, limit);
    ASSERT_EQ(parsed.blocks.size(), 2) << messagesText(parsed);
    EXPECT_TRUE(parsed.blocks[0].complete);
    EXPECT_FALSE(parsed.blocks[1].complete);
    EXPECT_EQ(parsed.blocks[1].rows.size(), 5);
    EXPECT_TRUE(
        QString::fromStdString(messagesText(parsed))
            .contains(
                QStringLiteral("more than %1 bytes in the file; the rest is not read").arg(limit)))
        << messagesText(parsed);
}

} // namespace
