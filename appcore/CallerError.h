// Caller errors in the core (an option index out of range, an unbound block) are
// programming faults: they are refused, never turned into a write out of bounds,
// and reported once per occurrence through a replaceable handler (stderr by default).
#pragma once

#include <functional>
#include <string_view>

void ReportCallerError(std::string_view what);

// Replaces the handler; an empty function restores the default. Returns the old one.
std::function<void(std::string_view)> SetCallerErrorHandler(std::function<void(std::string_view)> handler);
