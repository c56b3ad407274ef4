#include "appcore/RecentFileHook.h"

#include <mutex>

namespace {
std::mutex g_hookMutex;  // guards g_hook
std::function<void(const std::string&)> g_hook;
}  // namespace

void AddToRecentFileList(const std::string& path) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    // Called without the lock, so a hook that re-enters (or blocks briefly) cannot
    // stall other threads that add at the same time.
    if (hook) hook(path);
}

void SetRecentFileHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}
