#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throwaway PostgreSQL server of the test program: initdb and pg_ctl from Debian's
// postgresql in a temporary folder, listening only on a Unix socket in that folder, run as
// "nobody" when the tests run as root (the server refuses root). Started once per program by
// a GoogleTest environment and stopped at its end.
class PgServer {
public:
    bool start();         // initdb on the first call, then pg_ctl start
    bool stop(bool fast); // fast: "immediate", as a crash or a pulled cable would
    bool running() const { return up; }
    const QString& problem() const { return error; }
    QString socketFolder() const { return folder.path(); }

    // A new empty database and its URL: "postgresql:///store_3?host=/tmp/...&user=postgres".
    QString createDatabase();

private:
    bool run(const QString& program, const QStringList& arguments, int timeoutMs = 60000);
    QString binary(const QString& name) const;

    QTemporaryDir folder{QStringLiteral("/tmp/vqpg-XXXXXX")};
    QString binDir;
    bool initialised = false;
    bool up = false;
    QString error;
    int databases = 0;
};

PgServer& pgServer();
