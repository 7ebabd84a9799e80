#pragma once

#include "store/night_claims.h"
#include "store/readings_store.h"
#include "vq530read/read_plan.h"

#include <QString>
#include <chrono>
#include <memory>

namespace vq530read {

class RunLog;

// This reader's part in a night shared with readers on other hosts over one PostgreSQL store
// (--share-night): before a node is called it is taken in the store, and once its last try is
// over it is marked done, so that every node of the night is called once by one of them. Each
// line's thread has one of its own: a database connection belongs to the thread that opened it.
// A store that does not answer costs a log line, and the node is read here all the same: a
// node read twice is better than a node not read.
class SharedNight {
public:
    // Opens its connection and enters the night's nodes.
    SharedNight(const store::StoreLocation& location, QString night, QString host,
                const QList<ReadTarget>& targets, RunLog& log);
    ~SharedNight();
    SharedNight(const SharedNight&) = delete;
    SharedNight& operator=(const SharedNight&) = delete;

    store::Claim claim(const ReadTarget& target);
    void finish(const ReadTarget& target, bool ok);
    // Not read, for this host's own sake: another host may read it this night.
    void release(const ReadTarget& target);

    // How long a node stays this host's without a word from it: a host that dies leaves it
    // to the others once this has run out.
    static constexpr std::chrono::seconds lease{900};

private:
    void problem(const QString& what, const QString& error);

    std::unique_ptr<store::ReadingsStore> db;
    QString night;
    QString host;
    RunLog& log;
};

// What names a node across hosts: its phone entry (or host:port), its name and the meter's
// address, when the node list gives one.
QString nightKey(const ReadTarget& target);

// "db1:4711": the host's name and this process, so that two readers on one host are two.
QString readerHostName();

} // namespace vq530read
