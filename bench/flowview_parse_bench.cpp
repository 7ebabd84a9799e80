// The report viewer's headless export on big report folders: `flowview --csv` run as its own
// process on files of 5 MB and 50 MB of hourly blocks, and on 50 MB of junk, measuring wall
// time, CPU time and the peak resident memory of that process (as /usr/bin/time -v does). The
// parser streams, so the peak memory must not grow with the file.

#include "bench/command_line.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One hourly block in the layout flowarc writes, made here by hand so that the benchmark does
// not lean on the code it measures.
QByteArray hourlyBlock(int day) {
    // The text is put together as Unicode and encoded once at the end. The day is padded to two
    // digits, so day 5 gives 2024.05.05.
    QString text =
        QStringLiteral(
            "Среднечасовые значения расходов и прирост интеграторов за час: 2024.05.%1\r\n"
            "Расходомер VQ530-4: серийный №: 812   \r\n \r\n")
            .arg(day, 2, 10, QLatin1Char('0'));
    const QString rule = QString(78, u'_') + QStringLiteral("\r\n");
    text += rule;
    text +=
        QStringLiteral("| Час |   G1,  |   G2,  |   G3)  |   G4,  |  B1, |  B2, |  B3, |  B4, |  "
                       "Тс, |\r\n|     |  м3/ч  |  м3/ч  |  м3/ч  |  м3/ч  |   ч  |   ч  |   ч  "
                       "|   ч  |   ч  |\r\n");
    text += rule;
    // Values grow by an eighth each hour so that the rows differ. Hour 12 gives 2.500, 3.50 and
    // 4.5000, and 5 in the fourth column, where 12 / 8 is an integer division. The widths keep the
    // columns aligned.
    for (int hour = 0; hour < 24; ++hour)
        text +=
            QStringLiteral("| %1: | %2 |  %3 | %4 |     %5 | 0.95 | 0.96 | 0.97 | 0.98 | 1.00 | "
                           "\r\n")
                .arg(hour, 2, 10, QLatin1Char('0'))
                .arg(1.0 + hour / 8.0, 6, 'f', 3)
                .arg(2.0 + hour / 8.0, 5, 'f', 2)
                .arg(3.0 + hour / 8.0, 6, 'f', 4)
                .arg(4 + hour / 8);
    // The closing lines are constants, the same for every day and not computed from the rows
    // above.
    text += rule;
    text += QStringLiteral("|Cут. : 15.100 |  25.20 | 35.3000 |     45 | 23.52 | 23.62 | 23.72 | "
                           "23.82 | 24.00 | \r\n      \r\nВремя отсутствия сети Toc ,час : 0.00  "
                           "\r\n      \r\nЗначение интеграторов на 23 час 59 мин 59 сек\r\n");
    const char* labels[] = {
        "V1 , м3 : ",  "V2 , м3 : ",  "V3 , м3 : ",  "V4 , м3 : ", "В1 , час : ",
        "В2 , час : ", "В3 , час : ", "В4 , час : ", "ТC , час : "};
    for (const char* label : labels)
        text += QString::fromUtf8(label) + QStringLiteral("  192061.440  \r\n");
    // Cyrillic letters take one byte each in this encoding, so the file sizes are not those of the
    // UTF-8 source text.
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

// Appends whole blocks until the size is reached, so the file never ends inside a block and may
// exceed the size by less than one. Returns the number of blocks, or -1 if the file cannot be
// opened.
qint64 writeReports(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    qint64 blocks = 0;
    while (file.size() < size)
        file.write(hourlyBlock(static_cast<int>(1 + blocks++ % 31)));
    return blocks;
}

// Writes whole chunks of 1 MiB, so a size that is not a multiple of that is rounded up.
bool writeJunk(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The fixed seed gives the same junk on every run, which keeps the results comparable.
    QRandomGenerator random(50);
    // Left uninitialized because the loop fills every byte before each write.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += chunk.size()) {
        for (char& b : chunk)
            b = static_cast<char>(random.bounded(256));
        file.write(chunk);
    }
    return true;
}

