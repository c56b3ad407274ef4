/*
 * Hands each report to the installed handler, or writes it to stderr when none is set.
 */
#include "appcore/CallerError.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex g_handlerMutex;  // guards g_handler
std::function<void(std::string_view)> g_handler;
}  // namespace

void ReportCallerError(std::string_view what) {
    std::function<void(std::string_view)> handler;
    {
        // Copied under the lock but called after its release, so a handler may itself report or be
        // replaced without deadlock.
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler) {
        handler(what);
        return;
    }
    std::string line = "tomelark: internal error: " + std::string(what) + "\n";
    std::fputs(line.c_str(), stderr);
}

std::function<void(std::string_view)> SetCallerErrorHandler(std::function<void(std::string_view)> handler) {
    std::lock_guard lock(g_handlerMutex);
    // The parameter now holds the previous handler, empty if there was none.
    std::swap(g_handler, handler);
    return handler;
}
