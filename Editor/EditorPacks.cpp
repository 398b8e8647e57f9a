// The game packs the engine reads, mounted once for the life of the
// process.

#include <string>

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/Text/String.h"
#include "Editor/Editor.h"

namespace
{
void Mount(GFileManager& files, char const* pack, char const* folder)
{
    files.RegisterPack(new GPack, pack, folder, false);
}
} // namespace

void RegisterGamePacks()
{
    // The file manager keeps what it mounted until the process ends: every
    // later start of the server finds the packs there already.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    static char const* const kData[][2] = {
        {"../data/textures.pak", "../data/textures/"}, {"../data/textures1.pak", "../data/textures/"},
        {"../data/textures2.pak", "../data/textures/"}, {"../data/shaders.pak", "../data/shaders/"},
        {"../data/maps.pak", "../data/maps/"},         {"../data/maps1.pak", "../data/maps/"},
        {"../data/maps2.pak", "../data/maps/"},         {"../data/items.pak", "../data/items/"},
        {"../data/models.pak", "../data/models/"},     {"../data/models1.pak", "../data/models/"},
        {"../data/fonts.pak", "../data/fonts/"},       {"../data/materials.pak", "../data/materials/"},
        {"../data/subtitles.pak", "../data/movies/"},
    };
    for (auto const& p : kData)
        Mount(GFileMan, p[0], p[1]);
    Mount(GFileManAudio, "../data/sounds.pak", "../data/sounds/");
    static char const* const kLanguages[] = {"english", "italian", "german",    "czech",  "russian", "polish",
                                             "french",  "spanish", "hungarian", "chinese"};
    for (char const* language : kLanguages)
    {
        const std::string pack = std::string("../data/voiceovers_") + language + ".pak";
        Mount(GFileManAudio, pack.c_str(), "../data/sounds/");
    }
    Mount(GFileManAudio, "../data/music.pak", "../data/music/");
}


std::vector<FolderChain> FolderChains(GFileManager const& files)
{
    DynamicArray<FIdx*> entries;
    files.ListEntries(entries);
    std::vector<FolderChain> folders;
    // Each folder's entries are linked in the index's order; the first has
    // no entry before it. A chain is followed for no more links than the
    // index has entries.
    for (int i = 0; i < entries.Size(); ++i)
    {
        FIdx* head = entries[i];
        if (!head || head->prev)
            continue;
        String key(head->pack ? head->pack->GetPath() : "");
        key += head->name;
        key.ToLower();
        String folder = String::GetPath(key);
        if (key.Len() > 0 && key.AsChar()[key.Len() - 1] == '/')
            folder = String::GetPath(folder);
        FolderChain chain;
        chain.name = folder.AsChar();
        for (FIdx* e = head; e && int(chain.entries.size()) < entries.Size(); e = e->next)
            chain.entries.push_back(e);
        folders.push_back(std::move(chain));
    }
    return folders;
}
