// Starting another program with one argument: an argument vector, never a shell,
// so blanks and quotes in the path or the argument mean nothing special.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace platform {

// Told, on a thread of its own, how a started program ended: its wait status
// (as waitpid gives it).
using ExitWatcher = std::function<void(int status)>;

// Starts `program` (a path, or a name looked up on PATH) with `argument` as its one
// argument (none when empty), in `folder` when not empty. The child gets no
// descriptor of ours beyond the standard three, and is reaped when it ends;
// `onExit`, when given, hears of its end then (nobody waits for it).
// Returns false when it could not be started; `pid` receives its process id.
bool LaunchWithArgument(const std::string& program, const std::string& argument,
                        const std::string& folder, pid_t* pid = nullptr, ExitWatcher onExit = {});

// Whether a wait status is that of a program that ended by itself with status 0.
bool EndedWell(int status);

}  // namespace platform
