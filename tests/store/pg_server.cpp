/*
 * Runs one PostgreSQL server for the whole test program and hands out new databases on it. A
 * global GoogleTest environment calls start() before the first test and stop() after the last. The
 * data folder is set up once and outlives a stop, so a later start() comes back to the same
 * databases. Failures give false or an empty string and leave their text in the shared error
 * field; they fail no test by themselves, so a test has to check running() or the returned URL.
 */
#include "store/pg_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString superUser = QStringLiteral("postgres");

// pg_config may be installed without the server, so its folder counts only if pg_ctl is there.
// Otherwise the version folders are tried in reverse name order, 16 before 15. Empty means that
// neither way found a server.
QString findBinDir() {
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (config.waitForFinished(10000) && config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (QFile::exists(dir + QStringLiteral("/pg_ctl")))
            return dir;
    }
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    const QStringList found =
        versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& version : found)
        if (QFile::exists(versions.filePath(version) + QStringLiteral("/bin/pg_ctl")))
            return versions.filePath(version) + QStringLiteral("/bin");
    return {};
}

class PgEnvironment : public testing::Environment {
public:
    // The result is dropped on purpose of the checks in the tests: without a server the program
    // still runs, and problem() tells why.
    void SetUp() override { pgServer().start(); }
    void TearDown() override { pgServer().stop(false); }
};

// The initialiser registers the environment before main runs. GoogleTest owns the object and
// deletes it, so it must not be deleted here.
[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new PgEnvironment);

} // namespace

// Built on first use, so the order in which globals of different files are initialised does not
// matter.
PgServer& pgServer() {
    static PgServer server;
    return server;
}

QString PgServer::binary(const QString& name) const {
    return binDir + u'/' + name;
}

// The working directory is the server's folder because "nobody" may have no access to the one the
// tests were started in. The "--" keeps runuser from taking the program's options as its own, and
// the merged channels bring error output into the message.
bool PgServer::run(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (::geteuid() == 0)
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                  QStringLiteral("--"), program} +
                          arguments);
    else
        process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = QStringLiteral("%1 failed: %2 %3")
                    .arg(program, process.errorString(),
                         QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool PgServer::start() {
    if (up)
        return true;
    if (!folder.isValid()) {
        error = QStringLiteral("no temporary folder for the server");
        return false;
    }
    if (!initialised) {
        binDir = findBinDir();
        if (binDir.isEmpty()) {
            error = QStringLiteral("no PostgreSQL server programs (Debian package postgresql)");
            return false;
        }
        // QTemporaryDir gives access to its owner alone, so "nobody" must own the folder before
        // initdb can write there.
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(folder.path().toLocal8Bit().constData(), nobody->pw_uid,
                                   nobody->pw_gid) != 0) {
                error = QStringLiteral("cannot hand the server's folder to the user nobody");
                return false;
            }
        }
        if (!run(binary(QStringLiteral("initdb")),
                 {QStringLiteral("-D"), folder.filePath(QStringLiteral("data")),
                  QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"), superUser,
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                  QStringLiteral("--no-sync")}))
            return false;
        // Set only after initdb succeeds, so a later start() repeats the whole setup after a
        // failure.
        initialised = true;
    }
    // The empty address list turns TCP off and -k puts the socket into the folder. Without fsync,
    // data survives a killed server process but not a crash of the machine.
    const QString options =
        QStringLiteral("-c listen_addresses='' -k %1 -c fsync=off -c full_page_writes=off")
            .arg(folder.path());
    if (!run(binary(QStringLiteral("pg_ctl")),
             {QStringLiteral("-D"), folder.filePath(QStringLiteral("data")), QStringLiteral("-l"),
              folder.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
              QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), options,
              QStringLiteral("start")}))
        return false;
    up = true;
    return true;
}

// The names cross: fast = true picks "immediate", which skips the shutdown checkpoint and leaves
// recovery to the next start, while false picks PostgreSQL's orderly "fast". Stopping a stopped
// server succeeds.
bool PgServer::stop(bool fast) {
    if (!up)
        return true;
    up = false;
    return run(binary(QStringLiteral("pg_ctl")),
               {QStringLiteral("-D"), folder.filePath(QStringLiteral("data")), QStringLiteral("-w"),
                QStringLiteral("-m"), fast ? QStringLiteral("immediate") : QStringLiteral("fast"),
                QStringLiteral("stop")});
}

QString PgServer::createDatabase() {
    const QString name = QStringLiteral("store_%1").arg(++databases);
    const QString connection = QStringLiteral("pg_server_admin");
    // The inner block destroys the connection and query objects before removeDatabase, which
    // otherwise warns that the connection is still in use.
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        // A host that begins with a slash is taken as a socket folder, not as a network name.
        db.setHostName(folder.path());
        db.setUserName(superUser);
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(QStringLiteral("CREATE DATABASE ") + name);
            if (!ok)
                error = query.lastError().text();
            db.close();
        } else {
            error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok)
        return {};
    return QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(name, folder.path(), superUser);
}
