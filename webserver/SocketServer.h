// A multithreaded TCP server on 127.0.0.1 that knows nothing of HTTP: it
// gathers the bytes of one request per connection until IsRequestComplete says
// it is whole, asks ParseRequest for the whole reply, sends it and closes.
//
// Threads: the accept thread waits for connections; every accepted connection
// gets a thread of its own; the helper thread joins the connection threads that
// have ended. Run, Shutdown and IsRunning are for the controlling thread (the
// GUI thread); the hooks run on the connection threads, several at once.
//
// Locks: m_clientLock guards m_clients and the client count; m_finishedLock
// guards m_finished. RemoveClient takes m_finishedLock inside m_clientLock;
// nothing takes them the other way round. No lock is held while a hook runs.
// The stack pool has a lock of its own, taken inside m_clientLock or alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Mailbox.h"
#include "webserver/ThreadStackPool.h"

#include <pthread.h>

class CSocketServerBase {
public:
    virtual ~CSocketServerBase() = default;
};

class CSocketServer : public CSocketServerBase {
public:
    // Bounds on what one connection may cost the process.
    struct Limits {
        std::size_t maxRequestBytes = 64 * 1024;  // larger requests are closed unanswered
        std::chrono::milliseconds requestDeadline{10000};  // from acceptance to a whole request
        int maxConnections = 64;  // further connections are accepted and closed at once
    };

    CSocketServer();
    // A derived class must call Shutdown in its own destructor: the connection
    // threads call its hooks.
    ~CSocketServer() override;

    CSocketServer(const CSocketServer&) = delete;
    CSocketServer& operator=(const CSocketServer&) = delete;

    // Told of each accepted connection before its thread starts: the peer's
    // dotted address and its port in network byte order. The result is ignored.
    virtual int OnClientConnected(const char* peerAddress, int peerPort) = 0;
    // Told after a whole reply has gone out. The result is ignored.
    virtual int OnDataSent(std::size_t bytes) = 0;
    // Whether the bytes gathered so far form a whole request.
    virtual bool IsRequestComplete(const std::string& request) = 0;
    // Builds the whole reply for a whole request; false sends nothing and ends the connection.
    virtual bool ParseRequest(const std::string& request, std::string* reply) = 0;

    // Listens on 127.0.0.1:port (0 lets the system choose; GetPort tells which)
    // and serves until Shutdown. idleTimeoutMs ends a connection that has seen
    // no event for that long (0: no limit). False while running, and false at
    // once, with nothing left running, when the port cannot be bound.
    bool Run(int port, unsigned idleTimeoutMs);

    // Stops every thread of the server and waits for them to end; connection
    // threads waiting for an answer on their mailbox are cancelled first, so
    // this returns soon even while the user is being asked something. False
    // when the server was not running.
    bool Shutdown();

    // True from a successful Run until Shutdown, or until the listener fails.
    bool IsRunning() const { return m_running.load(); }

    // The port bound by the last successful Run.
    int GetPort() const { return m_port.load(); }

    // Only while stopped; takes effect at the next Run.
    void SetLimits(const Limits& limits);

protected:
    // The sink of every failure report. It records nothing: the server's
    // failures reach nobody but the caller of Run.
    int LogEvent(const char* logFile, const char* message, const char* function, int code);

private:
    struct ClientEntry {
        pthread_t thread{};
        webserver::ThreadStackPool::Stack stack;
        platform::ThreadId mailboxId = 0;  // 0 until the thread has registered
    };

    struct FinishedThread {
        pthread_t thread{};
        webserver::ThreadStackPool::Stack stack;
    };

    // Handed to a connection thread, which frees it.
    struct ConnectionStart {
        CSocketServer* server;
        int socket;
    };

    // Readiness report of a thread starting under Run.
    struct StartSignal {
        std::mutex mutex;
        std::condition_variable changed;
        bool signalled = false;
        bool ok = false;
        void Signal(bool success);
        bool Wait(std::chrono::milliseconds limit);
    };

    void AcceptThread(StartSignal* start);
    void HelperThread(StartSignal* start);
    static void* ClientThreadEntry(void* start);
    void ClientThread(int socket);

    bool AddClient(int socket, const char* peerAddress, int peerPort);
    void RemoveClient(int socket);
    void CloseListener(int listener);
    void ServeConnection(int socket);
    bool PeerIsOurUser(int socket);
    bool WaitForShutdownEvent(std::chrono::milliseconds limit) const;
    void JoinFinished();
    void StopThreads();

    std::mutex m_controlLock;  // serialises Run and Shutdown
    std::thread m_acceptThread;
    std::thread m_helperThread;
    int m_shutdownEvent = -1;  // eventfd, readable once Shutdown has begun

    std::mutex m_clientLock;
    std::condition_variable m_clientsChanged;  // with m_clientLock
    std::list<ClientEntry> m_clients;
    int m_clientCount = 0;
    bool m_stopping = false;  // guarded by m_clientLock

    std::mutex m_finishedLock;
    std::vector<FinishedThread> m_finished;

    webserver::ThreadStackPool m_stacks;

    std::atomic<int> m_port{0};
    unsigned m_idleTimeoutMs = 0;
    Limits m_limits;
    bool m_started = false;  // threads exist; guarded by m_controlLock
    std::atomic<bool> m_running{false};
};
