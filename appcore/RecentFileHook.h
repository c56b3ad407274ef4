// The recent-file list lives with the window on the GUI thread, but local paths
// reach it from any thread (setting the current document does it). The core
// hands them to whatever hook the GUI installed; without one they are dropped.
#pragma once

#include <functional>
#include <string>

// Callable from any thread. The hook runs on the calling thread: it must hand the
// path over to the list's own thread, not touch the list itself.
void AddToRecentFileList(const std::string& path);

// Installs the hook (empty to remove); safe while other threads add.
void SetRecentFileHook(std::function<void(const std::string&)> hook);
