// The timing of the screen effects (envelopes, the depth-of-field stack,
// the view's per-frame update and the fade), the effects' own numbers, and
// the focus tracker that keeps depth of field on a model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Entities/Models/Model.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Deferred/PostProcess.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/FocusTracker.h"
#include "Render/Scene/PostProcessStack.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
TEST(PostProcessEnvelope, FadesInHoldsAndFadesOut)
{
    PostProcessEnvelope e;
    e.Start(1, 2, 1, 0, 0, 0, 100.0);
    EXPECT_EQ(0.0f, e.weight);
    struct Step
    {
        float dt;
        bool running;
        float weight;
    };
    // At 0.5 s, 2 s, 3.5 s and past 4 s.
    const Step steps[] = {{0.5f, true, 0.5f}, {1.5f, true, 1.0f}, {1.5f, true, 0.5f}, {0.6f, false, 0.0f}};
    for (Step const& s : steps)
    {
        EXPECT_EQ(s.running, e.Update(s.dt));
        EXPECT_NEAR(s.weight, e.weight, 1e-4f);
    }
}

TEST(PostProcessEnvelope, EdgeCasesOfItsPhases)
{
    PostProcessEnvelope e;
    // Zero total time: full weight for ever.
    e.Start(0, 0, 0, 0, 0, 0, 5.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(e.Update(1000.0f));
    EXPECT_EQ(1.0f, e.weight);
    // A fade-in without a hold stays at full weight after it.
    e.Start(1, 0, 0, 0, 0, 0, 5.0);
    EXPECT_TRUE(e.Update(0.25f));
    EXPECT_NEAR(0.25f, e.weight, 1e-4f);
    EXPECT_TRUE(e.Update(10.0f));
    EXPECT_EQ(1.0f, e.weight);
    // Start fractions: half-way into the fade-in, or into the fade-out.
    e.Start(2, 0, 0, 0.5f, 0, 0, 5.0);
    EXPECT_TRUE(e.Update(0.0f));
    EXPECT_NEAR(0.5f, e.weight, 1e-4f);
    e.Start(1, 1, 2, 0, 0, 0.25f, 5.0);
    EXPECT_TRUE(e.Update(0.0f));
    EXPECT_NEAR(0.75f, e.weight, 1e-4f);
    // Negative durations read as 0.
    e.Start(-3, -1, -2, 0, 0, 0, 5.0);
    EXPECT_EQ(0.0f, e.total);
    EXPECT_EQ(1.0f, e.weight);
}

std::vector<int> Order(PostProcessStack const& s)
{
    std::vector<int> out;
    for (int i = 0; i < s.Count(); ++i)
        out.push_back(s.GetAt(i)->index);
    return out;
}

TEST(PostProcessStack, RefusesBadEntries)
{
    PostProcessStack s;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int index;
        float p1, p6, fadeIn;
    };
    const Case bad[] = {{-1, 1, 1, 0}, {101, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, -0.5f, 0}, {0, 1, 1, -1}, {0, nan, 1, 0},
                        {0, 1, 1, std::numeric_limits<float>::infinity()}};
    for (Case const& c : bad)
        EXPECT_EQ(-1, s.Add(c.index, c.p1, 0, 0, 0, c.p6, 0, c.fadeIn, 0, 0)) << c.index << " " << c.p1;
    EXPECT_EQ(0, s.Count());
    EXPECT_EQ(0, s.Add(100, 1, 2, 3, 4, 6, 5, 0, 0, 0));
    EXPECT_EQ(-1, s.PositionOf(101));
    // p6 comes before p5 in the arguments.
    EXPECT_EQ(5.0f, s.Find(100)->p[4]);
    EXPECT_EQ(6.0f, s.Find(100)->p[5]);
    // The same index updates its entry.
    EXPECT_EQ(0, s.Add(100, 9, 2, 3, 4, 6, 5, 0, 0, 0));
    EXPECT_EQ(1, s.Count());
    EXPECT_EQ(9.0f, s.GetAt(0)->p[0]);
    EXPECT_EQ(nullptr, s.GetAt(1));
}

