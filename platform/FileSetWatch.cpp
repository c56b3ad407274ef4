#include "platform/FileSetWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace platform {

namespace {

// What happens to a watched file itself: its content or its times change, it is
// written, moved away or deleted.
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// What happens to names in a watched folder: another file put in a file's place,
// the file deleted or renamed; and the folder itself moved away or deleted.
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool StampPath(const std::string& path, PathStamp& stamp) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    stamp = PathStamp{path, FileStamp(info)};
    return true;
}

FileSetWatch::FileSetWatch(bool useInotify) : m_useInotify(useInotify) {}

FileSetWatch::~FileSetWatch() {
    if (m_inotify >= 0) ::close(m_inotify);
}

bool FileSetWatch::Add(const PathStamp& file) {
    for (const PathStamp& known : m_files) {
        if (known.path == file.path) return known.stamp == file.stamp;
    }
    m_files.push_back(file);
    m_names.push_back(NameOf(file.path));
    if (m_inotify >= 0) Watch(file.path);
    // What happened between the read and the watch is seen by the next look.
    m_nextRecheck = {};
    return true;
}

void FileSetWatch::Watch(const std::string& path) {
    if (!m_watching) return;
    // A watch of the file follows it wherever its name leads (a link too); one of its
    // folder sees the name itself change.
    if (inotify_add_watch(m_inotify, path.c_str(), kFileEvents) < 0) m_watching = false;
    const std::string folder = FolderOf(path);
    if (std::find(m_folders.begin(), m_folders.end(), folder) != m_folders.end()) return;
    if (inotify_add_watch(m_inotify, folder.c_str(), kFolderEvents) < 0) m_watching = false;
    m_folders.push_back(folder);
}

void FileSetWatch::Clear() {
    m_files.clear();
    m_names.clear();
    m_folders.clear();
    // Closing drops every watch and every event still queued at once.
    if (m_inotify >= 0) ::close(m_inotify);
    m_inotify = -1;
    m_started = false;
    m_watching = false;
    m_changed = false;
    m_nextRecheck = {};
}

void FileSetWatch::StartWatching() {
    // Only a set that is checked takes a descriptor (a user has few of them): one
    // whose owner only lists an archive never does.
    m_started = true;
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_watching = m_inotify >= 0;
    for (const PathStamp& file : m_files) Watch(file.path);
}

bool FileSetWatch::EventsPending() {
    bool pending = false;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // A name in a folder counts when it is one of the files' names (other files
            // come and go beside a book); anything else is about a file or folder itself.
            if (event->len > 0 &&
                std::find(m_names.begin(), m_names.end(), std::string(event->name)) == m_names.end()) {
                continue;
            }
            // Any such event counts as a change, stamps or not: a file rewritten within
            // the clock tick of its stamp keeps its times.
            pending = true;
        }
    }
    return pending;
}

bool FileSetWatch::StampsHold() const {
    for (const PathStamp& file : m_files) {
        PathStamp now;
        if (!StampPath(file.path, now) || !(now.stamp == file.stamp)) return false;
    }
    return true;
}

bool FileSetWatch::Unchanged() {
    if (m_files.empty()) return true;
    if (m_useInotify && !m_started) StartWatching();
    if (m_watching && EventsPending()) {
        // The set stays changed until its owner clears it.
        m_watching = false;
        m_changed = true;
    }
    if (m_changed) return false;
    const auto now = std::chrono::steady_clock::now();
    if (m_watching && now < m_nextRecheck) return true;
    m_nextRecheck = now + kRecheckInterval;
    if (StampsHold()) return true;
    m_changed = true;
    return false;
}

}  // namespace platform
