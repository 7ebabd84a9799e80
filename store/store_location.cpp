/*
 * Turns the text of a store option into a StoreLocation and a StoreLocation back into text for
 * people to read. Parsing first chooses the engine by the URL scheme; a path is settled at once,
 * while a URL fills the fields from its authority and path and then lets its query parameters
 * override them. Each refusal puts a message into the caller's error text and ends the parse with
 * no location. A password is refused in both places a URL can carry one, so display() has no field
 * that could show it.
 */
#include "store/store_location.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace store {
namespace {

// The error pointer may be null; the message is then dropped and the caller learns of the refusal
// from the empty result alone.
bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

// libpq keywords a URL may carry besides host, port, user and dbname. Their values go into
// the driver's connection string as they are, so they are held to plain characters.
const QStringList passedKeywords = {QStringLiteral("sslmode"),
                                    QStringLiteral("connect_timeout"),
                                    QStringLiteral("application_name"),
                                    QStringLiteral("sslrootcert"),
                                    QStringLiteral("sslcert"),
                                    QStringLiteral("sslkey"),
                                    QStringLiteral("target_session_attrs")};

// The set leaves out ';' and '=', which separate options and their values in connectOptions, as
// well as spaces and quotes. "/etc/ssl/root.crt" passes, "a;b" does not, and an empty value fails
// because one character at least is needed.
bool plainValue(const QString& value) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    return plain.match(value).hasMatch();
}

} // namespace

QString StoreLocation::display() const {
    if (engine == Engine::Sqlite)
        return sqlitePath;
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    if (!user.isEmpty())
        url.setUserName(user);
    QUrlQuery query;
    // A socket folder such as "/run/postgresql" cannot stand in a URL's authority, so it goes into
    // the query, where the parser reads it back as the host.
    if (host.startsWith(u'/'))
        query.addQueryItem(QStringLiteral("host"), host);
    else if (!host.isEmpty())
        url.setHost(host);
    if (port > 0)
        url.setPort(port);
    url.setPath(u'/' + database);
    for (const QString& option : connectOptions.split(u';', Qt::SkipEmptyParts)) {
        // Each option holds exactly one '=' when it comes from parseStoreLocation, since
        // plainValue keeps that character out of the values.
        const qsizetype eq = option.indexOf(u'=');
        query.addQueryItem(option.left(eq), option.mid(eq + 1));
    }
    url.setQuery(query);
    QString text = url.toString(QUrl::FullyEncoded);
    // QUrl writes an empty authority as "postgresql:/db"; libpq wants "postgresql:///db".
    if (url.host().isEmpty() && user.isEmpty() && port <= 0)
        text.replace(0, QStringLiteral("postgresql:").size(), QStringLiteral("postgresql://"));
    return text;
}

QString defaultSqlitePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vq530/readings.sqlite");
}

StoreLocation defaultLocation() {
    StoreLocation location;
    location.sqlitePath = defaultSqlitePath();
    return location;
}

std::optional<StoreLocation> parseStoreLocation(const QString& text, QString* error) {
    StoreLocation location;
    const bool postgres = text.startsWith(QLatin1String("postgresql://")) ||
                          text.startsWith(QLatin1String("postgres://"));
    if (!postgres) {
        if (text.trimmed().isEmpty()) {
            fail(error, QStringLiteral("--store needs a PostgreSQL URL or the path of an SQLite "
                                       "file."));
            return std::nullopt;
        }
        // The path is made absolute against the working directory of this moment, so a later
        // change of directory does not move the store. In /home/u, "data/../r.sqlite" becomes
        // "/home/u/r.sqlite".
        location.sqlitePath = QDir::cleanPath(QDir::current().absoluteFilePath(text));
        return location;
    }
    // Strict mode makes QUrl reject malformed text instead of repairing it, so a mistyped URL is
    // reported and not quietly read as another one.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        // The URL's own text may hold a password: the message leaves it out.
        fail(error, QStringLiteral("The store URL is not a valid PostgreSQL URL (%1).")
                        .arg(url.errorString().section(u';', 0, 0)));
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        fail(error, QStringLiteral("The store URL carries a password; put it into ~/.pgpass or "
                                   "PGPASSWORD instead, never on the command line."));
        return std::nullopt;
    }
    location.engine = StoreLocation::Engine::Postgres;
    location.user = url.userName();
    location.host = url.host();
    // Without a port in the URL this stays -1, the value that leaves the choice to libpq.
    location.port = url.port(-1);
    // Drops the leading slash of the path: "/db" gives "db", and no path gives an empty name,
    // which again means libpq's default.
    location.database = url.path().mid(1);
    if (location.database.contains(u'/')) {
        fail(error, QStringLiteral("The store URL names the database as '%1'; a database name "
                                   "holds no '/'.")
                        .arg(location.database));
        return std::nullopt;
    }
    QStringList options;
    const QUrlQuery query(url);
    // Runs after the authority and path were read, so a parameter wins over them, and of two equal
    // keys the later one wins. Full decoding turns "%2Frun%2Fpostgresql" into "/run/postgresql".
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {
            location.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            location.port = value.toInt(&ok);
            if (!ok || location.port < 1 || location.port > 65535) {
                fail(error, QStringLiteral("The store URL's port '%1' is not a port.").arg(value));
                return std::nullopt;
            }
        } else if (key == QLatin1String("user")) {
            location.user = value;
        } else if (key == QLatin1String("dbname")) {
            location.database = value;
        } else if (key == QLatin1String("password")) {
            fail(error, QStringLiteral("The store URL carries a password; put it into ~/.pgpass "
                                       "or PGPASSWORD instead, never on the command line."));
            return std::nullopt;
        } else if (passedKeywords.contains(key) && plainValue(value)) {
            // Reached only for a listed keyword with a plain value. An unknown keyword and a
            // listed one with other characters both end in the refusal below.
            options << key + u'=' + value;
        } else {
            fail(error, QStringLiteral("The store URL's parameter '%1' is not one this program "
                                       "passes on (host, port, user, dbname, %2).")
                            .arg(key, passedKeywords.join(QStringLiteral(", "))));
            return std::nullopt;
        }
    }
    location.connectOptions = options.join(u';');
    return location;
}

} // namespace store
