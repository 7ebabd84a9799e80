#include "tools/vq530sim/simulator.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <random>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vq530sim {

namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

const std::vector<uint8_t> kExtraBytes = {0x55, 0xAA, 0x55, 0xAA};

} // namespace

struct Simulator::Impl {
    Options options;
    int master = -1;
    int slave = -1;
    int wake = -1;
    std::string path;
    std::thread thread;
    std::vector<std::string> links;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    bool unplugRequested = false;
    bool isUnplugged = false;

    MeterModel model;

    // logs
    std::vector<FrameLogEntry> requestLog;
    std::vector<uint8_t> rxLog;
    std::vector<uint8_t> txLog;
    std::vector<std::string> commandLog;
    int requestNumber = 0;

    // faults
    struct Rate {
        double probability;
        std::mt19937 rng;
    };
    std::map<int, Fault> injected;
    std::map<Fault, Rate> rates;
    int silentAfter = -1;

    // meter receiver: bytes with their arrival times
    std::deque<std::pair<uint8_t, TimePoint>> input;

    // modem
    enum class Mode { Command, Dialing, Data };
    Mode mode = Mode::Command;
    bool echo = true;
    bool verbose = true;
    bool callUp = false;
    std::string line;
    TimePoint connectAt{};

    // output
    struct Pending {
        TimePoint due;
        uint64_t seq;
        std::vector<uint8_t> bytes;
    };
    std::vector<Pending> pending; // sorted by (due, seq)
    uint64_t nextSeq = 0;
    std::vector<uint8_t> current; // bytes being sent (paced)
    size_t currentSent = 0;
    TimePoint currentStart{};
    TimePoint lineFreeAt{};

