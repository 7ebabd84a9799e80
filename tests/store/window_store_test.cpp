// flowarc's readings over a PostgreSQL store: a server restarted between two readings of one
// window session costs the second nothing.

#include "flowarc/window_settings.h"
#include "flowarc/window_store.h"
#include "store/store_fixture.h"
#include "store/store_records.h"

namespace {

using store_records::at;
using store_records::value;

// The window's settings name the fixture's store while a test runs.
class WindowStoreRestart : public StoreFixture {
protected:
    // The base fixture's ASSERTs return only from its own SetUp, so a fatal failure there has to
    // be looked for before its url is used.
    void SetUp() override {
        StoreFixture::SetUp();
        if (!HasFatalFailure())
            setLocation(url);
    }
    void TearDown() override { setLocation({}); }
    static void setLocation(const QString& location) {
        // An empty location removes the key instead of storing an empty value, so TearDown leaves
        // no store named for the next test.
        QSettings settings = flowarc::windowSettings();
        if (location.isEmpty())
            settings.remove(QStringLiteral("store/location"));
        else
            settings.setValue(QStringLiteral("store/location"), location);
        // Writes the change out now rather than when QSettings gets round to it.
        settings.sync();
    }
};

// One WindowStore serves both rounds, so in the second it still holds whatever the first left it
// with, while the server behind it has been stopped and started again.
TEST_P(WindowStoreRestart, AReadingAfterTheServerRestartedIsStored) {
    flowarc::WindowStore windowStore;
    const meterlink::LinkStats link;
    for (int day : {16, 17}) {
        SCOPED_TRACE(day);
        if (day == 17) {
            ASSERT_TRUE(pgServer().stop(true)) << pgServer().problem().toStdString();
            ASSERT_TRUE(pgServer().start()) << pgServer().problem().toStdString();
        }
        windowStore.begin(at(day, 12), link);
        windowStore.pending.program = QStringLiteral("flowarc");
        windowStore.pending.serial = 812;
        // The value equals the day, so the final query shows which rounds were stored.
        windowStore.pending.values
            << value(records::RecordKind::Day, at(day), 1, records::Quantity::Volume, day);
        // writePending returns the problem as text, and an empty text means the reading was
        // written.
        EXPECT_EQ(windowStore.writePending(link).toStdString(), "");
    }
    // The result is read through a store opened separately. A lost second reading would give "16",
    // and one stored twice would repeat its value in the list.
    const auto db = openStore();
    ASSERT_TRUE(db);
    EXPECT_EQ(scalar(*db, "SELECT string_agg(value::text, ',' ORDER BY period_start) FROM "
                          "readings WHERE serial = '812'")
                  .toString(),
              "16,17");
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowStoreRestart, testing::Values(Engine::Postgres),
                         engineName);

} // namespace
