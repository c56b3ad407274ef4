// Stacks for the connection threads, kept for reuse.
//
// A thread on a stack that the C library allocated gives the unused part of it
// back to the kernel when it ends, and on a machine with many processors that
// flushes every processor's address cache: with one short thread per request,
// this cost more than the requests themselves. Threads on stacks of our own
// skip that step, and a stack goes back to the pool once its thread is joined.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace webserver {

class ThreadStackPool {
public:
    struct Stack {
        void* base = nullptr;  // lowest usable address, above the guard page
        std::size_t size = 0;
    };

    // usableBytes per stack; at most `keep` stacks are held back for reuse.
    ThreadStackPool(std::size_t usableBytes, std::size_t keep);
    ~ThreadStackPool();

    ThreadStackPool(const ThreadStackPool&) = delete;
    ThreadStackPool& operator=(const ThreadStackPool&) = delete;

    // A stack with a guard page below it; none when the memory cannot be mapped.
    Stack Take();
    // Only once no thread runs on the stack any more (it has been joined).
    void Give(Stack stack);

private:
    static void Unmap(const Stack& stack);

    std::mutex m_lock;  // guards m_free
    std::vector<Stack> m_free;
    const std::size_t m_usableBytes;
    const std::size_t m_keep;
};

}  // namespace webserver
