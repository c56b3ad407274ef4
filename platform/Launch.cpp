/*
 * Builds a null-terminated argument vector and a set of file actions, spawns the child with them,
 * and hands its process id to a detached thread that waits for it. A failed start comes back as
 * false; how the child ended comes later, on that thread, as a status EndedWell can judge.
 */
#include "platform/Launch.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

namespace platform {

bool LaunchWithArgument(const std::string& program, const std::string& argument,
                        const std::string& folder, pid_t* pid, ExitWatcher onExit) {
    if (program.empty()) return false;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    if (!argument.empty()) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // Whatever was opened without close-on-exec (by us or a library) stays ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    pid_t child = 0;
    // A name holding a slash is run as a path; any other goes through posix_spawnp's search of
    // PATH.
    const bool onPath = program.find('/') == std::string::npos;
    const int rc = onPath ? posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ)
                          : posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;

    if (pid) *pid = child;
    // Nobody waits for the editor we start; reap it so it leaves no zombie.
    std::thread([child, onExit = std::move(onExit)] {
        int status = 0;
        pid_t ended = -1;
        // A signal can interrupt the wait with EINTR; only other errors end it, and then the
        // watcher gets -1, which EndedWell rejects.
        do {
            ended = waitpid(child, &status, 0);
        } while (ended < 0 && errno == EINTR);
        if (onExit) onExit(ended == child ? status : -1);
    }).detach();
    return true;
}

bool EndedWell(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace platform
