// INP, MOUSE and CAM as the scripts call them, over the engine's own input
// system and camera.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Math/Quaternion.h"
#include "Input/InputTestSupport.h"
#include "Render/Device/GraphicsDeviceTestSupport.h"
#include "Render/Scene/View.h"
#include "World/World.h"

namespace
{
// Runs script text against the engine and compares what the script calls answer. Engine and script
// runtime start for each test; the input system, the view and the world are added by the tests
// that need them. A script alert raised at any point fails the test in TearDown.
class InputLibrariesTest : public EngineFixture
{
protected:
    // Alert is registered before the helper script runs, so an alert from that script is collected
    // too. The ASSERT leaves SetUp at once if the runtime does not start.
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("_ALERT", Alert);
        errors.clear();
        // V prints three numbers to one decimal. Adding 0 turns a negative zero into plain zero,
        // which would otherwise print as "-0.0" and fail the text comparison.
        Run("function Cfg_BindKeyCommands() end Cfg = {} "
            "function V(x, y, z) return string.format('%.1f %.1f %.1f', x + 0, y + 0, z + 0) end");
    }

    // The engine's input pointer is cleared before the object behind it is deleted, and the world
    // goes while the script runtime is still up. The alerts are compared last, so one raised
    // during the teardown counts as well. A test without WithInput deletes a null pointer, which
    // does nothing.
    void TearDown() override
    {
        if (GEngine)
        {
            GEngine->input = nullptr;
            delete GEngine->world;
            GEngine->world = nullptr;
        }
        delete input;
        GScript.Release();
        EngineFixture::TearDown();
        EXPECT_EQ(errors, "");
    }

    // Lua calls this as a plain C function, so it is static and has no fixture to reach.
    // lua_tostring gives null for a value that is neither string nor number, and "?" then keeps
    // the alert from going unnoticed.
    static int Alert(lua_State* L)
    {
        char const* s = lua_tostring(L, 1);
        errors += s ? s : "?";
        return 0;
    }

    // The fixture keeps the pointer and deletes it in TearDown. Call it at most once in a test, as
    // a second call would overwrite the pointer to the first object.
    TestDI& WithInput()
    {
        input = new TestDI;
        GEngine->input = input;
        return *input;
    }

    // The view has to be made active as well as added, since the CAM calls take no view argument.
    View* WithView()
    {
        GraphicsDevice* g = MakeGraphics(nullptr, 1);
        View* view = new View;
        g->AddView(view);
        g->SetViewAsActive(view);
        return view;
    }

    void Run(char const* text) { GScript.DoBuffer(text, "test"); }

    // Puts the expression list into a table and joins the items with spaces, so a call with two
    // results reads as "12 34". Lua expands just the last call of a list to its full results;
    // earlier ones give one value. table.concat takes strings and numbers, which is why booleans
    // are wrapped in tostring.
    std::string Eval(char const* expression)
    {
        Run((std::string("R_ = table.concat({") + expression + "}, ' ')").c_str());
        const ScriptObject r = GScript.Globals()["R_"];
        return r.IsString() ? r.GetString() : "<error>";
    }

    // Static because Alert is; it outlives a single test, so SetUp empties it.
    static inline std::string errors;
    TestDI* input = nullptr;
};

