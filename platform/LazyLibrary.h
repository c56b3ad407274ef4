// A system library that is opened the first time one of its functions is asked
// for, not when the program starts: loading a large library and what it pulls
// in costs every start a few milliseconds, also the many that never need it
// (the cipher and key-ring libraries serve encrypted books alone).
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class LazyLibrary {
public:
    // The library's file names to try in turn (e.g. "libcrypto.so.3").
    explicit LazyLibrary(std::initializer_list<const char*> names);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The library's function of this name (found in the libraries it depends on
    // as well), or null when the library or the function is missing. Any thread.
    void* Function(const char* name);

    // Whether the library could be opened; the first call opens it.
    bool Available();

    // A table of the library's functions, each member set from the function of
    // its own name: `Fill(table.member, "member")` for every member. False when
    // any is missing; the table is then not to be used.
    template <typename Pointer>
    bool Fill(Pointer& member, const char* name) {
        member = reinterpret_cast<Pointer>(Function(name));
        return member != nullptr;
    }

private:
    void* Handle();

    std::vector<std::string> m_names;
    std::once_flag m_opened;
    void* m_handle = nullptr;
};

}  // namespace platform
