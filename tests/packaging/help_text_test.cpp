// Each program's --help against what the program accepts, so that the two cannot drift: the
// options a program's option function gives must be exactly those its help lists, and every
// option its help lists must be taken by the built program. The programs run without a display.

#include "flowarc/options.h"
#include "modemprep/options.h"
#ifdef VQ_HAVE_VQ530READ
#include "vq530read/read_options.h"
#endif

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

// The exit code stays -1 and both texts stay empty when the program could not be started, timed
// out or crashed, so a check for 0 or 2 fails in those cases.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The program from the build, with no display to reach and no platform chosen for it.
ProgramRun run(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed from a copy of the environment, so the test's own process keeps its settings.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VQ_BIN_DIR "/") + program, arguments);
    ProgramRun result;
    // A program that failed to start also makes the wait return false. One that is still running
    // after 20 seconds is killed when process is destroyed.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

struct ListedOption {
    QStringList names; // without dashes
    QString value;     // "<file>", "DIR", ... or empty for a switch
    QString line;      // as --help prints it
    QString rest;      // what follows the names and the value on the line
};

// The entries of the "Options:" section: "  -h, --help  text", "  --csv <out>  text",
// "  --fault NUMBER:KIND  text".
QList<ListedOption> listedOptions(const QString& help) {
    static const QRegularExpression entry(
        QStringLiteral(R"(^  (-\w(?:, )?)?(--[\w-]+)?(?: (<[^>]+>|[A-Z][A-Z:]*))?(\s.*)$)"));
    QList<ListedOption> options;
    bool inOptions = false;
    for (const QString& line : help.split(u'\n')) {
        if (line == QLatin1String("Options:")) {
            inOptions = true;
            continue;
        }
        if (!inOptions)
            continue;
        if (line.trimmed().isEmpty())
            break;
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
            continue; // the continuation of a long description
        ListedOption option;
        for (const QString& name : {m.captured(1), m.captured(2)}) {
            QString bare = name;
            bare.remove(QStringLiteral(", "));
            while (bare.startsWith(u'-'))
                bare.remove(0, 1);
            if (!bare.isEmpty())
                option.names << bare;
        }
        option.value = m.captured(3);
        option.line = line;
        option.rest = m.captured(4);
        options << option;
    }
    return options;
}

QSet<QString> namesOf(const QList<ListedOption>& options) {
    QSet<QString> names;
    for (const ListedOption& o : options)
        for (const QString& n : o.names)
            names.insert(n);
    return names;
}

QSet<QString> namesOf(const QList<QCommandLineOption>& options) {
    // These four are put in whether or not the option function gives them, because the help has to
    // list them. A set makes a repeated name harmless.
    QSet<QString> names = {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("V"),
                           QStringLiteral("version")};
    for (const QCommandLineOption& o : options)
        for (const QString& n : o.names())
            names.insert(n);
    return names;
}

// A value each program takes for a value name of its help.
QString sampleValue(const QString& valueName) {
    static const QHash<QString, QString> samples = {
        {QStringLiteral("DIR"), QStringLiteral("/tmp")},
        {QStringLiteral("N"), QStringLiteral("3")},
        {QStringLiteral("B"), QStringLiteral("9600")},
        {QStringLiteral("MS"), QStringLiteral("10")},
        {QStringLiteral("KIND:P:SEED"), QStringLiteral("drop:0.5:1")},
        {QStringLiteral("NUMBER:KIND"), QStringLiteral("2:corrupt")},
        {QStringLiteral("OUTCOME"), QStringLiteral("busy")},
        {QStringLiteral("K:N"), QStringLiteral("1:6")},
        {QStringLiteral("TIME"), QStringLiteral("2024-05-17T12:30:45")},
        {QStringLiteral("CMD:INDEX:VALUE"), QStringLiteral("5:0:nan")},
        {QStringLiteral("CMD:KIND:COLUMN:CODE:VALUE"),
         QStringLiteral("12:0:4:2405171300:0xFFFFFFFF")},
    };
    return samples.value(valueName, QStringLiteral("1"));
}

// A QSet has no fixed order. Sorted and joined, two sets compare as text and a mismatch prints
// both lists.
QString sorted(const QSet<QString>& names) {
    QStringList list(names.begin(), names.end());
    list.sort();
    return list.join(u' ');
}

struct Program {
    const char* name;
    std::optional<QList<QCommandLineOption>> options; // the program's option function, if any
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter in
// messages. Without it the bytes of the struct would be printed.
void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

class HelpText : public testing::TestWithParam<Program> {};

TEST_P(HelpText, ListsEveryOptionTheProgramTakesAndTheEnvironment) {
    const QString name = QString::fromLatin1(GetParam().name);
    const ProgramRun help = run(name, {QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: "))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("VQ530_PREFIX")));
    const QList<ListedOption> listed = listedOptions(help.out);
    const QSet<QString> listedNames = namesOf(listed);
    for (const char* standard : {"h", "help", "V", "version"})
        EXPECT_TRUE(listedNames.contains(QString::fromLatin1(standard))) << standard;

    if (const auto& options = GetParam().options) {
        EXPECT_EQ(sorted(listedNames).toStdString(), sorted(namesOf(*options)).toStdString());
    }

    // help2man, which makes the manual page, tells an option's description from its value by
    // two spaces at least: with one, the description lands in the option's tag.
    for (const ListedOption& option : listed) {
        EXPECT_TRUE(option.rest.trimmed().isEmpty() || option.rest.startsWith(QStringLiteral("  ")))
            << option.line.toStdString();
    }

    // Each listed option is taken: followed by --version the run answers the version.
    for (const ListedOption& option : listed) {
        QStringList arguments = {
            (option.names.last().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
            option.names.last()};
        if (!option.value.isEmpty()) {
            QString valueName = option.value;
            arguments << sampleValue(valueName.remove(u'<').remove(u'>'));
        }
        arguments << QStringLiteral("--version");
        const ProgramRun taken = run(name, arguments);
        EXPECT_EQ(taken.exitCode, 0)
            << arguments.join(u' ').toStdString() << ": " << taken.err.toStdString();
    }
}

TEST_P(HelpText, VersionIsTheGnuFormAndAStrangerOptionIsAUsageError) {
    const QString name = QString::fromLatin1(GetParam().name);
    const ProgramRun version = run(name, {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(name + QStringLiteral(" (VQ530 tools) " VQ_VERSION "\n")))
        << version.out.toStdString();
    EXPECT_EQ(run(name, {QStringLiteral("-V")}).out, version.out);

    // With --help or alone: a window program must not need a display to say so.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--no-such-option"), QStringLiteral("--help")},
          QStringList{QStringLiteral("--no-such-option")}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramRun stranger = run(name, arguments);
        EXPECT_EQ(stranger.exitCode, 2);
        EXPECT_TRUE(stranger.out.isEmpty());
        EXPECT_TRUE(stranger.err.contains(QStringLiteral("Try '") + name +
                                          QStringLiteral(" --help' for more information.")))
            << stranger.err.toStdString();
    }
}

std::vector<Program> programs() {
    // The names serve both as file names in the build's program folder and as suffixes of the test
    // names. The last two programs join only in builds that define their macros.
    std::vector<Program> list = {{"flowarc", flowarcOptions()},
                                 {"modemprep", modemprepOptions()},
                                 {"vq530sim", std::nullopt}};
#ifdef VQ_HAVE_VQ530READ
    list.push_back({"vq530read", vq530read::vq530readOptions()});
#endif
#ifdef VQ_HAVE_FLOWVIEW
    list.push_back({"flowview", std::nullopt});
#endif
    return list;
}

INSTANTIATE_TEST_SUITE_P(Programs, HelpText, testing::ValuesIn(programs()),
                         [](const testing::TestParamInfo<Program>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so a
                             // program name with a dash would have to be converted.
                             return std::string(info.param.name);
                         });

} // namespace
