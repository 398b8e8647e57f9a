#include "Script/DataPresence.h"

#include "Script/Script.h"

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFileManager.h"
#include "Core/Text/String.h"

#include <cstring>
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
    if (std::strcmp(language ? language : "", "polish") != 0)
        return true;
    for (char const* mask : {"../Data/Maps/1x0*.miw", "../Data/Maps/2x0*.miw", "../Data/Maps/3x0*.miw"})
        if (CountFiles(mask) <= 3)
            return false;
    return true;
}

bool IsVauxInstalled() { return CountFiles("../Data/Maps/C6L*.miw") >= 4; }

bool IsOnyxEdition() { return CountFiles("../Data/Textures/HUD/Menu_onyx.dds") >= 1; }
