// BILLBOARD.SetupCorona through the Lua host: the settings it writes, its
// mode codes, corona or plain billboard, and the screen text.
#include "ScriptFixture.h"

#include "Core/Files/GFileManager.h"
#include "Entities/Billboard.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Gives each test a fresh engine holding one billboard. The script reaches it through the global
// b, and the C++ checks through the billboard member.
class BillboardLibrary : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GFileManager::SetQuiet(true);
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->graphics = new GraphicsDevice;
        Run("b = ENTITY.Create(8) WORLD.AddEntity(b)");
        billboard = GEngine->world->GetEntityByIndex(int(GlobalNumber("b")))->AsBillboard();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // pointer unchecked.
        ASSERT_NE(nullptr, billboard);
    }
    void TearDown() override
    {
        // The world and the device are reached through GEngine, so the engine is deleted last.
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        GFileManager::SetQuiet(false);
        ScriptTest::TearDown();
    }
    Billboard* billboard = nullptr;
};

TEST_F(BillboardLibrary, SetupCoronaWritesEverySettingInOrder)
{
    Run("BILLBOARD.SetupCorona(b, 0.8, 0.2, 0.3, 0.5, 1, 4, 10, 60, 1.5, nil, 0xFF204080, 3, false, "
        "'#2Lamp', 0x00FF00, 0.5)");
    Billboard& c = *billboard;
    EXPECT_FLOAT_EQ(0.8f, c.maxAlpha);
    EXPECT_FLOAT_EQ(0.2f, c.fadeInTime);
    EXPECT_FLOAT_EQ(0.3f, c.fadeOutTime);
    EXPECT_FLOAT_EQ(0.5f, c.nearSize);
    EXPECT_FLOAT_EQ(1.0f, c.nearDistance);
    EXPECT_FLOAT_EQ(4.0f, c.farSize);
    EXPECT_FLOAT_EQ(10.0f, c.farDistance);
    EXPECT_FLOAT_EQ(60.0f, c.maxDistance);
    EXPECT_FLOAT_EQ(1.5f, c.traceEndOffset);
    EXPECT_EQ(0xFF204080u, c.color);
    EXPECT_EQ(4, c.mode) << "argument 13 = 3 gives blend 4";
    EXPECT_TRUE(c.IsCorona());
    EXPECT_EQ(6, c.RenderGroup);
    // The leading '#2' is cut from the stored text.
    EXPECT_STREQ("Lamp", c.screenText.AsChar());
    EXPECT_EQ(0x00FF00u, c.textColor);
    EXPECT_FLOAT_EQ(0.5f, c.cameraOffset);
    // No argument is named for size; it comes out as 4, the value given for farSize.
    EXPECT_FLOAT_EQ(4.0f, c.size);

    struct Case
    {
        int arg13, mode;
    };
    // Together with 3 giving 4 above, codes 1 and 2 pass unchanged, 3 and 4 move up by one, and 0
    // and 7 give mode 0.
    for (Case m : {Case{1, 1}, Case{2, 2}, Case{4, 5}, Case{7, 0}, Case{0, 0}})
    {
        // The call ends at argument 14, so the camera offset of 0.5 left by the first call has to
        // be replaced by the default.
        Run(("BILLBOARD.SetupCorona(b, 1, 1, 1, 1, 1, 1, 1, 1, 1, nil, 0, " + std::to_string(m.arg13) + ", true)")
                .c_str());
        EXPECT_EQ(m.mode, billboard->mode) << m.arg13;
        EXPECT_FALSE(billboard->IsCorona()) << "argument 14 true: a plain billboard";
        EXPECT_EQ(4, billboard->RenderGroup);
        EXPECT_FLOAT_EQ(0.75f, billboard->cameraOffset) << "the default offset";
    }
    // Handle 0 and an entity of another kind: both calls have only to come back.
    Run("BILLBOARD.SetupCorona(0, 1) BILLBOARD.SetupCorona(ENTITY.Create(5), 1)");
}
} // namespace