struct Measure {
    // Stays -1 when the process could not be started or waited for, or was ended by a signal. No
    // run expects -1, so main counts each of these as a failure.
    int exitCode = -1;
    double wall = 0;
    double cpu = 0;
    long maxRssKb = 0;
};

// The CSV goes to a file of its own: the viewer writes no CSV to a device.
Measure runExport(const QString& program, const QString& report, const QString& csv) {
    Measure m;
    // Started before the fork, so the wall time includes starting the program and loading its
    // libraries.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // These arrays own the bytes passed to execl, so they must stay in scope until the call.
        const QByteArray p = program.toLocal8Bit();
        const QByteArray r = report.toLocal8Bit();
        const QByteArray out = csv.toLocal8Bit();
        // Keeps the viewer's messages out of the benchmark's own output; the redirection survives
        // the exec.
        std::freopen("/dev/null", "w", stderr);
        execl(p.constData(), p.constData(), "--csv", out.constData(), r.constData(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, where exit could print pending result lines a second time.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. RUSAGE_CHILDREN would give the largest peak of
    // all children so far, and a later run could show an earlier run's memory.
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0)
        return m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux gives this in kilobytes; main divides by 1024 for MB.
    m.maxRssKb = usage.ru_maxrss;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    constexpr char usageText[] =
        "Usage: flowview_parse_bench\n"
        "Times flowview --csv, as its own process, on 5 MB and 50 MB of hourly report blocks\n"
        "and on 50 MB of junk: wall time, CPU time and peak resident memory.\n";
    // No arguments are taken: a help word prints the usage and exits with 0, anything else is
    // refused with 2.
    if (argc > 1)
        return bench::usage(usageText, bench::asksForHelp(argv[1]) ? nullptr : argv[1]);
    // Resolving the running executable finds the viewer beside it whatever the current directory
    // is, and needs no QCoreApplication, which this program does not create.
    const QString program =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() +
        QStringLiteral("/flowview");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "flowview is not built beside this benchmark: %s\n",
                     qPrintable(program));
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString small = dir.filePath(QStringLiteral("812D2024_05_28_10_00_chas.txt"));
    const QString big = dir.filePath(QStringLiteral("813D2024_05_28_10_00_chas.txt"));
    const QString junk = dir.filePath(QStringLiteral("814D2024_05_28_10_00_chas.txt"));
    const qint64 mb = 1024 * 1024;
    if (writeReports(small, 5 * mb) < 0 || writeReports(big, 50 * mb) < 0 ||
        !writeJunk(junk, 50 * mb))
        return 1;

    int status = 0;
    // Junk has to be refused with exit code 1; a viewer that accepted it with 0 would fail the
    // benchmark.
    const struct {
        const char* what;
        QString path;
        int expectedExit;
    } runs[] = {{"5 MB of hourly blocks", small, 0},
                {"50 MB of hourly blocks", big, 0},
                {"50 MB of random bytes", junk, 1}};
    for (const auto& run : runs) {
        const QString csv = dir.filePath(QStringLiteral("export.csv"));
        const Measure m = runExport(program, run.path, csv);
        // The next run uses the same name, so removing the file lets each export start without an
        // old one.
        QFile::remove(csv);
        // Taken from the file itself, as the reports run slightly over their nominal size.
        const double size =
            static_cast<double>(QFileInfo(run.path).size()) / static_cast<double>(mb);
        std::printf(
            "flowview --csv, %-24s wall %6.2f s  CPU %6.2f s  %6.1f MB/s  max RSS %6.1f MB  "
            "exit %d\n",
            run.what, m.wall, m.cpu, size / m.wall, static_cast<double>(m.maxRssKb) / 1024.0,
            m.exitCode);
        // One wrong exit code makes the whole benchmark return 1, but the remaining runs are still
        // made and printed.
        if (m.exitCode != run.expectedExit)
            status = 1;
    }
    return status;
}
