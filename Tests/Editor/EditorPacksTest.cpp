#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Editor/Editor.h"

// Every start of the server front end asks for the game packs: the file
// manager keeps what it mounted, so the packs are mounted once.
TEST(EditorPacks, EachPackIsMountedOnceHoweverOftenTheServerStarts)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("editor-packs-" + std::to_string(getpid()));
    fs::create_directories(root / "Bin");
    fs::create_directories(root / "data");
    const fs::path before = fs::current_path();
    fs::current_path(root / "Bin");
    {
        GFileManager writer;
        ASSERT_TRUE(writer.CreatePAK("../data/fonts.pak"));
        GFile* out = writer.CreateFileWriter("face.txt", "wp");
        ASSERT_NE(out, nullptr);
        out->Write("glyphs", 6);
        ASSERT_TRUE(writer.Close(out));
        ASSERT_TRUE(writer.ClosePAK());
    }
    const int packs = GFileMan.GetPackCount();
    RegisterGamePacks();
    const int mounted = GFileMan.GetPackCount() - packs;
    EXPECT_EQ(mounted, 1); // the only pack of the list that exists
    for (int start = 0; start < 3; ++start)
        RegisterGamePacks();
    EXPECT_EQ(GFileMan.GetPackCount() - packs, mounted);
    fs::current_path(before);
    fs::remove_all(root);
}

// The File System Monitor's tree: each folder of the directory index that
// holds an entry, its entries in the index's order under it; a path
// registered again keeps its place.
TEST(EditorPacks, TheDirectoryIndexListsEachFolderWithItsEntriesInOrder)
{
    GFileManager files;
    auto add = [&](char const* name) {
        auto* e = new FIdx;
        std::snprintf(e->name, sizeof e->name, "%s", name);
        files.RegisterFile(name, e);
        return e;
    };
    add("Maps/DM_Sacred.wpm");
    add("Textures/Brick.tga");
    add("Maps/Yard/");          // a folder entry lies in its parent
    FIdx* again = add("maps/dm_sacred.wpm"); // the same path: takes the first one's place
    add("Maps/DM_Cloister.wpm");
    add("top.txt");
    std::string seen;
    for (FolderChain const& folder : FolderChains(files))
    {
        seen += "[" + folder.name + "]";
        for (FIdx const* e : folder.entries)
            seen += " " + std::string(e->name);
        seen += "\n";
    }
    EXPECT_EQ("[maps] maps/dm_sacred.wpm Maps/Yard/ Maps/DM_Cloister.wpm\n"
              "[textures] Textures/Brick.tga\n"
              "[top.txt] top.txt\n",
              seen);
    EXPECT_EQ(again, FolderChains(files).at(0).entries.at(0));
    EXPECT_TRUE(FolderChains(GFileManager()).empty());
}
