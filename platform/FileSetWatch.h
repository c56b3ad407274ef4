// Whether a few files (the volumes of an archive) are still as they were when they were
// read, asked before every answer from memory. While nothing happens to them a check
// costs one read of an inotify descriptor, however many files there are. An event
// about one of them (written, its times or rights set, moved, deleted) or about its
// name in its folder (another file put in its place) counts as a change at once;
// since inotify misses what another machine changes on a network share, their stamps
// are looked at too, once per recheck interval. Without inotify (the watches ran out)
// every check looks at the stamps.
//
// Not thread-safe: its owner's lock guards it.
#pragma once

#include "platform/FileStampCache.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A file as it was when it was read: its path, and its stamp then.
struct PathStamp {
    std::string path;
    FileStamp stamp;
    bool operator==(const PathStamp& other) const { return path == other.path && stamp == other.stamp; }
};

// The stamp of a path now; false when it cannot be looked at.
bool StampPath(const std::string& path, PathStamp& stamp);

class FileSetWatch {
public:
    static constexpr std::chrono::milliseconds kRecheckInterval{1000};

    // `useInotify` false: every check looks at the stamps (tests of that path).
    explicit FileSetWatch(bool useInotify = true);
    ~FileSetWatch();
    FileSetWatch(const FileSetWatch&) = delete;
    FileSetWatch& operator=(const FileSetWatch&) = delete;

    // Adds a file as it was read. False, adding nothing, when the set holds the path
    // with another stamp: what was read from the two states does not belong together.
    bool Add(const PathStamp& file);
    // Forgets every file.
    void Clear();
    // Whether every file still has the stamp it was added with (a file that is gone
    // has not). An empty set is unchanged.
    bool Unchanged();
    const std::vector<PathStamp>& Files() const { return m_files; }

private:
    void StartWatching();
    bool EventsPending();
    bool StampsHold() const;
    void Watch(const std::string& path);

    std::vector<PathStamp> m_files;
    std::vector<std::string> m_names;    // the files' names in their folders
    std::vector<std::string> m_folders;  // watched
    const bool m_useInotify;
    int m_inotify = -1;
    bool m_started = false;   // StartWatching ran since the last Clear
    bool m_watching = false;  // every file and folder is watched
    bool m_changed = false;   // a change was seen since the last Clear
    std::chrono::steady_clock::time_point m_nextRecheck{};
};

}  // namespace platform
