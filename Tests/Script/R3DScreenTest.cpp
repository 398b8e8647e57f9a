// The R3D conversions (colour words, distances, projecting to the screen
// and back), the NET voice-message list and enemy-prediction switch, and
// the world's notifications from the render device, as scripts and the
// device reach them.
#include "ScriptFixture.h"

#include <cmath>
#include <string>

#include "Hud/HUD.h"
#include "Physics/PhysicsEngine.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Checks script functions both with the engine parts they need absent and with them present. SetUp
// makes just an engine and a world, so a test starts without a graphics device; WithView then adds
// a device, a view and hand-made matrices with known answers. Eval turns an expression's results
// into one string to compare, while longer snippets leave globals behind. TearDown copes with
// whichever parts a test created.
class ScreenFunctions : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->world = new World;
    }
    void TearDown() override
    {
        // A test that did not call WithView has no device here; deleting the null view and physics
        // pointers below does nothing.
        if (GEngine->graphics)
            GEngine->graphics->activeView = nullptr;
        delete view;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine->physics;
        GEngine->physics = nullptr;
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        ScriptTest::TearDown();
    }
    // A view at (0, 0, -10) looking along +z through an 800 x 600 viewport.
    void WithView()
    {
        GEngine->graphics = new GraphicsDevice;
        view = new View;
        GEngine->graphics->activeView = view;
        Viewport& vp = view->MainViewport;
        vp.Width = vp.FullWidth = 800;
        vp.Height = vp.FullHeight = 600;
        view->camera.SetPosition(Vector(0, 0, -10));
        Matrix viewMatrix = GIdentityMatrix;
        // Points are row vectors, so the translation sits in the fourth row. It mirrors the camera
        // position above, and the two have to change together.
        viewMatrix.m[3][2] = 10.0f; // world to camera: z + 10
        const float n = 0.1f, f = 1000.0f, sx = 1.0f, sy = 4.0f / 3.0f;
        // Depth runs from 0 at n to 1 at f, and w takes the camera-space z. sy is 4/3 of sx to
        // match 800 x 600: at camera z 1, one unit spans 400 * 1 = 300 * 4/3 pixels.
        Matrix proj(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0);
        vp.ViewMatrix = viewMatrix;
        vp.ProjectionMatrix = proj;
        vp.WorldToScreen = viewMatrix * proj;
    }
    // Places the expression in a table constructor, so a call with several results yields several
    // words, joined by spaces and passed back through the global R_.
    std::string Eval(const std::string& expression)
    {
        // Whole numbers in full, others to six digits.
        Run(("local t = {" + expression + "} for i = 1, table.getn(t) do local v = t[i] "
             "t[i] = v == math.floor(v) and string.format('%d', v) or string.format('%.6g', v) end "
             "R_ = table.concat(t, ' ')")
                .c_str());
        return GlobalString("R_");
    }
    View* view = nullptr;
};