TEST(PostProcessStack, KeepsItsRenderOrder)
{
    PostProcessStack s;
    for (int i : {3, 5, 7})
        s.Add(i, 1, 1, 1, 1, 1, 1, 0, 0, 0);
    s.MoveToTop(3);
    EXPECT_EQ((std::vector<int>{5, 7, 3}), Order(s));
    s.MoveToBottom(7);
    EXPECT_EQ((std::vector<int>{7, 5, 3}), Order(s));
    s.Swap(7, 3);
    EXPECT_EQ((std::vector<int>{3, 5, 7}), Order(s));
    // Absent or out-of-range indexes change nothing.
    s.Swap(3, 99);
    s.MoveToTop(200);
    s.Remove(-4);
    EXPECT_EQ((std::vector<int>{3, 5, 7}), Order(s));
    s.Remove(5);
    EXPECT_EQ((std::vector<int>{3, 7}), Order(s));
    EXPECT_EQ(1, s.PositionOf(7));
    EXPECT_EQ(-1, s.PositionOf(5));
    // Growing past the first capacity.
    for (int i = 20; i < 32; ++i)
        s.Add(i, 1, 1, 1, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(14, s.Count());
    EXPECT_EQ(13, s.PositionOf(31));
    s.Clear();
    EXPECT_EQ(0, s.Count());
    EXPECT_EQ(-1, s.PositionOf(3));
}

TEST(PostProcessStack, UpdateRemovesEndedEntries)
{
    PostProcessStack s;
    s.Add(1, 1, 1, 1, 1, 1, 1, 0, 1, 0); // ends after 1 s
    s.Add(2, 1, 1, 1, 1, 1, 1, 0, 1, 0);
    s.Add(3, 1, 1, 1, 1, 1, 1, 0, 0, 0); // never ends
    s.Update(2.0f);
    // The second entry moved into the first one's place and waits a frame.
    EXPECT_EQ((std::vector<int>{2, 3}), Order(s));
    s.Update(0.5f);
    EXPECT_EQ((std::vector<int>{2, 3}), Order(s));
    s.Update(1.0f);
    EXPECT_EQ((std::vector<int>{3}), Order(s));
}

TEST(PostProcessNumbers, BlurAndStrengthRules)
{
    EXPECT_FLOAT_EQ(2.5f, FPostProcess::BoxBlurAmplitude(10, 0));
    EXPECT_FLOAT_EQ(5.0f, FPostProcess::BoxBlurAmplitude(20, 0));
    EXPECT_FLOAT_EQ(2.5f, FPostProcess::BoxBlurAmplitude(1, 0)); // 1.5 + 1
    EXPECT_FLOAT_EQ(3.0f, FPostProcess::BoxBlurAmplitude(10, 3));
    EXPECT_FLOAT_EQ(0.2f, FPostProcess::RadialStrength(1, 2));
    EXPECT_FLOAT_EQ(1.0f, FPostProcess::RadialStrength(1, 3));
    EXPECT_FLOAT_EQ(2.0f, FPostProcess::MotionBlurRateFactor(90));
    EXPECT_FLOAT_EQ(0.25f, FPostProcess::MotionBlurRateFactor(5));
    EXPECT_NEAR(1.0f, FPostProcess::MotionBlurRateFactor(45), 1e-5f);
    // Equal values leave the weights as they are.
    FPostProcess pp;
    pp.SetGauss(2, 3);
    pp.weights[0] = 42;
    pp.SetGauss(2, 3);
    EXPECT_EQ(42, pp.weights[0]);
}

// A graphics device (without a render device) with an active view.
class ScreenEffectUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GEngine = new VyxSystem;
        graphics = new GraphicsDevice;
        GEngine->graphics = graphics;
        view = new View;
        graphics->activeView = view;
    }
    void TearDown() override
    {
        graphics->activeView = nullptr;
        delete view;
        delete graphics;
        delete GEngine;
        GEngine = nullptr;
    }
    GraphicsDevice* graphics = nullptr;
    View* view = nullptr;
};

TEST_F(ScreenEffectUpdate, EndedEffectsSwitchOff)
{
    ScreenEffects& e = view->effects;
    graphics->RenderSwitches = GraphicsDevice::SwitchSepia | GraphicsDevice::SwitchVignette |
                               GraphicsDevice::SwitchMotionBlur | GraphicsDevice::SwitchFilmGrain;
    e.sepiaEnvelope.Start(1, 2, 1);
    e.vignetteEnvelope.Start(0, 0, 0);
    const double now = GEngine->driver.GetTickCount();
    e.motionBlurEnd = now + 1000.0;
    view->UpdatePP(0.5f);
    EXPECT_NEAR(0.5f, e.sepiaEnvelope.weight, 1e-3f);
    view->UpdatePP(3.6f);
    EXPECT_EQ(0u, graphics->RenderSwitches & GraphicsDevice::SwitchSepia);
    EXPECT_NE(0u, graphics->RenderSwitches & GraphicsDevice::SwitchVignette);
    EXPECT_NE(0u, graphics->RenderSwitches & GraphicsDevice::SwitchMotionBlur);
    // A motion-blur end time that has passed.
    e.motionBlurEnd = now - 1.0;
    view->UpdatePP(0.0f);
    EXPECT_EQ(0u, graphics->RenderSwitches & GraphicsDevice::SwitchMotionBlur);
    EXPECT_EQ(0.0, e.motionBlurEnd);
    // Envelopes of switched-off effects do not advance.
    e.glowEnvelope.Start(1, 0, 0);
    view->UpdatePP(0.5f);
    EXPECT_EQ(0.0f, e.glowEnvelope.weight);
    EXPECT_NE(0u, graphics->RenderSwitches & GraphicsDevice::SwitchFilmGrain);
}