TEST_F(InputLibrariesTest, WithoutTheInputSystemReadersAnswerZero)
{
    struct Case
    {
        char const* expression;
        char const* expected;
    };
    // Three answers are not zeros: the mouse counts as locked, the keyboard type is 1, and
    // GetAnglesFromMatrix returns no values at all, which select('#') shows as a count of 0.
    const Case cases[] = {
        {"INP.Key(65)", "0"},
        {"tostring(INP.Action(1))", "false"},
        {"INP.GetActionStatus()", "0 0"},
        {"tostring(INP.UIAction(2))", "false"},
        {"INP.GetKeyNameByEngName('Space')", "None"},
        {"MOUSE.GetPos()", "0 0"},
        {"MOUSE.GetDelta()", "0 0"},
        {"MOUSE.LB()", "0"},
        {"tostring(MOUSE.IsLocked())", "true"},
        {"CAM.GetPos()", "0 0 0"},
        {"CAM.GetForwardVector()", "0 0 0"},
        {"tostring(CAM.IsCameraPinned())", "false"},
        {"select('#', CAM.GetAnglesFromMatrix(0, 0, 0, 0, 0, 1))", "0"},
        {"INP.GetKBType()", "1"},
    };
    // The writers run before the readers: they must raise no alert and leave no trace.
    // MOUSE.SetPos(3, 4), for one, is still followed by "0 0".
    Run("INP.SetAction(1) INP.Reset() INP.LoadBindings() MOUSE.SetPos(3, 4) MOUSE.Lock() CAM.SetPos(1, 2, 3)");
    for (Case const& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(InputLibrariesTest, KeysActionsAndNames)
{
    TestDI& in = WithInput();
    // 'A' is key code 65, the one the first row asks for.
    in.Press('A');
    in.Tick();
    struct Case
    {
        char const* script;
        char const* expression;
        char const* expected;
    };
    // The rows share one input system, so their order matters. SetAction adds bits: the 4 put in
    // the second word stays until Reset. RemoveSelectedAction(8) flips its bit, giving 8 and then
    // 0. Words read back as signed 32-bit numbers, so 2147483648 returns negative. After -1 has
    // set every bit, RemoveAction(-2) clears all but the lowest and leaves 1.
    const Case cases[] = {
        {"", "INP.Key(65), INP.Key(66), INP.Key(300), INP.Key(-1)", "1 0 0 0"},
        {"INP.SetAction(0, 4)", "tostring(INP.Action(0, 4)), tostring(INP.Action(4, 4))", "true false"},
        {"", "tostring(INP.Action(0, 0))", "false"},
        {"INP.SetAction(0, 0)", "INP.GetActionStatus()", "0 4"},
        {"INP.RemoveSelectedAction(8)", "INP.GetActionStatus()", "8 4"},
        {"INP.RemoveSelectedAction(8)", "INP.GetActionStatus()", "0 4"},
        {"INP.SetAction(2147483648)", "INP.GetActionStatus()", "-2147483648 4"},
        {"INP.SetAction(-1)", "INP.GetActionStatus()", "-1 4"},
        {"INP.RemoveAction(-2)", "INP.GetActionStatus()", "1 4"},
        {"INP.Reset()", "INP.GetActionStatus()", "0 0"},
        {"", "INP.Key(65)", "0"},
        {"", "INP.GetKeyNameByEngName('cursor up'), INP.GetShortNameByEngName('Cursor Up')", "Cursor Up Up"},
        {"", "INP.GetEngNameByShortName('WheelFwd'), INP.GetEngNameByShortName('Nope')",
         "Mouse Wheel Forward None"},
        {"", "INP.GetTimeMultiplier()", "1"},
        {"INP.SetTimeMultiplier()", "INP.GetTimeMultiplier()", "0"},
        {"INP.SetDIDeltaScale()", "INP.GetDIDeltaScale()", "3"},
    };
    for (Case const& c : cases)
    {
        Run(c.script);
        EXPECT_EQ(Eval(c.expression), c.expected) << c.script << " / " << c.expression;
    }
    // The status is set from the engine's side and read by the script, then changed by the script
    // and read by the engine. Removing 2 leaves UIMenu, so 2 is the pause bit.
    in.SetUIActionStatus(InputSystem::UIPause | InputSystem::UIMenu);
    EXPECT_EQ(Eval("tostring(INP.UIAction(2)), tostring(INP.UIAction(4))"), "true false");
    Run("INP.RemoveUIAction(2)");
    EXPECT_EQ(in.GetUIActionStatus(), InputSystem::UIMenu);
}

TEST_F(InputLibrariesTest, BindKeyCommandUsesShortNamesAndKeepsTheText)
{
    TestDI& in = WithInput();
    // The command holds quotes and a percent sign, which must reach the binding unchanged and not
    // be taken as formatting.
    Run("INP.BindKeyCommand('F5', 'Saved = \"100%\"') INP.BindKeyCommand('None', 'Bad = 1') "
        "INP.BindKeyCommand('NoSuchKey', 'Bad = 1')");
    EXPECT_STREQ(in.Bindings[116].command.AsChar(), "Saved = \"100%\"");
    EXPECT_EQ(in.Bindings[0].command.Len(), 0) << "no name binds key 0";
    // Key code 116 is F5. The tick after the press runs the bound text as script, and that is what
    // sets Saved.
    in.Press(116);
    in.Tick();
    EXPECT_EQ(Eval("Saved"), "100%");
    EXPECT_EQ(Eval("tostring(Bad)"), "nil");
}

TEST_F(InputLibrariesTest, TheMouse)
{
    TestDI& in = WithInput();
    in.MousePosition = {12, 34};
    EXPECT_EQ(Eval("MOUSE.GetPos()"), "12 34");
    EXPECT_EQ(Eval("MOUSE.X(), MOUSE.Y()"), "12 34");
    // The missing y counts as 0.
    Run("MOUSE.SetPos(10)");
    EXPECT_EQ(Eval("MOUSE.GetPos()"), "10 0") << "in window-message mode the position is set";
    // With the centre at the origin, the position (10, 0) left by SetPos above is itself the
    // offset that GetDelta scales.
    in.ClientCentre = {0, 0};
    Run("MOUSE.SetSensitivity(40)");
    EXPECT_EQ(Eval("MOUSE.GetDelta()"), "1 0") << "10 pixels from the centre x 40 x 0.0025";
    // Without an argument the two sensitivity setters put back their defaults, 0.11 and 1.
    Run("MOUSE.SetSensitivity() MOUSE.SetWheelSensitivity() MOUSE.SetSmooth(true) MOUSE.SetInverse(true)");
    EXPECT_FLOAT_EQ(in.GetMouseSensitivity(), 0.11f);
    EXPECT_FLOAT_EQ(in.GetWheelSensitivity(), 1.0f);
    EXPECT_TRUE(in.GetMouseSmooth());
    EXPECT_TRUE(in.GetInvertMouse());
    // Key code 1 is the left button, so LB alone reads 1.
    in.Press(1);
    in.Tick();
    EXPECT_EQ(Eval("MOUSE.LB(), MOUSE.RB(), MOUSE.MB()"), "1 0 0");
    EXPECT_EQ(Eval("tostring(MOUSE.IsLocked())"), "false");
}

TEST_F(InputLibrariesTest, CameraPositionAnglesAndVectors)
{
    WithView();
    struct Case
    {
        char const* script;
        char const* expression;
        char const* expected;
    };
    // Each row starts from the camera the previous one left. Displacements add to what is read: 90
    // degrees plus 10 reads 100, while the raw rotation stays 90. LookAt turns the view but not
    // the stored angles, so GetAng still gives 0 0 0. Looking straight up passes z as the up
    // vector, because y would be parallel to the view direction. InverseTransform brings back the
    // forward vector of the zero angles.
    const Case cases[] = {
        {"CAM.SetPositionDisplacement(0, 1, 0) CAM.SetPos(1, 2, 3)", "CAM.GetPos()", "1 3 3"},
        {"CAM.SetAng(90, 0, 0)", "string.format('%.4f %.4f %.4f', CAM.GetAngRad())", "1.5708 0.0000 0.0000"},
        {"CAM.SetRotationDisplacement(10, 0, 0)", "CAM.GetAng()", "100 0 0"},
        {"", "CAM.GetRotation()", "100 0 0"},
        {"", "CAM.GetRawRotation()", "90 0 0"},
        {"CAM.SetRotationDisplacement() CAM.SetAngRad(math.pi, 0, 0)",
         "string.format('%.2f', CAM.GetAng())", "180.00"},
        {"CAM.SetPositionDisplacement() CAM.SetPos(0, 0, 0) CAM.SetAng(0, 0, 0)",
         "CAM.GetForwardVector()", "0 0 -1"},
        {"", "CAM.GetRightVector()", "1 0 0"},
        {"", "CAM.GetUpVector()", "0 1 0"},
        {"CAM.LookAt(0, 0, 10)", "V(CAM.GetForwardVector())", "0.0 0.0 1.0"},
        {"", "CAM.GetAng()", "0 0 0"},
        {"CAM.LookAt(0, 10, 0, 0, 0, 1)", "V(CAM.GetForwardVector())",
         "0.0 1.0 0.0"},
        {"CAM.InverseTransform()", "CAM.GetForwardVector()", "0 0 -1"},
        {"", "string.format('%.3f %.3f %.3f %.3f', CAM.GetAnglesFromMatrix(0, 0, 0, 0, 0, -1))",
         "1.000 0.000 0.000 0.000"},
    };
    for (Case const& c : cases)
    {
        Run(c.script);
        EXPECT_EQ(Eval(c.expression), c.expected) << c.script << " / " << c.expression;
    }
}

TEST_F(InputLibrariesTest, CameraQuaternionsAndTheExtraRotation)
{
    View* view = WithView();
    Camera& cam = view->camera;
    Run("CAM.SetPos(1, 2, 3) CAM.SetAng(30, 20, 10)");
    // A copy, to compare with after the script has changed the camera.
    const Matrix built = cam.ViewMatrix;
    Run("CAM.SetAdditionalRotation()");
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(cam.ViewMatrix.m[r][c], built.m[r][c], 1e-5) << r << c;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(cam.ExtraRotation.m[r][c], r == c ? 1.0f : 0.0f);

    // A quarter turn about y: applied now transposed, kept as it is.
    const float h = std::sqrt(0.5f);
    // h is the cosine and the sine of 45 degrees, half of the quarter turn. The last argument,
    // false, stores the rotation without touching the view matrix.
    GScript.DoString("CAM.SetAdditionalRotation(%f, 0, %f, 0, false)", h, h);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(cam.ViewMatrix.m[r][c], built.m[r][c], 1e-5) << "not applied";
    const Matrix turn = Quaternion(h, 0, h, 0).ToMatrix();
    // This element is 1 or -1 for a quarter turn about y and changes sign when transposed, so it
    // alone tells which form was stored.
    EXPECT_NEAR(cam.ExtraRotation.m[0][2], turn.m[0][2], 1e-5);

    EXPECT_EQ(Eval("select('#', CAM.GetQuaternion())"), "4");
    Run("CAM.SetQuaternion(1, 0, 0, 0)");
    EXPECT_EQ(Eval("CAM.GetRawRotation()"), "0 0 0");
    // The view matrix moves the world against the camera: x becomes -1, and z becomes -3, which
    // the mirror turns into 3.
    Run("CAM.SetTransform(1, 2, 3)");
    EXPECT_FLOAT_EQ(cam.ViewMatrix.m[3][0], -1.0f);
    EXPECT_FLOAT_EQ(cam.ViewMatrix.m[3][2], 3.0f) << "translation, then the z mirror";
    Run("CAM.EnableInterpolation() CAM.SetPositionOffset(1, 2, 3) CAM.UpdateViewport()");
    EXPECT_TRUE(cam.Interpolation);
    EXPECT_FLOAT_EQ(view->CameraOffset.y, 2.0f);
}

TEST_F(InputLibrariesTest, PinningTheCameraToAModel)
{
    WithView();
    GEngine->world = new World;
    World& world = *GEngine->world;
    Entity* model = world.CreateEntity(EntityKindModel, "sample_chain", "pinned", 1.0f, false, 0);
    ASSERT_NE(nullptr, model);
    world.AddEntity(model);
    // Scripts know an entity by a number, which is written into the script text here.
    const std::string handle = std::to_string(ScriptEntityHandle(model));
    // Without a joint argument the model is remembered but the camera does not count as pinned.
    Run(("CAM.PinCamera2Model(" + handle + ")").c_str());
    EXPECT_EQ(world.pinnedModel, model);
    EXPECT_EQ(Eval("tostring(CAM.IsCameraPinned())"), "false") << "joint -1 pins nothing";
    Run(("CAM.PinCamera2Model(" + handle + ", 3, 0, 1, 0)").c_str());
    EXPECT_EQ(Eval("tostring(CAM.IsCameraPinned())"), "true");
    // Joint 3 is given here too, yet the unknown handle clears both the model and the joint.
    Run("CAM.PinCamera2Model(999, 3)");
    EXPECT_EQ(world.pinnedModel, nullptr) << "a bad handle unpins";
    EXPECT_EQ(world.pinnedJoint, -1);
}
} // namespace
