#include "webserver/SocketServer.h"

#include "platform/PortChoice.h"
#include "webserver/PeerCheck.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>
#include <unordered_map>

namespace {

constexpr const char* kLogFile = "UMServer.log";
constexpr auto kStartTimeout = std::chrono::milliseconds(30000);
constexpr auto kReapInterval = std::chrono::milliseconds(100);
// Running out of descriptors leaves the connection queued, so the listener
// stays readable; waiting a little keeps the accept thread from spinning.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
constexpr int kAcceptsPerWakeup = 64;
// How often the deadlines of connections still sending their request are looked at.
constexpr auto kSweepInterval = std::chrono::milliseconds(50);
// While every waiting place is taken, a request not whole after this long is
// closed to make room: the reader's own requests come whole at once.
constexpr auto kBusyRequestDeadline = std::chrono::milliseconds(1000);
constexpr std::size_t kReceiveBufferBytes = 16 * 1024;
// What an accept loop sends of one reply before it turns to its other
// connections: a large reply does not hold up the small ones behind it.
constexpr std::size_t kLoopSendTurnBytes = 64 * 1024;
// The send buffer of a connection an accept loop sends a large reply on (the
// kernel keeps twice as much, for its own records).
constexpr std::size_t kLoopSendBufferBytes = 256 * 1024;
constexpr int kEventsPerWait = 128;
// A connection thread without work for this long ends, down to the pool's floor.
constexpr auto kPoolIdleTime = std::chrono::milliseconds(5000);
constexpr int kMinPoolThreads = 1;
// Loops that accept, gather and answer side by side, one for each processor.
constexpr int kMaxGatherLoops = 64;

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // Rounded up, so that a wait never ends just before its deadline.
    return static_cast<int>(std::min<long long>(left + 1, 1 << 30));
}

void Signal(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(eventFd, &one, sizeof one);
}

void Drain(int eventFd) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(eventFd, &count, sizeof count);
}

}  // namespace

void CSocketServer::StartSignal::Signal(bool success) {
    // Notified under the lock: the waiter destroys the signal as soon as it sees it.
    std::lock_guard lock(mutex);
    signalled = true;
    ok = success;
    changed.notify_all();
}

bool CSocketServer::StartSignal::Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [this] { return signalled; });
    return signalled && ok;
}

CSocketServer::CSocketServer() = default;

CSocketServer::~CSocketServer() { Shutdown(); }

void CSocketServer::SetLimits(const Limits& limits) {
    std::lock_guard control(m_controlLock);
    if (!m_started) m_limits = limits;
}

int CSocketServer::LogEvent(const char*, const char*, const char*, int) { return 1; }

bool CSocketServer::BuildReply(const std::string& request, Reply* reply) {
    *reply = Reply();
    return ParseRequest(request, &reply->head);
}

bool CSocketServer::BuildReplyAtOnce(const std::string&, Reply*) { return false; }

