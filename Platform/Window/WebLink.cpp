/*
 * Checks a web link and starts the desktop's opener on it as a separate process, which a detached
 * thread then waits for.
 */
#include "Platform/Window/WebLink.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

bool IsOpenableWebLink(char const* url)
{
    if (!url)
        return false;
    const bool http = std::strncmp(url, "http://", 7) == 0, https = std::strncmp(url, "https://", 8) == 0;
    if (!http && !https)
        return false;
    // A bare scheme with nothing after it is refused.
    if (url[http ? 7 : 8] == '\0')
        return false;
    // Bytes are read as unsigned, so those from 0x80 up pass and do not compare as negative.
    for (unsigned char const* p = reinterpret_cast<unsigned char const*>(url); *p; ++p)
        if (*p <= 0x20 || *p == 0x7F)
            return false;
    return true;
}

bool OpenWebLink(char const* url)
{
    if (!IsOpenableWebLink(url))
        return false;
    char const* display = std::getenv("DISPLAY");
    char const* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset.
    if ((!display || !*display) && (!wayland || !*wayland))
        return false;
    char const* opener = "xdg-open";
    char* argv[] = {const_cast<char*>(opener), const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0)
        return false;
    // The opener is waited for out of the way, so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        // The thread holds its own copy of pid, since it may outlive this call.
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}
