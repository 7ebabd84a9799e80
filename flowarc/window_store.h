#pragma once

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

    // Writes what the operation gathered, if anything, and starts the next one empty. Returns
    // an empty text, or why the store could not take it (naming the store; nothing of the
    // operation is then kept in it). A store turned off in the settings is never opened.
    QString writePending();

private:
    bool opened = false;
    std::unique_ptr<store::ReadingsStore> db;
};

} // namespace flowarc