bool CSocketServer::Run(int port, unsigned idleTimeoutMs) {
    std::lock_guard control(m_controlLock);
    if (m_running) return false;
    // The listener failed since the last Run: its threads are still to be ended.
    if (m_started) StopThreads();

    m_port = port;
    m_idleTimeoutMs = idleTimeoutMs;
    {
        std::lock_guard lock(m_poolLock);
        m_stopping = false;
    }
    m_shutdownEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_shutdownEvent < 0 || m_wakeEvent < 0) {
        LogEvent(kLogFile, "eventfd(...) failure for ShutdownEvent", "Run", errno);
        if (m_shutdownEvent >= 0) close(m_shutdownEvent);
        if (m_wakeEvent >= 0) close(m_wakeEvent);
        m_shutdownEvent = m_wakeEvent = -1;
        return false;
    }
    m_started = true;

    StartSignal acceptStart;
    try {
        m_acceptThread = std::thread(&CSocketServer::AcceptThread, this, &acceptStart);
    } catch (const std::system_error& error) {
        LogEvent(kLogFile, "_beginthreadex(...) failure, for Launch Thread", "Run", error.code().value());
        StopThreads();
        return false;
    }
    if (!acceptStart.Wait(kStartTimeout)) {
        // A set-up failure is reported at once; the accept thread has ended or ends now.
        LogEvent(kLogFile, "Unable to get response from Accept Thread withing specified Timeout ->", "Run", 30000);
        StopThreads();
        return false;
    }

    StartSignal helperStart;
    try {
        m_helperThread = std::thread(&CSocketServer::HelperThread, this, &helperStart);
    } catch (const std::system_error& error) {
        LogEvent(kLogFile, "_beginthreadex(...) failure, for Helper Thread", "Run", error.code().value());
        StopThreads();
        return false;
    }
    if (!helperStart.Wait(kStartTimeout)) {
        LogEvent(kLogFile, "Unable to get response from Helper Thread within specified Timeout ->", "Run", 30000);
        StopThreads();
        return false;
    }
    {
        // A thread ready before the first request comes, its mailbox made.
        std::unique_lock lock(m_poolLock);
        while (m_poolSize < kMinPoolThreads && StartPoolThread()) {
        }
        m_poolChanged.wait_for(lock, kStartTimeout, [&] {
            return std::all_of(m_pool.begin(), m_pool.end(), [](const PoolThread& t) { return t.mailboxId != 0; });
        });
    }
    m_running = true;
    return true;
}

bool CSocketServer::Shutdown() {
    std::lock_guard control(m_controlLock);
    const bool wasRunning = m_running;
    if (m_started) StopThreads();
    return wasRunning;
}

// Ends every thread of the server; the caller holds m_controlLock.
void CSocketServer::StopThreads() {
    m_running = false;
    {
        std::lock_guard lock(m_poolLock);
        m_stopping = true;
        // A connection thread may be waiting for the user's answer to a question
        // that nobody will ask now; its wait returns at once as "give up". A
        // thread that has not registered yet cancels itself when it does.
        for (const PoolThread& thread : m_pool) {
            if (thread.mailboxId != 0 && !thread.ended) platform::CancelThreadWait(thread.mailboxId);
        }
    }
    m_jobsChanged.notify_all();
    if (m_shutdownEvent >= 0) Signal(m_shutdownEvent);
    // The accept thread closes the connections still sending their requests.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    if (m_helperThread.joinable()) m_helperThread.join();

    // No thread starts any more (only the accept thread starts them). Every
    // wait of a connection thread includes the shutdown event or is cancelled,
    // so these end soon.
    std::list<PoolThread> pool;
    std::deque<Job> jobs;
    {
        std::lock_guard lock(m_poolLock);
        pool.swap(m_pool);
    }
    for (PoolThread& thread : pool) {
        if (thread.thread.joinable()) thread.thread.join();
    }
    {
        std::lock_guard lock(m_poolLock);
        jobs.swap(m_jobs);
        m_poolSize = 0;
        m_idle = 0;
        m_queued = 0;
    }
    for (const Job& job : jobs) close(job.socket);

    if (m_shutdownEvent >= 0) close(m_shutdownEvent);
    if (m_wakeEvent >= 0) close(m_wakeEvent);
    m_shutdownEvent = m_wakeEvent = -1;
    m_started = false;
}

bool CSocketServer::WaitForShutdownEvent(std::chrono::milliseconds limit) const {
    pollfd event{m_shutdownEvent, POLLIN, 0};
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const int ready = poll(&event, 1, MillisecondsUntil(deadline));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // a broken wait ends the waiter as shutdown would
    }
}

