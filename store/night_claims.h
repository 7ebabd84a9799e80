#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <chrono>

// Readers on several hosts share one night over a PostgreSQL store. Each enters the night's
// nodes (the first to come creates their rows), then takes a node before it calls it: the
// node's row is locked with SELECT ... FOR UPDATE SKIP LOCKED and given to the host with a
// lease in the database's time. A node that is done, or held by a host whose lease runs, is
// another host's; a host that dies leaves its node to be taken once its lease has run out.
// The coordination is the database's alone. Every statement binds its values.
namespace store {

enum class Claim {
    Mine,    // this host reads it now
    Done,    // read already this night
    GivenUp, // tried already this night, and not read: its host names it as failed
    Held,    // another host holds it, its lease running
    Failed,  // the database did not answer: see `error`
};

// The night's nodes, in the order the host calls them; rows that exist stay as they are.
bool enterNight(QSqlDatabase& db, const QString& night, const QStringList& nodeKeys,
                QString* error);

// Takes `nodeKey` for `host` for `lease` (again, when the host holds it already); a node whose
// row is not there is entered again and taken.
Claim claimNode(QSqlDatabase& db, const QString& night, const QString& nodeKey, const QString& host,
                std::chrono::milliseconds lease, QString* error);

// The host still reads the node it holds: its lease runs for `lease` from now. False, with
// `error`, when the database did not answer or the node is no longer the host's.
bool renewNode(QSqlDatabase& db, const QString& night, const QString& nodeKey, const QString& host,
               std::chrono::milliseconds lease, QString* error);

// The host is done with the node: read (`ok`) or failed for this night.
bool finishNode(QSqlDatabase& db, const QString& night, const QString& nodeKey, const QString& host,
                bool ok, QString* error);

// The host gives back a node it holds but could not read for its own sake (a stop, its modem
// lost): it is free for another host at once, as if its lease had run out.
bool releaseNode(QSqlDatabase& db, const QString& night, const QString& nodeKey,
                 const QString& host, QString* error);

} // namespace store