    std::chrono::nanoseconds byteTime() const {
        return std::chrono::nanoseconds(options.baud ? 10'000'000'000LL / options.baud : 0);
    }
    bool paced() const { return options.baud > 0; }

    // ---- output -------------------------------------------------------------------------
    void schedule(std::vector<uint8_t> bytes, TimePoint due) {
        if (bytes.empty() || isUnplugged)
            return;
        Pending p{due, nextSeq++, std::move(bytes)};
        auto it = std::upper_bound(pending.begin(), pending.end(), p,
                                   [](const Pending& a, const Pending& b) {
                                       return a.due < b.due || (a.due == b.due && a.seq < b.seq);
                                   });
        pending.insert(it, std::move(p));
    }

    void writeLine(const uint8_t* data, size_t size) {
        if (master < 0)
            return;
        size_t done = 0;
        bool flushed = false;
        while (done < size) {
            const ssize_t n = ::write(master, data + done, size - done);
            if (n > 0) {
                txLog.insert(txLog.end(), data + done, data + done + n);
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !flushed) {
                // Nobody reads the line: drop what waits unread, as a line would lose it.
                ::tcflush(slave, TCIFLUSH);
                flushed = true;
                continue;
            }
            return; // the rest is lost
        }
    }

    // Writes what is due; returns the next time something becomes due (or max).
    TimePoint pump(TimePoint now) {
        for (;;) {
            if (current.empty()) {
                if (pending.empty() || pending.front().due > now)
                    break;
                Pending p = std::move(pending.front());
                pending.erase(pending.begin());
                if (!paced()) {
                    writeLine(p.bytes.data(), p.bytes.size());
                    continue;
                }
                current = std::move(p.bytes);
                currentSent = 0;
                currentStart = std::max(p.due, lineFreeAt);
            }
            const auto bt = byteTime();
            size_t due = currentSent;
            while (due < current.size() && currentStart + bt * static_cast<int64_t>(due + 1) <= now)
                ++due;
            if (due > currentSent) {
                writeLine(current.data() + currentSent, due - currentSent);
                currentSent = due;
            }
            if (currentSent < current.size())
                return currentStart + bt * static_cast<int64_t>(currentSent + 1);
            lineFreeAt = currentStart + bt * static_cast<int64_t>(current.size());
            current.clear();
            currentSent = 0;
        }
        return pending.empty() ? TimePoint::max() : pending.front().due;
    }

    // ---- line -----------------------------------------------------------------------------
    void closeLine() {
        if (isUnplugged)
            return;
        isUnplugged = true;
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
        pending.clear();
        current.clear();
        input.clear();
        changed.notify_all();
    }

    // ---- meter ----------------------------------------------------------------------------
    void handleRequest(const Frame& frame, TimePoint firstByte, TimePoint now) {
        const int number = ++requestNumber;
        requestLog.push_back({now, std::vector<uint8_t>(frame.begin(), frame.end())});
        changed.notify_all();

        std::optional<Fault> fault;
        for (auto& [kind, rate] : rates) {
            const bool hit =
                std::uniform_real_distribution<double>(0.0, 1.0)(rate.rng) < rate.probability;
            if (hit && !fault)
                fault = kind;
        }
        if (auto it = injected.find(number); it != injected.end())
            fault = it->second;
        if (silentAfter >= 0 && number > silentAfter)
            return;
        if (fault == Fault::Unplug) {
            closeLine();
            return;
        }
        auto reply = model.answer(frame);
        if (!reply || fault == Fault::Drop)
            return;
        std::vector<uint8_t> bytes(reply->begin(), reply->end());
        TimePoint due = now;
        if (paced())
            due = std::max(due, firstByte + byteTime() * 11);
        if (fault) {
            switch (*fault) {
            case Fault::CorruptChecksum:
                bytes[9] = static_cast<uint8_t>(bytes[9] + 1);
                break;
            case Fault::Short:
                bytes.resize(6);
                break;
            case Fault::Extra:
                bytes.insert(bytes.end(), kExtraBytes.begin(), kExtraBytes.end());
                break;
            case Fault::Late:
                due += std::chrono::milliseconds(options.lateDelayMs);
                break;
            default:
                break;
            }
        }
        schedule(std::move(bytes), due);
    }

    // Parses meter frames from `input`. In data mode of the modem, a "+++" outside a frame
    // escapes to command mode; the bytes after it are then handed to the command mode.
    void parseFrames(TimePoint now) {
        while (!input.empty() && !isUnplugged) {
            if (options.modemMode && input.front().first == '+') {
                size_t plus = 0;
                while (plus < input.size() && plus < 3 && input[plus].first == '+')
                    ++plus;
                if (plus == 3) {
                    input.erase(input.begin(), input.begin() + 3);
                    escapeToCommandMode(now);
                    std::vector<uint8_t> rest;
                    for (auto& b : input)
                        rest.push_back(b.first);
                    input.clear();
                    commandBytes(rest.data(), rest.size(), now);
                    return;
                }
                if (plus == input.size())
                    return; // maybe the start of "+++": wait for more
            }
            if (input.front().first != '#') {
                input.pop_front();
                continue;
            }
            if (input.size() < 11)
                return;
            Frame f;
            for (size_t i = 0; i < 11; ++i)
                f[i] = input[i].first;
            if (!checksumValid(f)) {
                input.pop_front();
                continue;
            }
            const TimePoint first = input.front().second;
            input.erase(input.begin(), input.begin() + 11);
            handleRequest(f, first, now);
        }
    }

    // ---- modem ----------------------------------------------------------------------------
    void result(const char* verboseText, const char* digit, TimePoint due) {
        std::string text =
            verbose ? std::string("\r\n") + verboseText + "\r\n" : std::string(digit) + "\r";
        schedule(std::vector<uint8_t>(text.begin(), text.end()), due);
    }
    void ok(TimePoint now) { result("OK", "0", now); }

    void escapeToCommandMode(TimePoint now) {
        mode = Mode::Command;
        line.clear();
        commandLog.push_back("+++");
        changed.notify_all();
        ok(now);
    }

    void commandBytes(const uint8_t* data, size_t size, TimePoint now) {
        for (size_t i = 0; i < size && !isUnplugged; ++i) {
            const uint8_t b = data[i];
            if (mode == Mode::Dialing)
                continue; // dropped while dialling
            if (mode == Mode::Data) {
                // ATO or a connect put the modem online in the middle of a chunk
                for (size_t k = i; k < size; ++k)
                    input.emplace_back(data[k], now);
                parseFrames(now);
                return;
            }
            if (echo)
                schedule({b}, now);
            if (b == '\r') {
                executeLine(now);
                line.clear();
            } else if (b == '\n') {
                // ignored
            } else if (b == 0x08 || b == 0x7F) {
                if (!line.empty())
                    line.pop_back();
            } else {
                line.push_back(static_cast<char>(b));
            }
        }
    }

    void resetModem() {
        echo = true;
        verbose = true;
    }

    void executeLine(TimePoint now) {
        commandLog.push_back(line);
        changed.notify_all();
        size_t at = std::string::npos;
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(line[i])) == 'A' &&
                std::toupper(static_cast<unsigned char>(line[i + 1])) == 'T') {
                at = i;
                break;
            }
        }
        if (at == std::string::npos)
            return; // not a command: ignored
        const std::string s = line.substr(at + 2);
        auto upper = [&](size_t k) {
            return k < s.size() ? std::toupper(static_cast<unsigned char>(s[k])) : 0;
        };
        auto isDigit = [&](size_t k) {
            return k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]));
        };
        auto number = [&](size_t& k) {
            int v = 0;
            while (isDigit(k))
                v = v * 10 + (s[k++] - '0');
            return v;
        };
        bool dial = false;
        bool online = false;
        size_t k = 0;
        while (k < s.size()) {
            const int c = upper(k++);
            switch (c) {
            case 'E':
                echo = number(k) != 0;
                break;
            case 'V':
                verbose = number(k) != 0;
                break;
            case 'Z':
                number(k);
                resetModem();
                break;
            case '&': {
                const int what = upper(k++);
                number(k);
                if (what == 'F')
                    resetModem();
                break;
            }
            case 'H':
                number(k);
                callUp = false;
                break;
            case 'O':
                number(k);
                online = true;
                break;
            case 'D':
                dial = true;
                k = s.size();
                break;
            case '+':
                while (k < s.size() && s[k] != ';')
                    ++k;
                break;
            case '\\':
                ++k;
                number(k);
                break;
            case 'S':
                number(k);
                if (k < s.size() && (s[k] == '=' || s[k] == '?')) {
                    ++k;
                    number(k);
                }
                break;
            default:
                number(k);
                break;
            }
        }
        if (dial) {
            mode = Mode::Dialing;
            connectAt = now + std::chrono::milliseconds(options.connectDelayMs);
            return;
        }
        if (online) {
            if (callUp) {
                result("CONNECT 9600", "1", now);
                mode = Mode::Data;
                input.clear();
            } else {
                result("NO CARRIER", "3", now);
            }
            return;
        }
        ok(now);
    }

    void timers(TimePoint now) {
        if (options.modemMode && mode == Mode::Dialing && now >= connectAt) {
            result("CONNECT 9600", "1", connectAt);
            mode = Mode::Data;
            callUp = true;
            input.clear();
        }
    }

    // ---- receive --------------------------------------------------------------------------
    void received(const uint8_t* data, size_t size, TimePoint now) {
        rxLog.insert(rxLog.end(), data, data + size);
        changed.notify_all();
        if (!options.modemMode || mode == Mode::Data) {
            for (size_t i = 0; i < size; ++i)
                input.emplace_back(data[i], now);
            parseFrames(now);
        } else {
            commandBytes(data, size, now);
        }
    }

    // ---- thread ---------------------------------------------------------------------------
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopping)
                break;
            if (unplugRequested)
                closeLine();
            TimePoint now = Clock::now();
            timers(now);
            TimePoint next = pump(now);
            if (options.modemMode && mode == Mode::Dialing)
                next = std::min(next, connectAt);

            pollfd fds[2] = {{wake, POLLIN, 0}, {master, POLLIN, 0}};
            const nfds_t count = master >= 0 ? 2 : 1;
            timespec ts{};
            timespec* timeout = nullptr;
            if (next != TimePoint::max()) {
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
                [[maybe_unused]] ssize_t n = ::read(wake, &v, sizeof v);
            }
            if (count == 2 && master >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                uint8_t buf[4096];
                for (;;) {
                    const ssize_t n = ::read(master, buf, sizeof buf);
                    if (n > 0) {
                        received(buf, static_cast<size_t>(n), Clock::now());
                        if (master < 0)
                            break;
                        continue;
                    }
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0 && errno == EIO && !(fds[1].revents & POLLIN)) {
                        // should not happen while we hold a slave fd; avoid spinning anyway
                        lock.unlock();
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        lock.lock();
                    }
                    break;
                }
            }
        }
    }

    void wakeUp() const {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }
};

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.options = options;
    d.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.master < 0)
        throwErrno("posix_openpt");
    if (::grantpt(d.master) != 0 || ::unlockpt(d.master) != 0) {
        const int e = errno;
        ::close(d.master);
        throw std::system_error(e, std::generic_category(), "grantpt/unlockpt");
    }
    char name[128];
    if (::ptsname_r(d.master, name, sizeof name) != 0) {
        const int e = errno;
        ::close(d.master);
        throw std::system_error(e, std::generic_category(), "ptsname_r");
    }
    d.path = name;
    d.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (d.slave < 0) {
        const int e = errno;
        ::close(d.master);
        throw std::system_error(e, std::generic_category(), "open " + d.path);
    }
    termios t{};
    if (::tcgetattr(d.slave, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(d.slave, TCSANOW, &t);
    }
    ::fcntl(d.master, F_SETFL, ::fcntl(d.master, F_GETFL) | O_NONBLOCK);
    d.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d.wake < 0) {
        const int e = errno;
        ::close(d.master);
        ::close(d.slave);
        throw std::system_error(e, std::generic_category(), "eventfd");
    }
    d.thread = std::thread([&d] { d.run(); });
}