int CSocketServer::BindListener(const sockaddr_in& local) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        LogEvent(kLogFile, "WSASocket(...) failure", "AcceptThread", errno);
        return -1;
    }
    // The server closes every connection first, so its port is left in
    // TIME_WAIT; a restart on the same port must still bind.
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Each loop listens on a socket of its own on the one port; the kernel
    // spreads the connections over them, so that no two loops wait on one queue.
    setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    // The kernel hands a connection over once its first bytes have come (or after
    // about a second without them): the request is there to read at its accept,
    // and a connection that says nothing costs the accept loops nothing meanwhile.
    const int deferSeconds = 1;
    setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        LogEvent(kLogFile, "bind(...) failure", "AcceptThread", errno);
        close(listener);
        return -1;
    }
    return listener;
}

void CSocketServer::SteerByProcessor(const std::vector<int>& listeners) {
    // The kernel's choice among the sockets sharing the port: the one at the
    // index of the processor the connection came in on. On the loopback
    // interface that is the client's processor, so the loop woken is the one the
    // client's requests woke before, and what came from one processor stays
    // together. The indexes are those of the listen calls, ours alone: a socket
    // that joins the port later is never chosen.
    sock_filter code[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_CPU)},
        {BPF_ALU | BPF_MOD | BPF_K, 0, 0, static_cast<std::uint32_t>(listeners.size())},
        {BPF_RET | BPF_A, 0, 0, 0},
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    // Without it the kernel chooses by the connection's addresses, which serves as well.
    if (setsockopt(listeners.front(), SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) != 0)
        LogEvent(kLogFile, "setsockopt(...) failure", "AcceptThread", errno);
}

void CSocketServer::AcceptThread(StartSignal* start) {
    // A loop for every processor, so that answering keeps up with a client on each.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const auto loops = static_cast<std::size_t>(std::min(processors, static_cast<unsigned>(kMaxGatherLoops)));
    std::vector<int> listeners;
    const auto fail = [&] {
        for (const int listener : listeners) CloseListener(listener);
        start->Signal(false);
    };
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(m_port.load()));
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (listeners.size() < loops) {
        const int listener = BindListener(local);
        if (listener < 0) return fail();
        listeners.push_back(listener);
        // The port the system chose for the first is the port of the others.
        socklen_t length = sizeof local;
        if (listeners.size() == 1 && getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            LogEvent(kLogFile, "bind(...) failure", "AcceptThread", errno);
            return fail();
        }
    }
    m_port = ntohs(local.sin_port);
    // A socket of this user that listens on the port already (another copy of
    // the reader that chose the same port before either started its server)
    // would share our connections and answer them from its own book: the port
    // counts as taken, as it does for a socket of anyone else.
    if (IsTcpPortListening(m_port)) {
        LogEvent(kLogFile, "bind(...) failure", "AcceptThread", EADDRINUSE);
        return fail();
    }
    for (const int listener : listeners) {
        if (listen(listener, SOMAXCONN) != 0) {
            LogEvent(kLogFile, "listen(...) failure", "AcceptThread", errno);
            return fail();
        }
    }
    SteerByProcessor(listeners);
    std::vector<std::thread> others;
    bool ready = true;
    std::vector<std::unique_ptr<StartSignal>> readiness;
    for (std::size_t i = 1; i < listeners.size(); ++i) {
        readiness.push_back(std::make_unique<StartSignal>());
        try {
            others.emplace_back(&CSocketServer::GatherLoop, this, listeners[i], local, readiness.back().get());
        } catch (const std::system_error& error) {
            LogEvent(kLogFile, "_beginthreadex(...) failure", "AcceptThread", error.code().value());
            readiness.pop_back();
            ready = false;
            break;
        }
    }
    for (const auto& signal : readiness) ready = signal->Wait(kStartTimeout) && ready;
    // A loop that could not be set up fails the start; the others end with the
    // shutdown event that the failed Run signals.
    if (ready) {
        GatherLoop(listeners.front(), local, start);
    } else {
        start->Signal(false);
    }
    for (std::thread& other : others) other.join();
    for (const int listener : listeners) CloseListener(listener);
}

