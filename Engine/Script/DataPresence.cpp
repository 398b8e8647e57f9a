/*
 * Answers questions about optional content by counting files that match a mask, or by looking a
 * folder name up in a list. The two listings in use here are the scripts' table and a built-in
 * one, and the script table wins whenever it exists.
 */
#include "Script/DataPresence.h"

#include "Script/Script.h"

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFileManager.h"
#include "Core/Text/String.h"

#include <cstring>
#include <strings.h>
#include <initializer_list>

namespace
{
int CountFiles(char const* mask)
{
    DynamicArray<String> list;
    GFileMan.FindFiles(mask, list, 2);
    int n = list.count;
    GFileManager::ClearFiles(list);
    return n;
}
} // namespace

bool IsIWInstalled()
{
    char const* language = GScript.Globals()["Cfg"]["Language"].GetString();
    // A language that is not set compares as "" and so returns true without a file search.
    if (std::strcmp(language ? language : "", "polish") != 0)
        return true;
    // Each of the three masks needs at least four files; 4, 4 and 3 gives false.
    for (char const* mask : {"../Data/Maps/1x0*.miw", "../Data/Maps/2x0*.miw", "../Data/Maps/3x0*.miw"})
        if (CountFiles(mask) <= 3)
            return false;
    return true;
}

bool IsVauxInstalled() { return CountFiles("../Data/Maps/C6L*.miw") >= 4; }

bool IsOnyxEdition() { return CountFiles("../Data/Textures/HUD/Menu_onyx.dds") >= 1; }

bool IsOptionalMapPackFolder(char const* folder)
{
    if (!folder)
        return false;
    if (GScript.Initialized())
    {
        const ScriptObject list = GScript.Globals()["OptionalMapPack"];
        if (list.IsTable())
        {
            for (int i = 1; i <= list.GetCount(); ++i)
            {
                const ScriptObject entry = list[i];
                if (entry.IsString() && strcasecmp(entry.GetString(), folder) == 0)
                    return true;
            }
            // A script table is final: even an empty one keeps the built-in names from being
            // tried.
            return false;
        }
    }
    static char const* const kPack[] = {"DM_Ashfall",    "DM_Brinecourt", "DM_Cinderhall", "DM_Frostmere",
                                        "DM_Gallowmoor", "DM_Saltworks",  "DM_Thornkeep"};
    for (char const* name : kPack)
        if (strcasecmp(name, folder) == 0)
            return true;
    return false;
}
