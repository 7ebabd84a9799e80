#pragma once

#include "meter/link/transact.h"
#include "store/readings_store.h"

#include <QString>
#include <memory>

// What the window reads goes to the readings store as well: every operation's records, written
// when it ends, in one transaction. Kept in the user's configuration file beside the link
// settings ($XDG_CONFIG_HOME/vq530/flowarc.conf): "store/enabled" (true unless set to false)
// and "store/location" (an SQLite file or a PostgreSQL URL; the default file when empty).
namespace flowarc {

class WindowStore {
public:
    // The operation running now: its records gather here until it ends.
    store::MeterRead pending;

    // Starts gathering an operation begun at `started`, with the link's counters as they are.
    void begin(const QDateTime& started, const meterlink::LinkStats& link);

    // Writes what the operation gathered, if anything, with what it asked of the link since
    // begin(), and starts the next one empty. Returns an empty text, or why the store could
    // not take it (naming the store; nothing of the operation is then kept in it). A store
    // not open yet, or that could not be opened before, is opened now; one turned off in the
    // settings never is.
    QString writePending(const meterlink::LinkStats& link);

private:
    meterlink::LinkStats linkAtBegin;
    std::unique_ptr<store::ReadingsStore> db;
};

} // namespace flowarc