void CSocketServer::CloseListener(int listener) { close(listener); }

void CSocketServer::GatherLoop(int listener, sockaddr_in local, StartSignal* start) {
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    const auto watch = [&](int fd, std::uint32_t events, int operation) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        return epoll_ctl(poller, operation, fd, &event) == 0;
    };
    constexpr std::uint32_t kListenerEvents = EPOLLIN;
    if (poller < 0 || !watch(listener, kListenerEvents, EPOLL_CTL_ADD) ||
        !watch(m_shutdownEvent, EPOLLIN, EPOLL_CTL_ADD) || !watch(m_wakeEvent, EPOLLIN, EPOLL_CTL_ADD)) {
        LogEvent(kLogFile, "WSAEventSelect(...) failure", "AcceptThread", errno);
        if (poller >= 0) close(poller);
        if (start) start->Signal(false);
        return;
    }
    webserver::PeerOwnerQuery peers;
    if (start) start->Signal(true);

    // The connections this loop holds: gathering their request, or, once it was
    // answered here, sending its reply.
    struct Connection {
        std::string request;
        Clock::time_point accepted;
        Clock::time_point lastEvent;
        std::uint32_t watched = 0;  // the events asked of the poller; 0 while not in it
        bool sending = false;
        Reply reply;
        std::size_t sent = 0;
    };
    std::unordered_map<int, Connection> open;
    char buffer[kReceiveBufferBytes];
    const uid_t self = geteuid();
    const auto idleTimeout = std::chrono::milliseconds(m_idleTimeoutMs);
    bool listenerOpen = true;
    bool listening = true;
    Clock::time_point pausedUntil{};
    Clock::time_point nextSweep = Clock::now() + kSweepInterval;

    const auto hasRoom = [&] { return m_waiting.load() + m_queued.load() < m_limits.maxWaiting; };
    const auto forget = [&](int fd) {
        open.erase(fd);
        --m_waiting;
    };
    const auto release = [&](int fd, const Connection& entry) {
        if (entry.watched != 0) epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
    };
    const auto closeOpen = [&](int fd, Connection& entry) {
        release(fd, entry);
        close(fd);
        forget(fd);
    };
    // Waits for `events` on the connection; false (the connection closed) when the poller refuses.
    const auto watchFor = [&](int fd, Connection& entry, std::uint32_t events) {
        if (entry.watched == events) return true;
        if (!watch(fd, events, entry.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD)) {
            LogEvent(kLogFile, "WSAEventSelect(...) failure", "ClientThread", errno);
            closeOpen(fd, entry);
            return false;
        }
        entry.watched = events;
        return true;
    };
    // Goes on with a reply answered here. False when the connection has ended.
    const auto sendMore = [&](int fd, Connection& entry) {
        const std::size_t before = entry.sent;
        const SendProgress progress = SendSome(fd, entry.reply, entry.sent, kLoopSendTurnBytes);
        // The idle time counts from the last progress.
        if (entry.sent != before) entry.lastEvent = Clock::now();
        switch (progress) {
            case SendProgress::Done: {
                const std::size_t size = entry.reply.Size();
                release(fd, entry);
                forget(fd);
                OnDataSent(size);
                CloseConnection(fd);
                return false;
            }
            // The rest when the socket takes more, after the loop's other connections had their turn.
            case SendProgress::More: return watchFor(fd, entry, EPOLLOUT);
            case SendProgress::Failed: break;
        }
        closeOpen(fd, entry);
        return false;
    };
    // A whole request: answered here when its reply needs no waiting, else handed to the pool.
    const auto serve = [&](int fd, Connection& entry) {
        bool now = false;
        try {
            now = BuildReplyAtOnce(entry.request, &entry.reply);
        } catch (const std::exception&) {
            // Left to a connection thread, which reports what it meets.
        }
        if (now) {
            entry.sending = true;
            entry.request = std::string();
            // A large reply goes into a send buffer of a fixed size instead of one
            // the kernel lets grow to megabytes: it flows as the reader takes it, and
            // many at once do not pile up in the kernel's memory.
            if (entry.reply.Size() > kLoopSendBufferBytes) {
                const int size = static_cast<int>(kLoopSendBufferBytes);
                setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            }
            return sendMore(fd, entry);
        }
        release(fd, entry);
        // Counted as queued before it stops counting as held: room never looks larger than it is.
        Dispatch(fd, std::move(entry.request));
        forget(fd);
        return false;
    };
    // Reads what has arrived; serves the request once it is whole. False when
    // the connection was closed or handed on.
    const auto receive = [&](int fd, Connection& entry) {
        const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return watchFor(fd, entry, EPOLLIN);
            LogEvent(kLogFile, "WSARecv(...) failure", "ClientThread", errno);
            closeOpen(fd, entry);
            return false;
        }
        if (received == 0) {  // the peer closed its side
            closeOpen(fd, entry);
            return false;
        }
        entry.lastEvent = Clock::now();
        entry.request.append(buffer, static_cast<std::size_t>(received));
        if (entry.request.size() > m_limits.maxRequestBytes) {
            closeOpen(fd, entry);
            return false;
        }
        if (!IsRequestComplete(entry.request)) return watchFor(fd, entry, EPOLLIN);
        return serve(fd, entry);
    };
    const auto acceptSome = [&] {
        for (int i = 0; i < kAcceptsPerWakeup && hasRoom(); ++i) {
            sockaddr_in peer{};
            socklen_t peerLength = sizeof peer;
            const int connection =
                accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0) {
                const int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK) return true;
                LogEvent(kLogFile, "WSAAccept(...) failure", "AcceptThread", error);
                if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                    pausedUntil = Clock::now() + kAcceptBackoff;
                    return true;
                }
                if (error == EBADF || error == EINVAL || error == ENOTSOCK || error == EOPNOTSUPP || error == EFAULT)
                    return false;
                continue;  // the peer went away while queued (ECONNABORTED, EPROTO...)
            }
            // A port on 127.0.0.1 is open to every user of the machine: only our own are answered.
            const std::optional<uid_t> owner = peer.sin_family == AF_INET ? peers.Owner(peer, local) : std::nullopt;
            if (!owner || *owner != self) {
                close(connection);
                continue;
            }
            char peerText[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
            OnClientConnected(peerText, peer.sin_port);

            const Clock::time_point now = Clock::now();
            Connection& entry = open[connection];
            ++m_waiting;
            entry.accepted = entry.lastEvent = now;
            // The request has mostly arrived with the connection.
            receive(connection, entry);
        }
        return true;
    };
    const auto sweep = [&](Clock::time_point now) {
        const bool busy = !hasRoom();
        for (auto it = open.begin(); it != open.end();) {
            const Connection& entry = it->second;
            bool late = m_idleTimeoutMs != 0 && now >= entry.lastEvent + idleTimeout;
            if (!entry.sending) {
                late = late || now >= entry.accepted + m_limits.requestDeadline;
                late = late || (busy && now >= entry.accepted + kBusyRequestDeadline);
            }
            if (!late) {
                ++it;
                continue;
            }
            release(it->first, entry);
            close(it->first);
            it = open.erase(it);
            --m_waiting;
        }
    };

    epoll_event events[kEventsPerWait];
    for (;;) {
        Clock::time_point now = Clock::now();
        const bool paused = now < pausedUntil;
        // Set before room is looked at: a job taken after the look wakes this loop.
        m_acceptStarved = true;
        const bool roomy = hasRoom();
        if (roomy) m_acceptStarved = false;
        const bool wanted = listenerOpen && !paused && roomy;
        if (wanted != listening) {
            if (wanted) {
                watch(listener, kListenerEvents, EPOLL_CTL_ADD);
            } else {
                epoll_ctl(poller, EPOLL_CTL_DEL, listener, nullptr);
            }
            listening = wanted;
        }
        Clock::time_point wakeAt = nextSweep;
        if (paused) wakeAt = std::min(wakeAt, pausedUntil);
        const bool timed = !open.empty() || paused || (listenerOpen && !roomy);
        const int ready = epoll_wait(poller, events, kEventsPerWait, timed ? MillisecondsUntil(wakeAt) : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            LogEvent(kLogFile, "WaitForMultipleObjects(...) failure", "AcceptThread", errno);
            m_running = false;
            break;
        }
        bool shutdownSeen = false;
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_shutdownEvent) {
                shutdownSeen = true;
            } else if (fd == m_wakeEvent) {
                Drain(m_wakeEvent);
            } else if (fd == listener) {
                const bool failed = (events[i].events & (EPOLLERR | EPOLLHUP)) != 0 || !acceptSome();
                if (failed && listenerOpen) {
                    // Connections already accepted are still served; Shutdown or the next Run cleans up.
                    LogEvent(kLogFile, "WSAEnumNetworkEvents(...) failure", "AcceptThread", 0);
                    epoll_ctl(poller, EPOLL_CTL_DEL, listener, nullptr);
                    listenerOpen = listening = false;
                    m_running = false;
                }
            } else if (auto it = open.find(fd); it != open.end()) {
                if (it->second.sending) {
                    sendMore(fd, it->second);
                } else {
                    receive(fd, it->second);
                }
            }
        }
        if (shutdownSeen) break;
        now = Clock::now();
        if (now >= nextSweep) {
            sweep(now);
            nextSweep = now + kSweepInterval;
        }
    }
    for (const auto& [fd, entry] : open) close(fd);
    m_waiting -= static_cast<int>(open.size());
    close(poller);
}