TEST_F(ScreenFunctions, ColourWordsAndDistances)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    // Colour words print as signed 32-bit numbers: opaque red is 0xFFFF0000, or -65536. Green 256
    // is 0x10000, which added to 0xFF000000 gives 0xFF010000, or -16711680.
    const Case cases[] = {
        {"R3D.RGB(255, 0, 0)", "-65536"},
        {"R3D.RGB()", "-16777216"},
        {"R3D.RGBA(0, 0, 0, 128)", "-2147483648"},
        {"R3D.RGBA(1, 2, 3, 4)", "67174915"},
        {"R3D.RGB(0, 256, 0)", "-16711680"}, // green runs into red: not clipped
        {"R3D.FromRGBA(R3D.RGB(255, 128, 0))", "1 0.501961 0 1"},
        {"R3D.FromRGBA(4278222848)", "0 0.501961 0 1"}, // 0xFF008000 as a plain number
        {"R3D.FromRGBA()", "0 0 0 0"},
        {"R3D.DistToLine2D(0, 1, -1, 0, 1, 0)", "1"},
        {"R3D.DistToLine2D(3, 0, -1, 0, 1, 0)", "2"}, // beyond an end: to that end
        {"R3D.DistToLine(0, 2, 5, -1, 0, 5, 1, 0, 5)", "2"},
        {"R3D.ClosestPointOnLine(0, 2, 5, -1, 0, 5, 1, 0, 5)", "0 0 5"},
        {"R3D.ClosestPointOnLine(9, 9, 9, -1, 0, 0, 1, 0, 0)", "1 0 0"},
        // Without a graphics device and a view the conversions give zeros.
        {"R3D.DistToCamera(1, 2, 3)", "0"},
        {"R3D.VectorToScreen(1, 2, 3)", "0 0 0"},
        {"R3D.ComputeSZ(1, 2, 3)", "0"},
        {"R3D.ScreenTo3D(400, 300)", "0 0 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Eval(c.expression)) << c.expression;
    Run("R3D.Text3D(0, 0, 0, 'no device')");
}

TEST_F(ScreenFunctions, ProjectionToTheScreenAndBack)
{
    WithView();
    EXPECT_EQ("400 300", Eval("R3D.VectorToScreen(0, 0, 20)").substr(0, 7)) << "straight ahead: the centre";
    EXPECT_EQ("10", Eval("R3D.DistToCamera(0, 0, 0)"));
    // The point is 25 in front of the camera, so X comes to about 400 + 400 * 3 / 25 = 448 and Y
    // to about 300 + 400 * 2 / 25 = 332.
    Run("X, Y, D = R3D.VectorToScreen(3, -2, 15); SZ = R3D.ComputeSZ(3, -2, 15); "
        "PX, PY, PZ = R3D.ScreenTo3D(X, Y, D); CX, CY, CZ = R3D.ScreenTo3D(400, 300); "
        "BX, BY, BD = R3D.VectorToScreen(CX, CY, CZ)");
    EXPECT_GT(GlobalNumber("X"), 400) << "right of the axis is right on the screen";
    EXPECT_GT(GlobalNumber("Y"), 300) << "below the axis is lower on the screen";
    EXPECT_EQ(GlobalNumber("D"), GlobalNumber("SZ"));
    EXPECT_NEAR(3.0, GlobalNumber("PX"), 1e-3);
    EXPECT_NEAR(-2.0, GlobalNumber("PY"), 1e-3);
    // Looser than for X and Y because depth is crowded near 1 at this distance: one unit of z
    // changes it by about 0.1 / 625 = 0.00016, so rounding grows on the way back.
    EXPECT_NEAR(15.0, GlobalNumber("PZ"), 1e-2);
    EXPECT_NEAR(400.0, GlobalNumber("BX"), 1e-2);
    EXPECT_NEAR(300.0, GlobalNumber("BY"), 1e-2);
    // ScreenTo3D got no depth for this point; projecting its answer again shows that 0.5 was used,
    // which lies about 0.2 in front of the camera.
    EXPECT_NEAR(0.5, GlobalNumber("BD"), 1e-4);
    // A point in the camera's own plane has no place on the screen.
    EXPECT_EQ("0 0 0", Eval("R3D.VectorToScreen(1, 1, -10)"));
}

TEST_F(ScreenFunctions, VoiceMessagesNeedTheHud)
{
    // select('#', ...) counts results, so N tells returning nothing from returning nil.
    Run("G = NET.AddVoiceMsgGroup('taunts') N = select('#', NET.AddVoiceMsgGroup('x')) NET.AddVoiceMsg(0, 'a') "
        "NET.ClearVoiceMsgData() NET.ActivateVoiceMsg(true) NET.SetupVoiceMsgWindow('t', 1, 2)");
    EXPECT_EQ(0, GlobalNumber("N")) << "without a HUD the group call returns nothing";
    WithView(); // a graphics device makes its HUD
    ASSERT_NE(nullptr, GEngine->graphics->hud);
    VoiceMessageMenu& menu = GEngine->graphics->hud->voiceMessageMenu;
    Run("A = NET.AddVoiceMsgGroup('taunts', true) B = NET.AddVoiceMsgGroup('orders') "
        "NET.AddVoiceMsg(B, 'go.wav', 'go2.wav', nil, nil, 5, 6, 7, 8) NET.AddVoiceMsg(9, 'lost') "
        "NET.SetupVoiceMsgWindow('Say', 10, 20, 1, 2, 3, 4, 5) NET.ActivateVoiceMsg(true)");
    // The 'taunts' group added before the HUD existed left no trace, so numbering starts at 0.
    EXPECT_EQ(0, GlobalNumber("A"));
    EXPECT_EQ(1, GlobalNumber("B"));
    ASSERT_EQ(2, menu.GroupCount());
    VoiceMessage* m = menu.GetGroup(1)->Message(0);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(std::string("go.wav"), m->s[0].AsChar());
    EXPECT_EQ(std::string("go2.wav"), m->s[1].AsChar());
    // The two nil texts are not counted as variants.
    EXPECT_EQ(2, m->variants);
    EXPECT_EQ(8, m->n[3]);
    EXPECT_EQ(nullptr, menu.GetGroup(0)->Message(0)) << "a message for no group is dropped";
    EXPECT_TRUE(menu.Shown);
    Run("NET.ActivateVoiceMsg() NET.ClearVoiceMsgData()");
    EXPECT_FALSE(menu.Shown);
    EXPECT_EQ(0, menu.GroupCount());
}

// Without a graphics device the HUD's transparency reads as its default,
// opaque; with one, what was set.
TEST_F(ScreenFunctions, HudTransparencyWithoutAGraphicsDeviceIsOpaque)
{
    Run("HUD.SetTransparency(50) N = select('#', HUD.GetTransparency()) T = HUD.GetTransparency()");
    EXPECT_EQ(1, GlobalNumber("N"));
    EXPECT_EQ(255, GlobalNumber("T"));
    WithView();
    ASSERT_NE(nullptr, GEngine->graphics->hud);
    Run("HUD.SetTransparency(50) T = HUD.GetTransparency()");
    // The script value is a percentage: 255 * 50 / 100 = 127.5, cut to 127.
    EXPECT_EQ(127, GlobalNumber("T"));
}

TEST_F(ScreenFunctions, EnemyPredictionSwitchReachesThePhysicsEngine)
{
    Run("NET.SetEnemyPredictionInterpolation(true)"); // no physics engine: nothing
    GEngine->physics = new PhysicsEngine;
    Run("NET.SetEnemyPredictionInterpolation(true)");
    EXPECT_TRUE(GEngine->physics->Cfg.NetcodeEnemyPredictionInterpolation);
    // An omitted argument reads as false; the switch was turned on first so that the change shows.
    Run("NET.SetEnemyPredictionInterpolation()");
    EXPECT_FALSE(GEngine->physics->Cfg.NetcodeEnemyPredictionInterpolation);
}

TEST_F(ScreenFunctions, ADisplayModeSetMarksTheActiveView)
{
    WithView();
    World& world = *GEngine->world;
    // Event 1 has to go first: the test does not reset ModeChanged, so after event 2 it could no
    // longer show that event 1 leaves the flag alone.
    world.ProcessEvent(1);
    EXPECT_FALSE(view->ModeChanged);
    world.ProcessEvent(2);
    EXPECT_TRUE(view->ModeChanged);
    EXPECT_FALSE(World::IsPhysEntityFromMIW(nullptr));
}
} // namespace