Simulator::~Simulator() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.wakeUp();
    if (d.thread.joinable())
        d.thread.join();
    if (d.master >= 0)
        ::close(d.master);
    if (d.slave >= 0)
        ::close(d.slave);
    ::close(d.wake);
    for (const auto& link : d.links) {
        std::error_code ec;
        if (std::filesystem::is_symlink(link, ec) &&
            std::filesystem::read_symlink(link, ec) == d.path)
            std::filesystem::remove(link, ec);
    }
}

std::string Simulator::devicePath() const {
    return impl_->path;
}

std::string Simulator::linkAsCom(const std::string& prefix, int port) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(prefix) / "dosdevices";
    fs::create_directories(dir);
    const fs::path link = dir / ("com" + std::to_string(port));
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(impl_->path, link);
    std::lock_guard lock(impl_->mutex);
    impl_->links.push_back(link.string());
    return link.string();
}

void Simulator::withModel(const std::function<void(MeterModel&)>& edit) {
    std::lock_guard lock(impl_->mutex);
    edit(impl_->model);
}

void Simulator::injectFault(int requestNumber, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->injected[requestNumber] = fault;
}

void Simulator::setFaultRate(Fault fault, double probability, uint32_t seed) {
    std::lock_guard lock(impl_->mutex);
    if (probability <= 0.0)
        impl_->rates.erase(fault);
    else
        impl_->rates[fault] = Impl::Rate{probability, std::mt19937(seed)};
}

void Simulator::goSilentAfter(int requests) {
    std::lock_guard lock(impl_->mutex);
    impl_->silentAfter = requests;
}

void Simulator::clearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->injected.clear();
    impl_->rates.clear();
    impl_->silentAfter = -1;
}

void Simulator::unplug() {
    std::unique_lock lock(impl_->mutex);
    impl_->unplugRequested = true;
    impl_->wakeUp();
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
    return impl_->commandLog;
}

int Simulator::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requestNumber;
}

void Simulator::clearLog() {
    std::lock_guard lock(impl_->mutex);
    impl_->requestLog.clear();
    impl_->rxLog.clear();
    impl_->txLog.clear();
    impl_->commandLog.clear();
    impl_->requestNumber = 0;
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
    return impl_->mode == Impl::Mode::Data;
}

} // namespace vq530sim