void CSocketServer::Dispatch(int socket, std::string&& request) {
    {
        std::lock_guard lock(m_poolLock);
        if (m_stopping) {
            close(socket);
            return;
        }
        m_jobs.push_back(Job{socket, std::move(request)});
        ++m_queued;
        if (m_idle < static_cast<int>(m_jobs.size()) && m_poolSize < m_limits.maxConnections) StartPoolThread();
    }
    m_jobsChanged.notify_one();
}

bool CSocketServer::StartPoolThread() {
    const auto self = m_pool.emplace(m_pool.end());
    try {
        self->thread = std::thread(&CSocketServer::ConnectionThread, this, self);
    } catch (const std::system_error& error) {
        LogEvent(kLogFile, "_beginthreadex(...) failure", "AddClient", error.code().value());
        m_pool.erase(self);
        return false;
    }
    ++m_poolSize;
    return true;
}

void CSocketServer::ConnectionThread(std::list<PoolThread>::iterator self) {
    std::unique_lock lock(m_poolLock);
    self->mailboxId = platform::CurrentThreadId();
    m_poolChanged.notify_all();
    for (;;) {
        ++m_idle;
        const bool woken = m_jobsChanged.wait_for(lock, kPoolIdleTime, [&] { return m_stopping || !m_jobs.empty(); });
        --m_idle;
        if (m_stopping) break;
        if (!woken) {
            if (m_poolSize > kMinPoolThreads) break;
            continue;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        --m_queued;
        // A question given up for one connection does not give up the next;
        // Shutdown cancels under this lock, so no cancel of its is lost here.
        platform::ResetThreadCancel();
        lock.unlock();
        // The accept thread may have stopped accepting for want of room.
        if (m_acceptStarved.exchange(false)) Signal(m_wakeEvent);
        try {
            ServeConnection(job.socket, job.request);
        } catch (const std::exception&) {
            LogEvent(kLogFile, "exception in a connection", "ClientThread", 0);
        }
        lock.lock();
    }
    if (m_stopping) platform::CancelThreadWait(self->mailboxId);
    self->ended = true;
    --m_poolSize;
}

void CSocketServer::ServeConnection(int socket, const std::string& request) {
    Reply reply;
    bool built = false;
    try {
        built = BuildReply(request, &reply);
    } catch (const std::exception&) {
        // An entry too large for memory ends this connection, not the program.
        LogEvent(kLogFile, "exception in a connection", "ClientThread", 0);
    }
    if (built && SendReply(socket, reply)) OnDataSent(reply.Size());
    CloseConnection(socket);
}

CSocketServer::SendProgress CSocketServer::SendSome(int socket, const Reply& reply, std::size_t& sent,
                                                    std::size_t limit) {
    const std::size_t total = reply.Size();
    const std::size_t headSize = reply.head.size();
    const std::size_t stop = total - sent > limit ? sent + limit : total;
    while (sent < stop) {
        // The head's rest and the body's, cut at `stop`.
        iovec parts[2];
        int count = 0;
        std::size_t room = stop - sent;
        const auto add = [&](const char* data, std::size_t size) {
            size = std::min(size, room);
            if (size == 0) return;
            parts[count++] = {const_cast<char*>(data), size};
            room -= size;
        };
        if (sent < headSize) add(reply.head.data() + sent, headSize - sent);
        const std::string_view body = reply.Body();
        const std::size_t bodySent = sent > headSize ? sent - headSize : 0;
        add(body.data() + bodySent, body.size() - bodySent);
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t written = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendProgress::More;
        LogEvent(kLogFile, "WSASend(...) failure", "ClientThread, Primary Send", errno);
        return SendProgress::Failed;
    }
    return sent < total ? SendProgress::More : SendProgress::Done;
}

bool CSocketServer::SendReply(int socket, const Reply& reply) {
    std::size_t sent = 0;
    const auto idleTimeout = std::chrono::milliseconds(m_idleTimeoutMs);
    Clock::time_point lastEvent = Clock::now();
    for (;;) {
        const std::size_t before = sent;
        switch (SendSome(socket, reply, sent, reply.Size())) {
            case SendProgress::Done: return true;
            case SendProgress::Failed: return false;
            case SendProgress::More: break;
        }
        // The idle time counts from the last progress.
        if (sent != before) lastEvent = Clock::now();
        pollfd events[2] = {{socket, POLLOUT, 0}, {m_shutdownEvent, POLLIN, 0}};
        const int waitMs = m_idleTimeoutMs == 0 ? -1 : MillisecondsUntil(lastEvent + idleTimeout);
        if (waitMs == 0) return false;  // the reader stopped taking bytes
        const int ready = poll(events, 2, waitMs);
        if (ready < 0 && errno != EINTR) {
            LogEvent(kLogFile, "WSAWaitForMultipleEvents(...) failure", "ClientThread", errno);
            return false;
        }
        if (ready > 0 && events[1].revents != 0) return false;
        if (ready > 0 && (events[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    }
}

void CSocketServer::CloseConnection(int socket) {
    // Bytes of the peer's left unread (a body after the request's header) would
    // make the close a reset, which can throw away the reply on its way.
    char rest[4096];
    for (int i = 0; i < 16 && recv(socket, rest, sizeof rest, MSG_DONTWAIT) > 0; ++i) {
    }
    close(socket);
}

void CSocketServer::HelperThread(StartSignal* start) {
    start->Signal(true);
    while (!WaitForShutdownEvent(kReapInterval)) JoinEndedThreads();
}

void CSocketServer::JoinEndedThreads() {
    std::list<PoolThread> ended;
    {
        std::lock_guard lock(m_poolLock);
        for (auto it = m_pool.begin(); it != m_pool.end();) {
            const auto next = std::next(it);
            if (it->ended) ended.splice(ended.end(), m_pool, it);
            it = next;
        }
    }
    // Each of these has left its loop, so it ends at once.
    for (PoolThread& thread : ended) thread.thread.join();
}
