/*
 * Runs the simulated meter and modem on one thread that sleeps in ppoll() until bytes arrive,
 * something falls due or a caller wakes it. Received bytes are logged, then routed one by one to
 * the frame parser or the modem; replies and modem answers go into the pacer, which writes them
 * when due. The public methods run on the caller's thread and share the state in Impl under its
 * mutex, which the simulator's thread gives up while it waits. Changes that thread must act on at
 * once are followed by a write to an eventfd.
 */
#include "tools/vq530sim/simulator.h"

#include "tools/vq530sim/fault_plan.h"
#include "tools/vq530sim/frame_parser.h"
#include "tools/vq530sim/line_pacer.h"
#include "tools/vq530sim/modem_interpreter.h"
#include "tools/vq530sim/pty_device.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vq530sim {

namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// Keeps receive-log offsets instead of silences, because the silence after a command is known only
// once a later byte has arrived; logEntry() works both out on demand.
struct CommandRecord {
    std::string text;
    size_t firstOffset;
    size_t lastOffset;
    TimePoint time;
};

} // namespace

struct Simulator::Impl {
    Options options;
    PtyDevice pty;
    int wake = -1;
    std::thread thread;

    // Guards the state below and the use of pty. The callbacks given to the pacer and the modem
    // run with it already held, so they must not lock it again.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    bool unplugRequested = false;
    bool isUnplugged = false;

    MeterModel model;
    struct FleetEntry {
        FleetMeter meter;
        int requests = 0;     // over all calls
        int callRequests = 0; // of the call in progress
    };
    std::map<std::string, FleetEntry> fleet;
    // Points into the map: std::map nodes stay in place when other meters are added, and no entry
    // is erased.
    FleetEntry* called = nullptr; // the fleet meter of the call in data mode
    FaultPlan faults;
    LinePacer pacer;
    FrameParser parser;
    ModemInterpreter modem;
    // The mode as followModem() last saw it; its difference from modem.mode() reveals a change.
    bool meterOnline; // bytes go to the meter (no modem, or its data mode)

    // logs; receive-log offsets count from the start, rxBase is where rxLog begins
    std::vector<FrameLogEntry> requestLog;
    std::vector<uint8_t> rxLog;
    // One entry per byte of rxLog; the two must grow and be cleared together.
    std::vector<TimePoint> rxTimes;
    size_t rxBase = 0;
    std::vector<uint8_t> txLog;
    std::vector<CommandRecord> commandLog;
    std::vector<AppliedFault> appliedFaults;
    int requestNumber = 0;

    explicit Impl(const Options& o)
        : options(o), pacer(o.baud, o.wholeBlocks), parser(o.modemMode),
          modem(
              o, [this](std::vector<uint8_t> bytes, TimePoint due) { send(std::move(bytes), due); },
              [this](std::string text, size_t first, size_t last, TimePoint time) {
                  commandLog.push_back({std::move(text), first, last, time});
                  changed.notify_all();
              }),
          meterOnline(!o.modemMode) {
        // With an empty fleet any number is answered, and the call is served by the single model.
        modem.setReachable(
            [this](const std::string& number) { return fleet.empty() || fleet.contains(number); });
    }

    void send(std::vector<uint8_t> bytes, TimePoint due) {
        if (!isUnplugged)
            pacer.schedule(std::move(bytes), due);
    }

    void writeLine(const uint8_t* data, size_t size) {
        // The pty may take fewer bytes than offered; the log gets just those that went out.
        const size_t sent = pty.write(data, size);
        txLog.insert(txLog.end(), data, data + sent);
    }

    void closeLine() {
        if (isUnplugged)
            return;
        isUnplugged = true;
        pty.close();
        pacer.clear();
        parser.clear();
        changed.notify_all();
    }

