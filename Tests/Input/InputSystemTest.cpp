// Key names and the pause keys the configuration binds.
#include <gtest/gtest.h>

#include "Input/InputSystem.h"
#include "Script/Script.h"

namespace
{
struct TestInput : InputSystem
{
    void Release() override {}
    void Tick() override {}
    bool IsMouseLocked() override { return false; }
    void LockMouse(bool) override {}
    bool GetUseDInput() override { return false; }
    void SetUseDInput(bool) override {}
};

TEST(InputKeyNames, EnglishNamesAreFoundIgnoringCase)
{
    struct Case
    {
        char const* name;
        int key;
    };
    const Case cases[] = {
        {"Cursor Up", 38}, {"cursor up", 38}, {"Pause", 19}, {"Numpad +", 107}, {"NUMPAD -", 109},
        {"A", 65},         {"z", 90},         {"7", 55},     {"\\", 220},       {"~", 192},
        {"F12", 123},      {"Mouse Wheel Back", 254},        {"Left Mouse Button", 1},
        {"", 0},           {"None", 0},       {"NoSuchKey", 0}, {"Up", 0}, // short names are not English names
    };
    for (Case const& c : cases)
        EXPECT_EQ(InputSystem::GetKeyByName(String(c.name)), c.key) << '"' << c.name << '"';
    EXPECT_STREQ(InputSystem::GetKeyNameEng(107).AsChar(), "Numpad +");
    EXPECT_STREQ(InputSystem::GetKeyNameEng(108).AsChar(), "None");
}

class PauseKeysTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(GScript.Init()); }
    void TearDown() override { GScript.Release(); }
};

TEST_F(PauseKeysTest, ConfigurationBindsThePausePairAndNilKeepsTheKey)
{
    TestInput input;
    EXPECT_EQ(input.GetPauseKey(), 0u);
    EXPECT_EQ(input.GetAltPauseKey(), 0u);

    GScript.DoString("Cfg = { KeyPrimaryPause = 'pause', KeyAlternativePause = 'Numpad +' }");
    EXPECT_EQ(input.LoadBindings(), 1);
    EXPECT_EQ(input.GetPauseKey(), 19u);
    EXPECT_EQ(input.GetAltPauseKey(), 107u);

    GScript.DoString("Cfg = { KeyAlternativePause = 'None' }");
    input.LoadBindings();
    EXPECT_EQ(input.GetPauseKey(), 19u) << "a missing key keeps its value";
    EXPECT_EQ(input.GetAltPauseKey(), 0u) << "None unbinds";

    GScript.DoString("Cfg = nil");
    EXPECT_EQ(input.LoadBindings(), 1);
    EXPECT_EQ(input.GetPauseKey(), 19u);
}

TEST(InputReset, ResetEmptiesTheActiveKeysAndTheirStates)
{
    TestInput input;
    input.ActiveKeys.Add(27);
    input.KeyStatus[27] = 2;
    input.MouseDelta = Vector(3, 4, 0);
    input.Reset();
    EXPECT_EQ(input.GetActiveKeysQuantity(), 0u);
    EXPECT_EQ(input.GetKeyStatus(27), 0);
    EXPECT_FLOAT_EQ(input.GetMouseDelta().x, 0.0f);
}
} // namespace
