#include "webserver/SocketServer.h"

#include "webserver/PeerCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <cstdio>
#include <system_error>

namespace {

constexpr const char* kLogFile = "UMServer.log";
constexpr auto kStartTimeout = std::chrono::milliseconds(30000);
constexpr auto kReapInterval = std::chrono::milliseconds(100);
// Running out of descriptors leaves the connection queued, so the listener
// stays readable; waiting a little keeps the accept thread from spinning.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
constexpr int kAcceptsPerWakeup = 64;
constexpr std::size_t kReceiveBufferBytes = 100000;
constexpr std::size_t kSendPieceBytes = 200000;
// What a thread gets by default; the archive readers run on these threads.
constexpr std::size_t kConnectionStackBytes = 8 << 20;

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // Rounded up, so that a wait never ends just before its deadline.
    return static_cast<int>(std::min<long long>(left + 1, 1 << 30));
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

CSocketServer::CSocketServer() : m_stacks(kConnectionStackBytes, static_cast<std::size_t>(Limits{}.maxConnections)) {}

CSocketServer::~CSocketServer() { Shutdown(); }

void CSocketServer::SetLimits(const Limits& limits) {
    std::lock_guard control(m_controlLock);
    if (!m_started) m_limits = limits;
}

int CSocketServer::LogEvent(const char*, const char*, const char*, int) { return 1; }

bool CSocketServer::Run(int port, unsigned idleTimeoutMs) {
    std::lock_guard control(m_controlLock);
    if (m_running) return false;
    // The listener failed since the last Run: its threads are still to be ended.
    if (m_started) StopThreads();

    m_port = port;
    m_idleTimeoutMs = idleTimeoutMs;
    {
        std::lock_guard lock(m_clientLock);
        m_stopping = false;
    }
    m_shutdownEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_shutdownEvent < 0) {
        LogEvent(kLogFile, "eventfd(...) failure for ShutdownEvent", "Run", errno);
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
        std::lock_guard lock(m_clientLock);
        m_stopping = true;
        // A connection thread may be waiting for the user's answer to a question
        // that nobody will ask now; its wait returns at once as "give up". A
        // thread that has not registered yet cancels itself when it does.
        for (const ClientEntry& client : m_clients) {
            if (client.mailboxId != 0) platform::CancelThreadWait(client.mailboxId);
        }
    }
    if (m_shutdownEvent >= 0) {
        const std::uint64_t one = 1;
        if (write(m_shutdownEvent, &one, sizeof one) < 0)
            LogEvent(kLogFile, "SetEvent(...) failure for ShutdownEvent", "Shutdown", errno);
    }
    if (m_acceptThread.joinable()) m_acceptThread.join();
    if (m_helperThread.joinable()) m_helperThread.join();
    {
        // Every connection wait includes the shutdown event, so this ends soon.
        std::unique_lock lock(m_clientLock);
        while (m_clientCount > 0) m_clientsChanged.wait_for(lock, kReapInterval);
    }
    // The helper has stopped; what ended after its last round is joined here,
    // so that no thread of this run outlives Shutdown.
    JoinFinished();
    if (m_shutdownEvent >= 0) close(m_shutdownEvent);
    m_shutdownEvent = -1;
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

void CSocketServer::AcceptThread(StartSignal* start) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        LogEvent(kLogFile, "WSASocket(...) failure", "AcceptThread", errno);
        start->Signal(false);
        return;
    }
    // The server closes every connection first, so its port is left in
    // TIME_WAIT; a restart on the same port must still bind.
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_port.load()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        LogEvent(kLogFile, "bind(...) failure", "AcceptThread", errno);
        close(listener);
        start->Signal(false);
        return;
    }
    if (listen(listener, SOMAXCONN) != 0) {
        LogEvent(kLogFile, "listen(...) failure", "AcceptThread", errno);
        close(listener);
        start->Signal(false);
        return;
    }
    socklen_t length = sizeof address;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) m_port = ntohs(address.sin_port);
    start->Signal(true);

    pollfd events[2] = {{listener, POLLIN, 0}, {m_shutdownEvent, POLLIN, 0}};
    for (;;) {
        events[0].revents = events[1].revents = 0;
        if (poll(events, 2, -1) < 0) {
            if (errno == EINTR) continue;
            LogEvent(kLogFile, "WaitForMultipleObjects(...) failure", "AcceptThread", errno);
            m_running = false;
            break;
        }
        if (events[1].revents != 0) break;
        if (events[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            LogEvent(kLogFile, "WSAEnumNetworkEvents(...) failure", "AcceptThread", 0);
            m_running = false;
            break;
        }
        bool listenerFailed = false;
        bool shutdownSeen = false;
        for (int i = 0; i < kAcceptsPerWakeup; ++i) {
            sockaddr_in peer{};
            socklen_t peerLength = sizeof peer;
            const int connection =
                accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection >= 0) {
                char peerText[INET_ADDRSTRLEN] = {};
                const auto* bytes = reinterpret_cast<const unsigned char*>(&peer.sin_addr.s_addr);
                std::snprintf(peerText, sizeof peerText, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
                AddClient(connection, peerText, peer.sin_port);
                continue;
            }
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) break;
            LogEvent(kLogFile, "WSAAccept(...) failure", "AcceptThread", error);
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                shutdownSeen = WaitForShutdownEvent(kAcceptBackoff);
                break;
            }
            if (error == EBADF || error == EINVAL || error == ENOTSOCK || error == EOPNOTSUPP || error == EFAULT) {
                listenerFailed = true;
                break;
            }
            // The peer went away while queued (ECONNABORTED, EPROTO...): only that connection is lost.
        }
        if (listenerFailed) {
            m_running = false;
            break;
        }
        if (shutdownSeen) break;
    }
    CloseListener(listener);
}

