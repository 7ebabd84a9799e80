#pragma once

#include <QStringList>

// The store's schema as migrations: migration n brings a store from version n - 1 to n. Both
// engines run the same statements, but for the type of the row ids.
namespace store {

struct Migration {
    int version;
    QStringList statements;
};

QList<Migration> migrations(bool postgres);

} // namespace store
