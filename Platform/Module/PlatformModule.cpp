/*
 * Wraps the system's dynamic loader. A failed load or symbol lookup copies the loader's text into
 * one process-wide string under a mutex, and ModuleLastError returns it by value; the text stays
 * until a later failure replaces it. File names come from the loader's link map or from
 * /proc/self/exe, and ChangeToProgramFolder builds on the second.
 */
#include "Platform/Module/PlatformModule.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace
{
std::mutex g_errorLock;
std::string g_lastError;

void StoreError()
{
    char const* text = dlerror();
    std::lock_guard<std::mutex> lock(g_errorLock);
    g_lastError = text ? text : "";
}
} // namespace

ModuleHandle ModuleLoad(char const* path)
{
    if (!path || !*path)
        return nullptr;
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        StoreError();
    return handle;
}

void ModuleUnload(ModuleHandle module)
{
    if (module)
        dlclose(module);
}

void* ModuleSymbol(ModuleHandle module, char const* name)
{
    if (!module || !name)
        return nullptr;
    // Clears an earlier error, so that what StoreError fetches below belongs to this lookup.
    dlerror();
    void* symbol = dlsym(module, name);
    if (!symbol)
        StoreError();
    return symbol;
}

std::string ModuleLastError()
{
    std::lock_guard<std::mutex> lock(g_errorLock);
    return g_lastError;
}

std::string ModuleFileName(ModuleHandle module)
{
    if (module)
    {
        link_map* map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
        {
            char resolved[PATH_MAX];
            if (realpath(map->l_name, resolved))
                return resolved;
            return map->l_name;
        }
        // The main program's map has an empty name: fall through.
    }
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the result is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, size_t(n));
}

bool ChangeToProgramFolder()
{
    std::string path = ModuleFileName(nullptr);
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    // "/game" cuts down to an empty path, which stands for the root folder.
    path.resize(slash);
    return chdir(path.empty() ? "/" : path.c_str()) == 0;
}