void CSocketServer::CloseListener(int listener) { close(listener); }

bool CSocketServer::AddClient(int socket, const char* peerAddress, int peerPort) {
    OnClientConnected(peerAddress, peerPort);
    // Under a stream of short connections, hundreds end between two rounds of
    // the helper; joined here, their stacks serve the next ones.
    JoinFinished();
    std::lock_guard lock(m_clientLock);
    if (m_stopping || m_clientCount >= m_limits.maxConnections) {
        close(socket);
        return true;
    }
    const webserver::ThreadStackPool::Stack stack = m_stacks.Take();
    if (!stack.base) {
        LogEvent(kLogFile, "_beginthreadex(...) failure", "AddClient", ENOMEM);
        close(socket);
        return true;
    }
    // The entry exists before the thread runs, and the thread looks for it only
    // under this lock, so even a thread that ends at once finds it.
    ClientEntry& entry = m_clients.emplace_back();
    entry.stack = stack;
    auto* start = new ConnectionStart{this, socket};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack.base, stack.size);
    const int result = pthread_create(&entry.thread, &attributes, &CSocketServer::ClientThreadEntry, start);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        LogEvent(kLogFile, "_beginthreadex(...) failure", "AddClient", result);
        m_clients.pop_back();
        delete start;
        m_stacks.Give(stack);
        close(socket);
        return true;
    }
    ++m_clientCount;
    return true;
}

void* CSocketServer::ClientThreadEntry(void* start) {
    const ConnectionStart record = *static_cast<ConnectionStart*>(start);
    delete static_cast<ConnectionStart*>(start);
    record.server->ClientThread(record.socket);
    return nullptr;
}

void CSocketServer::ClientThread(int socket) {
    {
        std::lock_guard lock(m_clientLock);
        const platform::ThreadId self = platform::CurrentThreadId();
        for (ClientEntry& client : m_clients) {
            if (pthread_equal(client.thread, pthread_self())) client.mailboxId = self;
        }
        if (m_stopping) platform::CancelThreadWait(self);
    }
    try {
        if (PeerIsOurUser(socket)) ServeConnection(socket);
    } catch (const std::exception&) {
        // An entry too large for memory ends this connection, not the program.
        LogEvent(kLogFile, "exception in a connection", "ClientThread", 0);
    }
    RemoveClient(socket);
}

