#pragma once

#include "store/night_claims.h"
#include "store/readings_store.h"
#include "vq530read/read_plan.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vq530read {

class RunLog;

// This reader's part in a night shared with readers on other hosts over one PostgreSQL store
// (--share-night): before a node is called it is taken in the store, and once its last try is
// over it is marked done, so that every node of the night is called once by one of them. Each
// line's thread has one of its own: a database connection belongs to the thread that opened it.
// A store that does not answer costs a log line, and the node is read here all the same: a
// node read twice is better than a node not read.
//
// A node's lease is renewed while it is read, for as long as its read takes, by a thread of
// the SharedNight's own with a connection of its own: the line's thread is in the call and
// must keep the exchange's timing.
class SharedNight {
public:
    // How long a node stays this host's without a word from it: a host that dies leaves it
    // to the others once this has run out.
    static constexpr std::chrono::milliseconds defaultLease = std::chrono::minutes(15);

    // Opens its connection and enters the night's nodes.
    SharedNight(const store::StoreLocation& location, QString night, QString host,
                const QList<ReadTarget>& targets, RunLog& log,
                std::chrono::milliseconds lease = defaultLease);
    ~SharedNight();
    SharedNight(const SharedNight&) = delete;
    SharedNight& operator=(const SharedNight&) = delete;

    store::Claim claim(const ReadTarget& target);
    void finish(const ReadTarget& target, bool ok);
    // Not read, for this host's own sake: another host may read it this night.
    void release(const ReadTarget& target);
    // Whether the night is shared in fact: false once the store did not take its nodes, and
    // every node is read here.
    bool shared() const { return entered; }

    // While one lives, the lease of the node taken is renewed every third of the lease, so
    // that a read longer than the lease is not taken by another host in the middle.
    class Renewal {
    public:
        Renewal(SharedNight& night, const ReadTarget& target);
        ~Renewal();
        Renewal(const Renewal&) = delete;
        Renewal& operator=(const Renewal&) = delete;

    private:
        SharedNight& night;
    };

private:
    // A warning: what could not be done, why, and what comes of it for the night.
    void problem(const QString& what, const QString& error, const QString& outcome);
    // Runs `step` on the night's connection. A step that failed is made once more on a
    // connection opened anew, since the server may have dropped the last one (restarted, say):
    // the rest of the night stays shared.
    bool onConnection(const std::function<bool(QSqlDatabase&, QString*)>& step, QString* error);
    void renewWhileReading(const store::StoreLocation& location);

    const store::StoreLocation location;
    std::unique_ptr<store::ReadingsStore> db; // none after a step failed on it, until reopened
    bool entered = false;
    QString night;
    QString host;
    RunLog& log;
    const std::chrono::milliseconds lease;

    // The node being read, for the renewing thread.
    std::mutex renewalMutex;
    std::condition_variable renewalChanged;
    const ReadTarget* reading = nullptr;
    unsigned readingCount = 0; // tells one read from the next
    bool closing = false;
    std::thread renewer;
};

// What names a node across hosts: its phone entry (or host:port), its name and the meter's
// address, when the node list gives one.
QString nightKey(const ReadTarget& target);

// "db1:4711": the host's name and this process, so that two readers on one host are two.
QString readerHostName();

} // namespace vq530read
