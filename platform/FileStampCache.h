// What was made from a file (a parsed INI file, an archive's index), kept for the few
// files used last and reused while the file's stamp shows it unchanged.
//
// Safe to call from several threads at once: one lock guards the list, held only for a
// look-up or a change; the values are shared and never changed once stored.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// What tells one state of a file from another without reading it: the same file
// (device, inode) with the same size and times. A change to the content sets both times
// to the clock's tick; a file changed within the tick of the stamp's times may not show
// it (see SettledBefore).
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    FileStamp() = default;
    explicit FileStamp(const struct stat& info)
        : device(info.st_dev), inode(info.st_ino), size(info.st_size), modified(info.st_mtim),
          changed(info.st_ctim) {}

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }

    // Whether the file had stood unchanged for more than `seconds` at `now`, so that any
    // later change gives it times of its own. The change time counts: it cannot be set
    // back, and it moves with every change of the content.
    bool SettledBefore(time_t now, time_t seconds) const { return changed.tv_sec + seconds < now; }
};

// `Stamp` is what tells one state of a file from another (FileStamp, or less where a
// user of the cache needs less); it needs only ==.
template <typename Value, typename Stamp = FileStamp>
class FileStampCache {
public:
    explicit FileStampCache(std::size_t capacity) : m_capacity(capacity) {}

    // The value stored for the file under this stamp; a value of another stamp is
    // dropped.
    std::shared_ptr<const Value> Find(const std::string& path, const Stamp& stamp) {
        std::lock_guard lock(m_mutex);
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (it->path != path) continue;
            if (!(it->stamp == stamp)) {
                m_items.erase(it);
                return nullptr;
            }
            m_items.splice(m_items.begin(), m_items, it);
            return it->value;
        }
        return nullptr;
    }

    // The least recently used file goes when the cache is full.
    void Store(const std::string& path, const Stamp& stamp, std::shared_ptr<const Value> value) {
        std::lock_guard lock(m_mutex);
        StoreLocked(path, stamp, std::move(value));
    }

    // Stores the value unless one is stored for the file under this stamp already (which
    // is kept as it is, where it is); false then. Finding and storing under one lock, so
    // that a value stored meanwhile by another thread is not replaced.
    bool StoreIfNew(const std::string& path, const Stamp& stamp, std::shared_ptr<const Value> value) {
        std::lock_guard lock(m_mutex);
        for (const Item& item : m_items)
            if (item.path == path && item.stamp == stamp) return false;
        StoreLocked(path, stamp, std::move(value));
        return true;
    }

    void Forget(const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_items.remove_if([&](const Item& item) { return item.path == path; });
    }

    void Clear() {
        std::lock_guard lock(m_mutex);
        m_items.clear();
    }

private:
    struct Item {
        std::string path;
        Stamp stamp;
        std::shared_ptr<const Value> value;
    };

    void StoreLocked(const std::string& path, const Stamp& stamp, std::shared_ptr<const Value> value) {
        m_items.remove_if([&](const Item& item) { return item.path == path; });
        m_items.push_front(Item{path, stamp, std::move(value)});
        while (m_items.size() > m_capacity) m_items.pop_back();
    }

    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::list<Item> m_items;  // guarded by m_mutex; most recently used first
};

}  // namespace platform
