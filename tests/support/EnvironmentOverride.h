// An environment variable set for the length of a scope, then set back as it was.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const std::string& value) : m_name(name) {
        if (const char* set = std::getenv(name)) m_old = set;
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentOverride() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};