    // ---- meter ----------------------------------------------------------------------------
    void handleRequest(const FrameParser::Request& request, TimePoint now) {
        // The number is taken before anything can end the request early, so silent and dropped
        // requests count too. A waiter woken by the notification below cannot go on until run()
        // releases the mutex, which comes after the next pump; a reply already due has been
        // written by then.
        const int number = ++requestNumber;
        requestLog.push_back(
            {now, std::vector<uint8_t>(request.frame.begin(), request.frame.end())});
        changed.notify_all();

        // Drawn before the silence is checked, so a silent request still uses up its draw and
        // seeded sequences stay in step with the request numbers.
        const std::optional<Fault> fault = faults.draw(number);
        if (faults.silentFor(number) || calledMeterSilent())
            return served(now);
        if (fault)
            appliedFaults.push_back({number, *fault});
        if (fault == Fault::Unplug)
            return closeLine();
        // The model answers before Drop is looked at, because command 0 must set the clock even
        // when its reply is lost.
        const auto reply = (called ? called->meter.model : model).answer(request.frame);
        if (!reply || fault == Fault::Drop)
            return served(now);
        ShapedReply shaped = shapeReply(*reply, fault, number, options);
        // The delays add up: a shaped delay of 500 ms and a roundTripMs of 300 make the reply due
        // 800 ms after the time the pacer gives.
        const TimePoint due = pacer.replyDue(request.firstByte, now) + shaped.delay +
                              std::chrono::milliseconds(options.roundTripMs);
        send(std::move(shaped.bytes), due);
        // The modem gets the reply's due time instead of the present, so that a hang-up after this
        // request can be timed behind the reply.
        served(due);
    }

    // Counts the request for the fleet meter of the call; true once that meter has gone silent.
    bool calledMeterSilent() {
        if (!called)
            return false;
        ++called->requests;
        ++called->callRequests;
        // The request is already counted here: with silentAfter 2, counts 1 and 2 are answered and
        // 3 is the first to go silent. With 0 the meter answers nothing.
        return called->meter.silentAfter >= 0 && called->callRequests > called->meter.silentAfter;
    }

    void served(TimePoint replyDue) {
        if (options.modemMode)
            modem.requestServed(replyDue);
    }

    // ---- receive --------------------------------------------------------------------------
    // Every byte goes where the modem's state says: to the meter's parser, or to the modem.
    void route(std::deque<ReceivedByte> bytes) {
        while (!bytes.empty() && !isUnplugged) {
            const ReceivedByte byte = bytes.front();
            bytes.pop_front();
            // Checked before each byte, since the byte before it may have switched the mode in the
            // middle of one read.
            followModem();
            if (meterOnline) {
                parser.push(byte);
                // Bytes are pushed singly, so a rest exists only when the parser was holding some
                // back, as behind a '#' that proves to start no frame. They return to the front in
                // their old order, ahead of the unread ones, and are routed again under the new
                // mode.
                if (auto rest = parseFrames(); !rest.empty())
                    bytes.insert(bytes.begin(), rest.begin(), rest.end());
            } else {
                modem.feed(byte);
            }
        }
        followModem();
    }

    // On entering the data mode the meter starts from a clean line.
    void followModem() {
        if (!options.modemMode)
            return;
        const bool online = modem.mode() == ModemInterpreter::Mode::Data;
        // Acts on the change into data mode only; clearing the parser on each pass would throw
        // away half-received frames. A number without a fleet entry leaves called null, which
        // selects the single model.
        if (online && !meterOnline) {
            parser.clear();
            const auto entry = fleet.find(modem.dialledNumber());
            called = entry == fleet.end() ? nullptr : &entry->second;
            if (called)
                called->callRequests = 0;
        }
        meterOnline = online;
    }

    // Serves the frames found; returns the bytes that follow an escape or a dropped call.
    std::deque<ReceivedByte> parseFrames() {
        for (;;) {
            FrameParser::Found found = parser.next();
            if (auto* request = std::get_if<FrameParser::Request>(&found)) {
                handleRequest(*request, Clock::now());
                if (isUnplugged)
                    return {};
                // Serving the request may have ended the call, so what the parser still holds now
                // belongs to the modem.
                if (options.modemMode && modem.mode() != ModemInterpreter::Mode::Data)
                    return parser.takeRest();
            } else if (auto* escape = std::get_if<FrameParser::Escape>(&found)) {
                modem.escape(*escape, Clock::now());
                return parser.takeRest();
            } else {
                return {};
            }
        }
    }

