/*
 * Checks that pinLocalTimeZone() fills an unset TZ without moving local time and leaves a TZ
 * already set alone.
 */
#include "platform/local_zone.h"

#include <QDateTime>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Restores the TZ the test run began with.
class LocalZoneTest : public testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("TZ"))
            saved = qgetenv("TZ");
    }
    void TearDown() override {
        if (saved)
            qputenv("TZ", *saved);
        else
            qunsetenv("TZ");
        // The C library keeps the zone it last read, so a changed TZ needs tzset() to take effect.
        tzset();
    }
    static int offsetOnMidsummer() {
        return QDateTime(QDate(2024, 6, 21), QTime(12, 0)).offsetFromUtc();
    }
    // Stays empty when TZ was unset, so TearDown() unsets it again.
    std::optional<QByteArray> saved;
};

TEST_F(LocalZoneTest, AnUnsetZoneIsPinnedToTheMachinesZoneFile) {
    qunsetenv("TZ");
    tzset();
    const int before = offsetOnMidsummer();
    platform::pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    EXPECT_EQ(offsetOnMidsummer(), before);
}

TEST_F(LocalZoneTest, AZoneTheUserSetIsLeftAsItIs) {
    qputenv("TZ", QByteArrayLiteral("CET-1CEST,M3.5.0,M10.5.0/3"));
    tzset();
    platform::pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("CET-1CEST,M3.5.0,M10.5.0/3"));
    // One hour east plus one of summer time: 2 * 3600 seconds.
    EXPECT_EQ(offsetOnMidsummer(), 7200);
}

} // namespace
