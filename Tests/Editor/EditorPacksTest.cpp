#include <gtest/gtest.h>

#include <unistd.h>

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