TEST_F(ScreenEffectUpdate, AFadeEndsOnItsTargetColour)
{
    ScreenEffects& e = view->effects;
    EXPECT_EQ(0xFFFFFFFFu, e.FadeColor());
    e.StartFade(0xFFFF0000u, 3.0f);
    view->UpdatePP(1.5f);
    view->UpdatePP(0.0f);
    EXPECT_EQ(0xFFFF7F7Fu, e.FadeColor());
    view->UpdatePP(2.0f);
    view->UpdatePP(0.0f);
    EXPECT_EQ(0xFFFF0000u, e.fadeStart);
    EXPECT_EQ(-1.0f, e.fadeElapsed);
    // The frame stays tinted after the fade.
    EXPECT_EQ(0xFFFF0000u, e.FadeColor());
}

TEST_F(ScreenEffectUpdate, TheFinalPassGetsTheWorldsValues)
{
    DeferredRender deferred;
    graphics->deferred = &deferred;
    World world;
    view->SetWorld(&world);
    world.settings.bloom[0] = 0.4f;
    world.settings.bloom[1] = 1.5f;
    world.settings.bloomInt = 0xFF102030u;
    world.settings.bloomLast = 0.6f;
    for (int i = 0; i < 4; ++i)
        world.settings.hdr[i] = float(i + 1);
    graphics->MultisampleCount = 4;
    graphics->RenderSwitches = GraphicsDevice::SwitchToon;
    view->ApplyFinalPassSettings();
    EXPECT_EQ(0.4f, FPostProcess::BloomValue1);
    EXPECT_EQ(1.5f, FPostProcess::BloomValue2);
    EXPECT_EQ(0xFF102030u, deferred.bloomValue3);
    EXPECT_EQ(0.6f, FPostProcess::BloomValue4);
    EXPECT_EQ(4.0f, FPostProcess::HDRValues[3]);
    EXPECT_EQ(4, deferred.antialiasLevel);
    EXPECT_TRUE(deferred.toon);
    graphics->RenderSwitches = 0;
    view->ApplyFinalPassSettings();
    EXPECT_FALSE(deferred.toon);
    view->SetWorld(nullptr);
    graphics->deferred = nullptr;
}

// Building a level takes the last level's depth-of-field entries off the
// active view, whoever put them there; the entries added after the build
// stay.
TEST_F(ScreenEffectUpdate, ALevelBuildClearsTheActiveViewsDepthOfField)
{
    PostProcessStack& dof = view->effects.dof;
    ASSERT_EQ(0, dof.Add(3, 10, 2, 8, 12, 1, 1, 0, 0, 0));
    ASSERT_EQ(1, dof.Add(40, 20, 2, 18, 22, 1, 1, 0, 0, 0));
    ASSERT_EQ(2, dof.Count());
    World world;
    world.Init(1.0f);
    EXPECT_EQ(0, dof.Count());
    EXPECT_EQ(nullptr, dof.Find(3));
    EXPECT_EQ(nullptr, dof.Find(40));
    EXPECT_EQ(0, dof.Add(3, 10, 2, 8, 12, 1, 1, 0, 0, 0));
    EXPECT_EQ(1, dof.Count());
}

TEST(RayBoxIntersect, EntryPointsAndMisses)
{
    const BoundingBox box(Vector(-1, -1, -1), Vector(1, 1, 1));
    struct Case
    {
        Vector origin, direction;
        bool hit;
        Vector point;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, true, {0, 0, 0}},    // inside: its own hit
        {{-5, 0, 0}, {1, 0, 0}, true, {-1, 0, 0}},  // from the left
        {{0, 5, 0.5f}, {0, -1, 0}, true, {0, 1, 0.5f}},
        {{-5, 0, 0}, {-1, 0, 0}, false, {}},        // pointing away
        {{-5, 3, 0}, {1, 0, 0}, false, {}},         // passing beside
    };
    for (Case const& c : cases)
    {
        Vector out(7, 7, 7);
        EXPECT_EQ(c.hit, RayBoxIntersect(c.origin, c.direction, box, out));
        const Vector want = c.hit ? c.point : Vector(7, 7, 7); // a miss leaves the output alone
        EXPECT_NEAR(want.x, out.x, 1e-5f);
        EXPECT_NEAR(want.y, out.y, 1e-5f);
        EXPECT_NEAR(want.z, out.z, 1e-5f);
    }
}

