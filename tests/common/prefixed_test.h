#pragma once

#include "common/qt_app.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A test whose programs see a prefix of their own (VQ530_PREFIX): the folder that plays drive C,
// its report folder made, and the fixed PC time the report names and blocks are compared at.
class PrefixedTest : public testing::Test {
protected:
    static QDateTime fixedClock() { return QDateTime(QDate(2024, 5, 17), QTime(12, 30, 5)); }

    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(arcFolder()));
    }

    void TearDown() override { qunsetenv("VQ530_PREFIX"); }

    QString arcFolder() const { return prefix.path() + "/drive_c/vq530_4/arc"; }
    QStringList arcFiles() const { return QDir(arcFolder()).entryList(QDir::Files, QDir::Name); }
    QByteArray arcFile(const QString& name) const {
        QFile file(arcFolder() + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir prefix;
};