bool CSocketServer::PeerIsOurUser(int socket) {
    sockaddr_in peer{}, local{};
    socklen_t peerLength = sizeof peer, localLength = sizeof local;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || peer.sin_family != AF_INET)
        return false;
    const std::optional<uid_t> owner = webserver::PeerSocketOwner(peer, local);
    return owner && *owner == geteuid();
}

void CSocketServer::ServeConnection(int socket) {
    const Clock::time_point requestDeadline = Clock::now() + m_limits.requestDeadline;
    const auto idleTimeout = std::chrono::milliseconds(m_idleTimeoutMs);
    Clock::time_point lastEvent = Clock::now();
    std::string request;
    std::string reply;
    std::size_t sent = 0;
    bool sending = false;

    pollfd events[2] = {{socket, POLLIN, 0}, {m_shutdownEvent, POLLIN, 0}};
    for (;;) {
        int waitMs = -1;
        if (m_idleTimeoutMs != 0) waitMs = MillisecondsUntil(lastEvent + idleTimeout);
        if (!sending) {
            const int untilDeadline = MillisecondsUntil(requestDeadline);
            waitMs = waitMs < 0 ? untilDeadline : std::min(waitMs, untilDeadline);
        }
        if (waitMs == 0) return;  // idle, or no whole request in time

        events[0].events = sending ? POLLOUT : POLLIN;
        events[0].revents = events[1].revents = 0;
        const int ready = poll(events, 2, waitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            LogEvent(kLogFile, "WSAWaitForMultipleEvents(...) failure", "ClientThread", errno);
            return;
        }
        if (ready == 0) continue;  // the loop head decides whether a limit has passed
        if (events[1].revents != 0) return;
        lastEvent = Clock::now();

        if (!sending) {
            // Received straight into the request text (no copy, and the thread's stack
            // stays small), never more than one byte beyond the limit.
            const std::size_t had = request.size();
            const std::size_t room = std::min(kReceiveBufferBytes, m_limits.maxRequestBytes + 1 - had);
            request.resize(had + room);
            const ssize_t received = recv(socket, request.data() + had, room, 0);
            request.resize(had + static_cast<std::size_t>(std::max<ssize_t>(received, 0)));
            if (received == 0) return;  // the peer closed its side
            if (received < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                LogEvent(kLogFile, "WSARecv(...) failure", "ClientThread", errno);
                return;
            }
            if (request.size() > m_limits.maxRequestBytes) return;
            if (!IsRequestComplete(request)) continue;
            if (!ParseRequest(request, &reply)) return;
            sending = true;
        }

        while (sent < reply.size()) {
            const std::size_t piece = std::min(kSendPieceBytes, reply.size() - sent);
            const ssize_t written = send(socket, reply.data() + sent, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written > 0) {
                sent += static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // resumed on POLLOUT
            LogEvent(kLogFile, "WSASend(...) failure", "ClientThread, Primary Send", errno);
            return;
        }
        if (sent == reply.size()) {
            OnDataSent(reply.size());
            return;
        }
    }
}

void CSocketServer::RemoveClient(int socket) {
    close(socket);
    std::lock_guard lock(m_clientLock);
    const pthread_t self = pthread_self();
    auto it = std::find_if(m_clients.begin(), m_clients.end(),
                           [&](const ClientEntry& c) { return pthread_equal(c.thread, self); });
    if (it == m_clients.end()) {
        LogEvent(kLogFile, "Thread not found in the list", "ClientThread", 0);
        return;
    }
    {
        std::lock_guard finished(m_finishedLock);
        m_finished.push_back({it->thread, it->stack});
    }
    m_clients.erase(it);
    --m_clientCount;
    m_clientsChanged.notify_all();
}

void CSocketServer::HelperThread(StartSignal* start) {
    start->Signal(true);
    while (!WaitForShutdownEvent(kReapInterval)) JoinFinished();
}

void CSocketServer::JoinFinished() {
    std::vector<FinishedThread> ended;
    {
        std::lock_guard lock(m_finishedLock);
        ended.swap(m_finished);
    }
    // Each of these has left RemoveClient, so it ends at once.
    for (const FinishedThread& finished : ended) {
        pthread_join(finished.thread, nullptr);
        m_stacks.Give(finished.stack);
    }
}
