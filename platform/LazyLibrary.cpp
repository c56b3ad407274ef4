#include "platform/LazyLibrary.h"

#include <dlfcn.h>

namespace platform {

LazyLibrary::LazyLibrary(std::initializer_list<const char*> names) : m_names(names.begin(), names.end()) {}

void* LazyLibrary::Handle() {
    std::call_once(m_opened, [this] {
        for (const std::string& name : m_names) {
            // Kept open for the life of the process: its functions may be held anywhere.
            m_handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (m_handle) break;
        }
    });
    return m_handle;
}

bool LazyLibrary::Available() { return Handle() != nullptr; }

void* LazyLibrary::Function(const char* name) {
    void* handle = Handle();
    return handle ? dlsym(handle, name) : nullptr;
}

}  // namespace platform