class FocusTrackerTest : public ScreenEffectUpdate
{
protected:
    void SetUp() override
    {
        ScreenEffectUpdate::SetUp();
        view->scene = new SceneRender(&view->MainViewport);
        view->scene->frameStamp = 5;
        model = new Model;
        // A box of half-diagonal 1 around (0, 0, 10).
        const float h = 1.0f / std::sqrt(3.0f);
        model->WorldBox = BoundingBox(Vector(-h, -h, 10 - h), Vector(h, h, 10 + h));
        view->camera.SetFOV(90.0f);
    }
    void TearDown() override
    {
        delete model;
        delete view->scene;
        view->scene = nullptr;
        ScreenEffectUpdate::TearDown();
    }
    Model* model = nullptr;
    FocusTracker tracker;
};

TEST_F(FocusTrackerTest, StartsStopsAndFocusesOnTheModel)
{
    EXPECT_EQ(0, tracker.Start(nullptr, -1, 0, 1, 1, true, false, true, 0, 0, 0));
    ASSERT_EQ(1, tracker.Start(model, -1, 0, 1, 1, true, false, true, 2, 0, 0));
    EXPECT_NEAR(1.0f, tracker.focusDistance, 1e-4f);
    PostProcessEntry* e = view->effects.dof.Find(FocusTracker::StackIndex);
    ASSERT_NE(nullptr, e);
    // Fading in over 2 s: not fully loaded yet.
    EXPECT_LT(e->envelope.weight, 1.0f);
    // Not drawn this frame: focus far away.
    tracker.Tick(0.016f);
    EXPECT_EQ(1000.0f, e->p[0]);
    EXPECT_EQ(999.0f, e->p[2]);
    EXPECT_EQ(1001.0f, e->p[3]);
    // Drawn: the focus is the view-space distance of the box centre, the
    // blur width twice the distance from it to the box's surface along the
    // view ray.
    model->visibleFrame = view->scene->frameStamp;
    tracker.Tick(0.016f);
    const float h = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(10.0f, e->p[0], 1e-3f);
    EXPECT_NEAR(2.0f * h, e->p[1], 1e-3f);
    EXPECT_NEAR(10.0f - 0.51f * 2.0f * h, e->p[2], 1e-3f);
    EXPECT_NEAR(10.0f + 0.51f * 2.0f * h, e->p[3], 1e-3f);
    // Taking the entry away stops the tracker on its next tick.
    view->effects.dof.Remove(FocusTracker::StackIndex);
    tracker.Tick(0.016f);
    EXPECT_EQ(nullptr, tracker.model);
}

TEST_F(FocusTrackerTest, TheCameraFollowsTheModelAndTravelsToItsGoal)
{
    model->Position = Vector(0, 0, 10); // the box centre
    ASSERT_EQ(1, tracker.Start(model, -1, 0, 1, 1, true, true, false, 0, 0, 0));
    EXPECT_EQ(nullptr, view->effects.dof.Find(FocusTracker::StackIndex)) << "no focus entry without tracking";
    view->camera.SetPosition(Vector(0, 0, 9));
    // Attached: the model's movement moves the camera with it.
    model->WorldBox.min.x += 0.25f;
    model->WorldBox.max.x += 0.25f;
    tracker.Tick(0.1f);
    EXPECT_NEAR(0.25f, view->camera.GetRawPosition().x, 1e-4f);
    EXPECT_EQ(1, tracker.attached);
    // Further away than the focus distance + 0.2: it travels towards the
    // point in front of the model, accelerating in the first half.
    view->camera.SetPosition(Vector(0.25f, 0, 0));
    tracker.Tick(0.1f);
    ASSERT_EQ(0, tracker.attached);
    tracker.Tick(0.1f);
    EXPECT_NEAR(3.5f, tracker.speed, 1e-4f);
    for (int i = 0; i < 200 && tracker.attached == 0; ++i)
        tracker.Tick(0.1f);
    EXPECT_EQ(1, tracker.attached);
    const Vector goal = tracker.goal;
    EXPECT_NEAR(goal.x, view->camera.GetRawPosition().x, 1e-3f);
    EXPECT_NEAR(goal.z, view->camera.GetRawPosition().z, 1e-3f);
    EXPECT_NEAR(1.0f, (goal - Vector(0.25f, 0, 10)).Length(), 1e-3f);
}
} // namespace