    void received(const uint8_t* data, size_t size, TimePoint now) {
        std::deque<ReceivedByte> bytes;
        // Offsets are worked out before the log grows: with rxBase 20 and 3 bytes logged, the
        // first new byte gets 23. Bytes of one read share one time, so the silence between them is
        // zero.
        for (size_t i = 0; i < size; ++i)
            bytes.push_back({data[i], now, rxBase + rxLog.size() + i});
        rxLog.insert(rxLog.end(), data, data + size);
        rxTimes.insert(rxTimes.end(), size, now);
        changed.notify_all();
        route(std::move(bytes));
    }

    std::optional<TimePoint> receivedAt(size_t offset) const {
        // With rxBase 100 and 20 times held, offsets 100 to 119 are found. Lower ones were cleared
        // and higher ones have not arrived.
        if (offset < rxBase || offset - rxBase >= rxTimes.size())
            return std::nullopt;
        return rxTimes[offset - rxBase];
    }

    ModemCommandLogEntry logEntry(const CommandRecord& record) const {
        ModemCommandLogEntry entry{record.text, record.time, std::nullopt, std::nullopt};
        const auto first = receivedAt(record.firstOffset);
        const auto last = receivedAt(record.lastOffset);
        // Offset 0 has no predecessor, and subtracting 1 from it would wrap around.
        if (record.firstOffset > 0)
            if (const auto before = receivedAt(record.firstOffset - 1); before && first)
                entry.silenceBefore = *first - *before;
        if (const auto after = receivedAt(record.lastOffset + 1); after && last)
            entry.silenceAfter = *after - *last;
        return entry;
    }

    // ---- thread ---------------------------------------------------------------------------
    void readLine() {
        uint8_t buffer[4096];
        // Reads until the line is empty. A request that unplugs the line also ends the loop, as a
        // closed pty reads as 0.
        for (;;) {
            const ssize_t n = pty.read(buffer, sizeof buffer);
            if (n <= 0)
                return; // a read error cannot happen while the slave is held open
            received(buffer, static_cast<size_t>(n), Clock::now());
        }
    }

    void run() {
        // A byte at 115200 baud lasts 87 us; the kernel's default 50 us of slack on every
        // timed wait would make the simulated meter answer measurably late.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::unique_lock lock(mutex);
        while (!stopping) {
            // Callers only ask for the unplug; closing on this thread alone means the descriptor
            // cannot vanish while ppoll() is waiting on it.
            if (unplugRequested)
                closeLine();
            const TimePoint now = Clock::now();
            if (options.modemMode) {
                // The modem goes before the pacer, so a dial result due now can leave in the same
                // pass.
                modem.tick(now);
                followModem();
            }
            TimePoint next = pacer.pump(
                now, [this](const uint8_t* data, size_t size) { writeLine(data, size); });
            if (options.modemMode)
                next = std::min(next, modem.nextEvent());

            pollfd fds[2] = {{wake, POLLIN, 0}, {pty.lineFd(), POLLIN, 0}};
            const nfds_t count = pty.closed() ? 1 : 2;
            timespec ts{};
            timespec* timeout = nullptr;
            if (next != TimePoint::max()) {
                // A deadline already past becomes a zero wait, since ppoll() rejects negative
                // times. A wait of 1.25 s splits into 1 s and 250,000,000 ns; with no deadline the
                // null timeout waits for a descriptor.
                const auto wait = std::max<std::chrono::nanoseconds>(std::chrono::nanoseconds(0),
                                                                     next - Clock::now());
                ts.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
                ts.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
                timeout = &ts;
            }
            lock.unlock();
            const int rc = ::ppoll(fds, count, timeout, nullptr);
            lock.lock();
            if (rc < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                // Reading resets the eventfd's counter; left unread, it would make each later
                // ppoll() return at once.
                [[maybe_unused]] ssize_t n = ::read(wake, &v, sizeof v);
            }
            if (count == 2 && (fds[1].revents & POLLIN)) {
                readLine();
            } else if (count == 2 && (fds[1].revents & (POLLHUP | POLLERR))) {
                // Cannot happen while the slave is held open; never spin on it anyway.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                lock.lock();
            }
        }
    }

    void wakeUp() const {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }
};

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(options)) {
    Impl& d = *impl_;
    d.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d.wake < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    // Started last, because run() uses the eventfd and the whole of Impl from its first pass.
    d.thread = std::thread([&d] { d.run(); });
}

