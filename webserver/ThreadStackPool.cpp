/*
 * Hands out memory mappings to serve as stacks and keeps up to m_keep returned ones for reuse, the
 * last returned going out first. The lock covers only the free list, so Take and Give make their
 * mapping calls without holding up other callers.
 */
#include "webserver/ThreadStackPool.h"

#include <sys/mman.h>
#include <unistd.h>

namespace webserver {
namespace {

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

// Rounds up to whole pages: with 4096-byte pages, 10000 becomes 12288.
ThreadStackPool::ThreadStackPool(std::size_t usableBytes, std::size_t keep)
    : m_usableBytes((usableBytes + PageSize() - 1) / PageSize() * PageSize()), m_keep(keep) {}

ThreadStackPool::~ThreadStackPool() {
    // Stacks still handed out are not unmapped here.
    for (const Stack& stack : m_free) Unmap(stack);
}

ThreadStackPool::Stack ThreadStackPool::Take() {
    {
        std::lock_guard lock(m_lock);
        if (!m_free.empty()) {
            Stack stack = m_free.back();
            m_free.pop_back();
            return stack;
        }
    }
    const std::size_t guard = PageSize();
    void* mapping = mmap(nullptr, guard + m_usableBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return {};
    // An overflow hits this page instead of whatever lies below.
    if (mprotect(mapping, guard, PROT_NONE) != 0) {
        munmap(mapping, guard + m_usableBytes);
        return {};
    }
    // The base handed out lies one page above the mapping's start; Unmap steps back by the same
    // page.
    return {static_cast<char*>(mapping) + guard, m_usableBytes};
}

void ThreadStackPool::Give(Stack stack) {
    if (!stack.base) return;
    {
        std::lock_guard lock(m_lock);
        if (m_free.size() < m_keep) {
            m_free.push_back(stack);
            return;
        }
    }
    Unmap(stack);
}

void ThreadStackPool::Unmap(const Stack& stack) {
    const std::size_t guard = PageSize();
    munmap(static_cast<char*>(stack.base) - guard, stack.size + guard);
}

}  // namespace webserver
