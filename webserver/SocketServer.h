// A multithreaded TCP server on 127.0.0.1 that knows nothing of HTTP: it
// gathers the bytes of one request per connection until IsRequestComplete says
// it is whole, asks for the whole reply, sends it and closes.
//
// Threads: the accept loops (the accept thread and, on a machine with several
// processors, one loop beside it per further processor, each with a listening
// socket of its own on the one port) accept connections and gather their requests in a poll loop, so
// that a connection that is slow to send holds no thread. A whole request whose
// reply can be built without waiting (BuildReplyAtOnce) is answered by the loop
// that read it, which goes on sending it between its other connections; every
// other request goes to a connection thread of a pool that the server starts
// and keeps, which builds the reply (BuildReply, which may wait), sends it and
// closes the connection. The pool grows on demand up to Limits::maxConnections
// and shrinks when idle; whole requests beyond that wait for a thread,
// connections beyond Limits::maxWaiting wait in the listen queue. The helper
// thread joins the pool threads that ended on being idle. Run, Shutdown and
// IsRunning are for the controlling thread (the GUI thread); OnClientConnected,
// IsRequestComplete and BuildReplyAtOnce run on the accept loops, BuildReply and
// ParseRequest on the connection threads, OnDataSent on whichever sent the
// reply, several of each at once.
//
// Locks: m_poolLock guards the job queue, the pool's thread list and counts and
// m_stopping. No lock is held while a hook runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Mailbox.h"

#include <netinet/in.h>

class CSocketServerBase {
public:
    virtual ~CSocketServerBase() = default;
};

class CSocketServer : public CSocketServerBase {
public:
    // Bounds on what connections may cost the process.
    struct Limits {
        std::size_t maxRequestBytes = 64 * 1024;  // larger requests are closed unanswered
        std::chrono::milliseconds requestDeadline{10000};  // from acceptance to a whole request
        int maxConnections = 64;  // served at once; further whole requests wait for a thread
        int maxWaiting = 1024;  // held by the accept loops or waiting for a thread; further connections wait to be accepted
    };

    // A reply as it goes out: the head, then the body, sent together without
    // being joined into one text.
    struct Reply {
        std::string head;
        std::shared_ptr<const std::vector<char>> body;  // may be none
        // The part of the body that goes out (a range of it), by default all of it.
        std::size_t bodyOffset = 0;
        std::size_t bodyLength = std::string::npos;
        std::string_view Body() const {
            if (!body) return {};
            const std::size_t offset = std::min(bodyOffset, body->size());
            return std::string_view(body->data() + offset, std::min(bodyLength, body->size() - offset));
        }
        std::size_t Size() const { return head.size() + Body().size(); }
    };

    CSocketServer();
    // A derived class must call Shutdown in its own destructor: the connection
    // threads call its hooks.
    ~CSocketServer() override;

    CSocketServer(const CSocketServer&) = delete;
    CSocketServer& operator=(const CSocketServer&) = delete;

    // Told of each accepted connection before its request is gathered: the
    // peer's dotted address and its port in network byte order. The result is ignored.
    virtual int OnClientConnected(const char* peerAddress, int peerPort) = 0;
    // Told after a whole reply has gone out, on the thread that sent it. The result is ignored.
    virtual int OnDataSent(std::size_t bytes) = 0;
    // Whether the bytes gathered so far form a whole request.
    virtual bool IsRequestComplete(const std::string& request) = 0;
    // Builds the whole reply for a whole request; false sends nothing and ends the connection.
    virtual bool ParseRequest(const std::string& request, std::string* reply) = 0;
    // The same as head and body; by default the head is ParseRequest's reply.
    virtual bool BuildReply(const std::string& request, Reply* reply);
    // The reply, when it can be built without waiting for anything (a read of
    // the disk, a lock held by a reader, the user): the accept loop that read the
    // request sends it. False leaves the request to BuildReply on a connection
    // thread, which every request goes to by default.
    virtual bool BuildReplyAtOnce(const std::string& request, Reply* reply);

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
    // A whole request waiting for a connection thread.
    struct Job {
        int socket = -1;
        std::string request;
    };

    struct PoolThread {
        std::thread thread;
        platform::ThreadId mailboxId = 0;  // 0 until the thread has registered
        bool ended = false;                // left its loop; the helper joins it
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

    // A listening socket's start on 127.0.0.1 (port 0: one the system chooses),
    // bound, not listening yet; -1 when it cannot be had (reported).
    int BindListener(const sockaddr_in& local);
    // Has the kernel hand each connection to the listener of the processor it came in on.
    void SteerByProcessor(const std::vector<int>& listeners);
    void AcceptThread(StartSignal* start);
    // Accepts on its listener, gathers requests and answers what it can until
    // shutdown; signals `start` (when given) once it is set up.
    void GatherLoop(int listener, sockaddr_in local, StartSignal* start);
    void CloseListener(int listener);
    void HelperThread(StartSignal* start);
    void ConnectionThread(std::list<PoolThread>::iterator self);

    // Hands a whole request to the pool, starting a thread when none is free.
    void Dispatch(int socket, std::string&& request);
    bool StartPoolThread();  // under m_poolLock
    void ServeConnection(int socket, const std::string& request);
    // Sends what the socket takes now of the reply from `sent` on, at most
    // `limit` bytes, advancing `sent`; More when some is left.
    enum class SendProgress { Done, More, Failed };
    SendProgress SendSome(int socket, const Reply& reply, std::size_t& sent, std::size_t limit);
    // Sends the whole reply, waiting while the peer is slow to take it.
    bool SendReply(int socket, const Reply& reply);
    void CloseConnection(int socket);
    bool WaitForShutdownEvent(std::chrono::milliseconds limit) const;
    void JoinEndedThreads();
    void StopThreads();

    std::mutex m_controlLock;  // serialises Run and Shutdown
    std::thread m_acceptThread;
    std::thread m_helperThread;
    int m_shutdownEvent = -1;  // eventfd, readable once Shutdown has begun
    int m_wakeEvent = -1;      // eventfd: a connection thread took a job, the accept thread may accept again

    std::mutex m_poolLock;
    std::condition_variable m_jobsChanged;  // with m_poolLock
    std::condition_variable m_poolChanged;  // with m_poolLock: a pool thread has registered
    std::deque<Job> m_jobs;
    std::list<PoolThread> m_pool;
    int m_poolSize = 0;   // threads in m_pool that have not ended
    int m_idle = 0;       // of them, waiting for a job
    bool m_stopping = false;
    std::atomic<int> m_queued{0};   // jobs not yet taken: the accept loops count them as waiting
    std::atomic<int> m_waiting{0};  // connections the accept loops hold: gathering a request or sending a reply
    std::atomic<bool> m_acceptStarved{false};  // the accept thread waits for room to accept

    std::atomic<int> m_port{0};
    unsigned m_idleTimeoutMs = 0;
    Limits m_limits;
    bool m_started = false;  // threads exist; guarded by m_controlLock
    std::atomic<bool> m_running{false};
};