Simulator::~Simulator() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    // The flag is set before the wake-up, so the thread finds it when it returns from ppoll(). The
    // eventfd is closed only after the join, as the thread still polls it until then.
    d.wakeUp();
    if (d.thread.joinable())
        d.thread.join();
    ::close(d.wake);
}

std::string Simulator::devicePath() const {
    // Needs no lock: the path is set during construction and does not change, even when the line
    // is closed.
    return impl_->pty.path();
}

std::string Simulator::linkAsCom(const std::string& prefix, int port) {
    std::lock_guard lock(impl_->mutex);
    return impl_->pty.linkAsCom(prefix, port);
}

void Simulator::withModel(const std::function<void(MeterModel&)>& edit) {
    std::lock_guard lock(impl_->mutex);
    // Runs with the mutex held, so the edit must not call locking methods of this Simulator; that
    // would deadlock.
    edit(impl_->model);
}

void Simulator::injectFault(int requestNumber, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.inject(requestNumber, fault);
}

void Simulator::setFaultRate(Fault fault, double probability, uint32_t seed) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.setRate(fault, probability, seed);
}

void Simulator::goSilentAfter(int requests) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.goSilentAfter(requests);
}

void Simulator::clearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}

void Simulator::unplug() {
    std::unique_lock lock(impl_->mutex);
    impl_->unplugRequested = true;
    impl_->wakeUp();
    // Waiting releases the mutex, which the thread needs to close the line. A second call returns
    // at once because isUnplugged stays set.
    impl_->changed.wait(lock, [this] { return impl_->isUnplugged || impl_->stopping; });
}

bool Simulator::unplugged() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->isUnplugged;
}

std::vector<FrameLogEntry> Simulator::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requestLog;
}

std::vector<uint8_t> Simulator::receivedBytes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->rxLog;
}

std::vector<uint8_t> Simulator::sentBytes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->txLog;
}

std::vector<std::string> Simulator::modemCommands() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> texts;
    for (const auto& record : impl_->commandLog)
        texts.push_back(record.text);
    return texts;
}

std::vector<ModemCommandLogEntry> Simulator::modemCommandLog() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<ModemCommandLogEntry> entries;
    for (const auto& record : impl_->commandLog)
        entries.push_back(impl_->logEntry(record));
    return entries;
}

std::vector<AppliedFault> Simulator::faultLog() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->appliedFaults;
}

int Simulator::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requestNumber;
}

void Simulator::clearLog() {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    // Moves the base before the log is emptied, so offsets go on counting: after 120 bytes from
    // base 0 the next byte is 120, and offsets still held by the parser or modem stay valid.
    d.rxBase += d.rxLog.size();
    d.requestLog.clear();
    d.rxLog.clear();
    d.rxTimes.clear();
    d.txLog.clear();
    d.commandLog.clear();
    d.appliedFaults.clear();
    d.requestNumber = 0;
}

bool Simulator::waitForRequestCount(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requestNumber >= n; });
}

bool Simulator::waitForModemCommandCount(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout,
                                   [&] { return static_cast<int>(impl_->commandLog.size()) >= n; });
}

bool Simulator::inDataMode() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->modem.mode() == ModemInterpreter::Mode::Data;
}

void Simulator::setDialOutcome(DialOutcome outcome) {
    std::lock_guard lock(impl_->mutex);
    impl_->modem.setDialOutcome(outcome);
}

void Simulator::addFleetMeter(const std::string& number, FleetMeter meter) {
    // An existing number is replaced in place with its counters back at zero, so a call in
    // progress goes on with the new meter.
    std::lock_guard lock(impl_->mutex);
    impl_->fleet.insert_or_assign(number, Impl::FleetEntry{std::move(meter)});
}

int Simulator::fleetRequestCount(const std::string& number) const {
    std::lock_guard lock(impl_->mutex);
    const auto entry = impl_->fleet.find(number);
    return entry == impl_->fleet.end() ? 0 : entry->second.requests;
}

void Simulator::dropCallAfter(int requests) {
    std::lock_guard lock(impl_->mutex);
    impl_->modem.dropCallAfter(requests, Clock::now());
    // With 0 the call may end right here on the caller's thread, so the routing is updated at
    // once. The wake-up makes the thread send what the modem has queued instead of sleeping to its
    // old deadline.
    impl_->followModem();
    impl_->wakeUp();
}

} // namespace vq530sim
