#pragma once

#include "common/qt_app.h"
#include "store/pg_server.h"
#include "store/readings_store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

enum class Engine { Sqlite, Postgres };

inline std::string engineName(const testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

// A fresh, empty store of the engine of the row: an SQLite file in a temporary folder, or a
// new database of the test program's PostgreSQL server (whose rows fail when it did not start).
class StoreFixture : public testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(folder.isValid());
        if (GetParam() == Engine::Sqlite) {
            url = folder.filePath(QStringLiteral("store/readings.sqlite"));
        } else {
            ASSERT_TRUE(pgServer().running()) << "the test PostgreSQL server did not start: "
                                              << pgServer().problem().toStdString();
            url = pgServer().createDatabase();
            ASSERT_FALSE(url.isEmpty()) << pgServer().problem().toStdString();
        }
        QString error;
        const auto parsed = store::parseStoreLocation(url, &error);
        ASSERT_TRUE(parsed) << error.toStdString();
        location = *parsed;
    }

    std::unique_ptr<store::ReadingsStore> openStore() {
        QString error;
        auto opened = store::ReadingsStore::open(location, &error);
        EXPECT_TRUE(opened) << error.toStdString();
        return opened;
    }

    // The first column of the first row of `sql` run on `db`.
    static QVariant scalar(store::ReadingsStore& db, const QString& sql) {
        QSqlQuery query(db.database());
        if (!query.exec(sql) || !query.next()) {
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
            return {};
        }
        return query.value(0);
    }

    static qlonglong count(store::ReadingsStore& db, const QString& table) {
        return scalar(db, QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
    }

    QTemporaryDir folder;
    QString url;
    store::StoreLocation location;
};
