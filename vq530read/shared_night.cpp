/*
 * Shares one night's nodes between hosts through the readings store. The constructor enters the
 * node keys; claim() then takes a node under a lease, and finish() or release() ends the hold.
 * While a Renewal object lives, a background thread extends the lease of its target over a
 * connection of its own, since a Qt database connection belongs to the thread that opened it. If
 * the night cannot be entered, entered stays false and claim() grants every node without asking
 * the store.
 */
#include "vq530read/shared_night.h"

#include "vq530read/node_reading.h"
#include "vq530read/run_log.h"
#include "vq530read/tcp_target.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace vq530read {
namespace {

QString everyNodeHere() {
    return QStringLiteral("its nodes are read here without asking the other hosts");
}

// A node this host holds in the store, and could not tell it was done with.
QString leaseOutcome() {
    return QStringLiteral("another host may call it once the lease has run out");
}

// Makes `step` on the connection of `db`, which is opened first where it is not. The driver
// does not always tell a connection the server dropped from a statement that failed: either
// way the step is made once more, on a connection opened anew.
bool stepOnConnection(std::unique_ptr<store::ReadingsStore>& db,
                      const store::StoreLocation& location,
                      const std::function<bool(QSqlDatabase&, QString*)>& step, QString* error) {
    // A step can run twice, and the first run may have reached the server before its connection
    // broke, so steps must bear repeating. A failed open ends the loop at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!db)
            db = store::ReadingsStore::open(location, error);
        if (!db)
            return false;
        QSqlDatabase connection = db->database();
        if (step(connection, error))
            return true;
        // Qt wants no handle left on a connection when it is removed, so the local copy goes
        // before the store. After a second failure db stays null and the next call opens it again.
        connection = {};
        db.reset();
    }
    return false;
}

} // namespace

// Hosts recognise a node by this text, so they must all build it alike: phone entry "ATDT12", name
// "North" and address 3 give "ATDT12|North|3"; without an address the last part is missing.
QString nightKey(const ReadTarget& target) {
    const QString entry =
        target.tcpHost.isEmpty() ? target.phone : tcpAddressText(target.tcpHost, target.tcpPort);
    // Meters at their own addresses behind one phone entry are nodes of their own.
    return entry + u'|' + target.name +
           (target.address ? u'|' + QString::number(*target.address) : QString());
}

// The process id keeps two readers on the same machine apart as lease holders.
QString readerHostName() {
    return QSysInfo::machineHostName() + u':' + QString::number(QCoreApplication::applicationPid());
}

SharedNight::SharedNight(const store::StoreLocation& location, QString night, QString host,
                         const QList<ReadTarget>& targets, RunLog& log,
                         std::chrono::milliseconds lease)
    : location(location), night(std::move(night)), host(std::move(host)), log(log), lease(lease) {
    QString error;
    db = store::ReadingsStore::open(location, &error);
    if (!db) {
        problem(QStringLiteral("cannot open it"), error, everyNodeHere());
        return;
    }
    QStringList keys;
    // Nodes that cannot be called are not entered.
    for (const ReadTarget& target : targets)
        if (target.fault.isEmpty())
            keys << nightKey(target);
    QSqlDatabase connection = db->database();
    // The member is meant here: the parameter of the same name has been moved from.
    if (!store::enterNight(connection, this->night, keys, &error)) {
        problem(QStringLiteral("cannot enter the night's nodes"), error, everyNodeHere());
        // Its nodes have no rows to take: asking for them would wait for ever.
        connection = {};
        db.reset();
        return;
    }
    entered = true;
    // Started last, so an early return above leaves no thread to join. The location is captured by
    // copy, as the thread outlives the constructor's reference.
    renewer = std::thread([this, location] { renewWhileReading(location); });
}

SharedNight::~SharedNight() {
    if (!renewer.joinable())
        return;
    {
        const std::lock_guard lock(renewalMutex);
        // Set under the mutex, so the renewer cannot miss it between testing the flag and going to
        // sleep.
        closing = true;
    }
    renewalChanged.notify_all();
    renewer.join();
}

