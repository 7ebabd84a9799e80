#pragma once

#include <QString>
#include <optional>

// Where the readings are kept: an SQLite file (the default, or any --store value that is not
// a PostgreSQL URL) or a PostgreSQL database named by a libpq URL.
namespace store {

struct StoreLocation {
    enum class Engine { Sqlite, Postgres };
    Engine engine = Engine::Sqlite;
    QString sqlitePath; // Sqlite: the file
    // Postgres: the parts of the URL; empty or -1 leaves them to libpq's defaults (PGHOST,
    // PGPORT, PGUSER, PGDATABASE). The password is never part of it: libpq takes it from
    // PGPASSWORD or ~/.pgpass.
    QString host; // a name, an address, or a folder of the server's Unix socket
    int port = -1;
    QString user;
    QString database;
    QString connectOptions; // further libpq keywords, "sslmode=require;connect_timeout=10"

    // The store as logs name it: the file, or the URL without any password.
    QString display() const;
};

// $XDG_DATA_HOME/vq530/readings.sqlite (~/.local/share/vq530/readings.sqlite).
QString defaultSqlitePath();
StoreLocation defaultLocation();

// "postgresql://user@host:port/db?host=/run/postgresql&sslmode=require" (or "postgres://")
// gives a PostgreSQL store; anything else is the path of an SQLite file. Nothing and an
// English message in `error` for a URL that is not valid or that carries a password.
std::optional<StoreLocation> parseStoreLocation(const QString& text, QString* error);

} // namespace store
