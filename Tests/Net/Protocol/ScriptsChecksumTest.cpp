// The scripts checksum a pure server compares: from the loose script folder
// ../Data/LScripts, or from ../Data/LScripts.pak when the folder is not
// there, on a file manager of its own.

#include "Core/GFileTestSupport.h"

#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Net/NetworkDevice2.h"

#include <filesystem>

namespace
{
class ScriptsChecksumTest : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The programs run from a folder beside Data.
        std::filesystem::create_directories(m_root / "bin");
        std::filesystem::current_path(m_root / "bin");
        PlatformFlushListingCache();
    }

    // Moves the loose scripts away and packs them as the game ships them.
    void PackTheScripts()
    {
        std::filesystem::rename(m_root / "Data/LScripts", m_root / "loose");
        PlatformFlushListingCache();
        ASSERT_GT(GPack::Make("../Data/LScripts.pak", "../loose", true, nullptr), 0);
        PlatformFlushListingCache();
    }
};

TEST_F(ScriptsChecksumTest, FolderAndPackGiveTheSameChecksum)
{
    // One counted file of "abc": its POSIX cksum is the whole checksum.
    WriteBytes("../Data/LScripts/Classes/a.lua", "abc");
    WriteBytes("../Data/LScripts/Main/notes.txt", "not counted: Main counts .lua files only");
    uint32_t crc = 0;
    ASSERT_TRUE(NetworkDevice2::ScriptsSecure(crc));
    EXPECT_EQ(crc, 0x48AA78A2u);

    WriteBytes("../Data/LScripts/Main/m.lua", "print(1)");
    WriteBytes("../Data/LScripts/Templates/Weapons/w.lua", "w = {}");
    WriteBytes("../Data/LScripts/Templates/Other/o.lua", "not counted: no such pair");
    PlatformFlushListingCache();
    uint32_t loose = 0;
    ASSERT_TRUE(NetworkDevice2::ScriptsSecure(loose));
    EXPECT_NE(loose, crc);

    const int packsBefore = GFileMan.GetPackCount();
    PackTheScripts();
    uint32_t packed = 0;
    ASSERT_TRUE(NetworkDevice2::ScriptsSecure(packed));
    EXPECT_EQ(packed, loose);
    EXPECT_EQ(GFileMan.GetPackCount(), packsBefore) << "the game's file manager is left alone";
}

TEST_F(ScriptsChecksumTest, NeitherFolderNorPackIsNotSecure)
{
    uint32_t crc = 7;
    EXPECT_FALSE(NetworkDevice2::ScriptsSecure(crc));
    EXPECT_EQ(crc, 0u);
}
} // namespace