void SharedNight::renewWhileReading(const store::StoreLocation& location) {
    // Opened when a read first lasts a third of the lease, closed in this thread.
    std::unique_ptr<store::ReadingsStore> own;
    std::unique_lock lock(renewalMutex);
    while (!closing) {
        if (!reading) {
            renewalChanged.wait(lock);
            continue;
        }
        // The count, not the pointer, tells reads apart: a read may end and another begin before
        // this thread wakes.
        const unsigned count = readingCount;
        // Returns true when the read changed or the night is closing, and the loop starts over.
        // False means that a third of the lease has passed: with a lease of 90 s, a renewal is
        // tried after 30 s and, should it fail, there is time for another.
        if (renewalChanged.wait_for(lock, lease / 3,
                                    [&] { return closing || readingCount != count; }))
            continue;
        // Copied under the lock, because the target belongs to the reading thread and may be gone
        // once its Renewal ends. The lock is then dropped so that a slow database does not hold up
        // the start or end of a read.
        const ReadTarget target = *reading;
        lock.unlock();
        QString error;
        const bool renewed = stepOnConnection(
            own, location,
            [&](QSqlDatabase& connection, QString* failure) {
                return store::renewNode(connection, night, nightKey(target), host, lease, failure);
            },
            &error);
        lock.lock();
        // A read that ended meanwhile has nothing more to say.
        if (!renewed && readingCount == count && reading)
            problem(QStringLiteral("cannot renew the lease of %1").arg(targetLabel(target)), error,
                    leaseOutcome());
    }
    lock.unlock();
    own.reset();
}

// Keeps a pointer to the target, which must outlive this object. There is room for one read at a
// time: a second Renewal would replace the first.
SharedNight::Renewal::Renewal(SharedNight& night, const ReadTarget& target) : night(night) {
    {
        const std::lock_guard lock(night.renewalMutex);
        night.reading = &target;
        ++night.readingCount;
    }
    night.renewalChanged.notify_all();
}

SharedNight::Renewal::~Renewal() {
    {
        const std::lock_guard lock(night.renewalMutex);
        night.reading = nullptr;
        // Counted at the end as well as at the start, so a renewer waiting out its third of the
        // lease wakes at once.
        ++night.readingCount;
    }
    night.renewalChanged.notify_all();
}

void SharedNight::problem(const QString& what, const QString& error, const QString& outcome) {
    log.line(QStringLiteral("the shared night in the readings store: %1: %2; %3")
                 .arg(what, error, outcome),
             platform::LogPriority::Warning);
}

// Nothing locks db here, so claim(), finish() and release() must not run at the same time.
bool SharedNight::onConnection(const std::function<bool(QSqlDatabase&, QString*)>& step,
                               QString* error) {
    return stepOnConnection(db, location, step, error);
}

store::Claim SharedNight::claim(const ReadTarget& target) {
    if (!entered)
        return store::Claim::Mine;
    QString error;
    // Stays Failed when the connection cannot be opened and the step never runs.
    store::Claim claim = store::Claim::Failed;
    onConnection(
        [&](QSqlDatabase& connection, QString* failure) {
            claim = store::claimNode(connection, night, nightKey(target), host, lease, failure);
            // Any answer but Failed ends the attempts, also one that denies the node to this host.
            return claim != store::Claim::Failed;
        },
        &error);
    if (claim != store::Claim::Failed)
        return claim;
    // The next node asks the store again.
    problem(QStringLiteral("cannot take %1").arg(targetLabel(target)), error,
            QStringLiteral("it is read here without asking the other hosts"));
    // Callers never see Failed: with the store out of reach, a node may be read twice rather than
    // left out.
    return store::Claim::Mine;
}

// A failure is only logged, not returned: the reading itself stands, and the store goes on showing
// the node as held until its lease ends.
void SharedNight::finish(const ReadTarget& target, bool ok) {
    if (!entered)
        return;
    QString error;
    if (!onConnection(
            [&](QSqlDatabase& connection, QString* failure) {
                return store::finishNode(connection, night, nightKey(target), host, ok, failure);
            },
            &error))
        problem(QStringLiteral("cannot mark %1 done").arg(targetLabel(target)), error,
                leaseOutcome());
}

void SharedNight::release(const ReadTarget& target) {
    if (!entered)
        return;
    QString error;
    if (!onConnection(
            [&](QSqlDatabase& connection, QString* failure) {
                return store::releaseNode(connection, night, nightKey(target), host, failure);
            },
            &error))
        problem(QStringLiteral("cannot give %1 back").arg(targetLabel(target)), error,
                leaseOutcome());
}

} // namespace vq530read
