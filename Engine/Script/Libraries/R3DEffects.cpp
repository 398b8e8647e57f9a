// R3D screen effects: the switches and parameters of motion blur, radial
// and box blur, colorize, film grain, saturation, glow, the fade, sepia,
// vignette, the depth-of-field stack, the weapon and simple depth of field
// and the focus tracker. Each function stores values in the active view
// (or the graphics device's switches) and returns; the view's screen-effect
// update and passes read them. Without a graphics device nothing happens.
//
// A call with a number that is not finite changes nothing.
#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

#include <cmath>

#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
// Null before the engine exists and while it has no graphics device, so each caller tests the
// result.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

// Null without a device, and also when the device has no active view. The two cases differ for
// callers: a switch can still change without a view, but values have nowhere to go.
View* ActiveView()
{
    GraphicsDevice* g = Graphics();
    return g ? g->GetActiveView() : nullptr;
}

// The depth-of-field and tracer functions treat every other game state like a call to turn the
// effect off.
bool LocalGame() { return GEngine && GEngine->GetGameState() == EngineStateLocalGame; }

// The time base of the envelopes and the motion blur end. Script durations are added to it
// unscaled, so they use its unit.
double Now() { return GEngine ? GEngine->driver.GetTickCount() : 0.0; }

// Touches the given bits alone; the switches of the other effects share the same word and must
// survive.
void SetSwitch(GraphicsDevice* g, uint32_t bit, bool on)
{
    if (on)
        g->RenderSwitches |= bit;
    else
        g->RenderSwitches &= ~bit;
}

// True when some numeric argument is not finite: the call is refused.
bool Refused(lua_State* L)
{
    // Runs through the whole stack before a body reads anything, so a refused call can't leave the
    // first few values stored and the rest old.
    const int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i)
        if (lua_type(L, i) == LUA_TNUMBER && !std::isfinite(lua_tonumber(L, i)))
            return true;
    return false;
}

// Durations read as 0 when negative.
float Duration(Script& s, int position) { return std::fmax(0.0f, s.GetFloat(position, 0.0f)); }

// Starts an envelope from three durations at `at` and, when `fractions`
// is given, three start fractions there.
void StartEnvelope(PostProcessEnvelope& env, Script& s, int at, int fractions = 0)
{
    const float a = Duration(s, at), b = Duration(s, at + 1), c = Duration(s, at + 2);
    // Lua positions start at 1, which leaves 0 free to mean that no fractions were given; the
    // envelope then starts with three zeros.
    float d = 0, e = 0, f = 0;
    if (fractions > 0)
        d = s.GetFloat(fractions, 0.0f), e = s.GetFloat(fractions + 1, 0.0f), f = s.GetFloat(fractions + 2, 0.0f);
    env.Start(a, b, c, d, e, f, Now());
}

// The texture the view keeps for box blur or colorize: loaded again when
// the name differs; the default texture when it cannot be.
void KeepTexture(Texture*& kept, char const* name)
{
    GraphicsDevice* g = Graphics();
    MaterialSystem* ms = g ? g->materials : nullptr;
    if (!ms || !name)
        return;
    // The comparison is made without the extension: with "special/white" kept, both
    // "special/white" and "special/white.dds" end here, so a script may repeat the call without
    // another load.
    if (kept && kept->Name == String::StripExtension(String(name)))
        return;
    Texture* t = ms->CreateTexture(name, 2, 0, false);
    // A failed load replaces the earlier texture too, so the effect doesn't go on showing the
    // image of the previous name.
    kept = t ? t : ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex);
}

// The shared front of every effect function: nothing happens without a
// graphics device, or when a number argument is not finite; the body gets
// the script's arguments and the device.
template <int (*Body)(Script&, GraphicsDevice*)>
int Guarded(lua_State* L)
{
    // The body is a template argument, not a parameter, so each instantiation has the plain
    // signature the registration table needs. The body's return value is the number of results it
    // pushed.
    GraphicsDevice* g = Graphics();
    if (!g || Refused(L))
        return 0;
    Script s(L, 0);
    return Body(s, g);
}

// An effect switched by argument 1, whose values the body stores in the
// active view. With `ViewNeeded`, no active view turns the switch off (the
// effect draws from the view's values); otherwise the switch follows
// argument 1 and only the values wait for a view.
template <uint32_t Bit, void (*Values)(Script&, GraphicsDevice*, View&), bool ViewNeeded = false>
int Effect(Script& s, GraphicsDevice* g)
{
    // The values are stored even when argument 1 is false. A call that turns an effect off
    // therefore also overwrites its parameters, with the call's arguments or the defaults, and
    // restarts its envelope if it has one.
    View* v = ActiveView();
    SetSwitch(g, Bit, (v || !ViewNeeded) && s.GetBool(1, false));
    if (v)
        Values(s, g, *v);
    return 0;
}

template <uint32_t Bit, void (*Values)(Script&, GraphicsDevice*, View&), bool ViewNeeded = false>
int SwitchedEffect(lua_State* L)
{
    // Nesting Effect inside Guarded puts the device and number tests ahead of the switch, so a
    // refused call leaves the switch alone as well.
    return Guarded<Effect<Bit, Values, ViewNeeded>>(L);
}

void EnableMotionBlurValues(Script& s, GraphicsDevice*, View& v)
{
    v.MotionBlurStrength = s.GetFloat(2, 0.125f);
    const float duration = Duration(s, 3);
    // Holds the time of the end, not the length: a duration of 500 at time 1000 stores 1500. A
    // zero or negative duration stores 0.0 instead of the current time.
    v.effects.motionBlurEnd = duration != 0.0f ? Now() + duration : 0.0;
}

void EnableRadialBlurValues(Script& s, GraphicsDevice*, View& v)
{
    ScreenEffects& e = v.effects;
    e.radialStrength = s.GetFloat(2, 1.0f);
    e.radialCentre = Vector(s.GetFloat(3, 0.0f), s.GetFloat(4, 0.0f), s.GetFloat(5, 0.0f));
    StartEnvelope(e.radialEnvelope, s, 6);
}

void EnableBoxBlurValues(Script& s, GraphicsDevice*, View& v)
{
    ScreenEffects& e = v.effects;
    e.boxSize[0] = s.GetFloat(2, 4.0f);
    e.boxSize[1] = s.GetFloat(3, 0.0f);
    StartEnvelope(e.boxEnvelope, s, 4);
    KeepTexture(e.boxTexture, s.GetString(7, "special/white"));
}

// Without a device the script gets no results. With a device but no view it gets three: the real
// state of the switch and two zeros.
int GetBoxBlurParams(lua_State* L)
{
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    Script s(L, 0);
    View* v = ActiveView();
    s.PushBool((g->RenderSwitches & GraphicsDevice::SwitchBoxBlur) != 0);
    s.PushFloat(v ? v->effects.boxSize[0] : 0.0f);
    s.PushFloat(v ? v->effects.boxSize[1] : 0.0f);
    return 3;
}

uint32_t PackColor(float r, float g, float b, float a)
{
    auto byte = [](float v) { return uint32_t(std::fmin(255.0f, std::fmax(0.0f, v * 255.0f))); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

void EnableColorizeValues(Script& s, GraphicsDevice*, View& v)
{
    ScreenEffects& e = v.effects;
    e.colorizeColor = PackColor(s.GetFloat(2, 0.0f), s.GetFloat(3, 0.0f), s.GetFloat(4, 0.0f), 1.0f);
    e.colorizeAmount = s.GetFloat(5, 1.0f);
    // The durations are arguments 6 to 8, but the start fractions are 11 to 13, behind the texture
    // name and its weight; hence the separate position.
    StartEnvelope(e.colorizeEnvelope, s, 6, 11);
    KeepTexture(e.colorizeTexture, s.GetString(9, "special/white"));
    e.colorizeTextureWeight = s.GetFloat(10, 1.0f);
}

void EnableFilmGrainValues(Script& s, GraphicsDevice*, View& v)
{
    v.effects.filmGrain[0] = s.GetFloat(2, 8.0f);
    v.effects.filmGrain[1] = s.GetFloat(3, 12.0f);
    v.effects.filmGrain[2] = s.GetFloat(4, 0.03f);
}

void EnableSatChangeValues(Script& s, GraphicsDevice*, View& v)
{
    // An amount below -1 keeps the stored saturation while the envelope still restarts, so passing
    // -2 replays the transition with the old amount.
    const float amount = s.GetFloat(2, 0.5f);
    if (amount >= -1.0f)
        v.effects.saturation = amount;
    StartEnvelope(v.effects.saturationEnvelope, s, 3, 6);
}

// The member pointer selects which envelope to report. The weight counts only while the effect's
// switch is on, so a value left over from a disabled effect reads as 0. One number is pushed in
// every case, even without a device.
int TimerValue(lua_State* L, uint32_t bit, PostProcessEnvelope ScreenEffects::*env)
{
    GraphicsDevice* g = Graphics();
    Script s(L, 0);
    View* v = ActiveView();
    s.PushFloat(g && v && (g->RenderSwitches & bit) ? (v->effects.*env).weight : 0.0f);
    return 1;
}

int GetSatTimerValue(lua_State* L)
{
    return TimerValue(L, GraphicsDevice::SwitchSaturation, &ScreenEffects::saturationEnvelope);
}

int GetSepiaTimerValue(lua_State* L)
{
    return TimerValue(L, GraphicsDevice::SwitchSepia, &ScreenEffects::sepiaEnvelope);
}

void EnableGlowValues(Script& s, GraphicsDevice*, View& v)
{
    ScreenEffects& e = v.effects;
    e.glow[0] = s.GetFloat(2, 0.25f);
    e.glow[1] = s.GetFloat(3, 1.0f);
    // Scripts give the colour in 0..255 and the view keeps it divided by 255, unclamped: 51
    // becomes 0.2. The fourth component is fixed and can't be set by the script.
    e.glowColor[0] = s.GetFloat(4, 255.0f) / 255.0f;
    e.glowColor[1] = s.GetFloat(5, 255.0f) / 255.0f;
    e.glowColor[2] = s.GetFloat(6, 255.0f) / 255.0f;
    e.glowColor[3] = 0.003921569f;
    StartEnvelope(e.glowEnvelope, s, 7, 10);
}

// The fade has no switch, so there is no on/off argument and the colour starts at argument 1.
// Alpha is forced to 255. Without an active view the call does nothing.
int EnableFadeBody(Script& s, GraphicsDevice*)
{
    if (View* v = ActiveView())
    {
        auto byte = [](float f) { return uint32_t(uint8_t(std::fmin(255.0f, std::fmax(0.0f, f * 255.0f)))); };
        const uint32_t c =
            0xFF000000u | byte(s.GetFloat(1, 0.0f)) << 16 | byte(s.GetFloat(2, 0.0f)) << 8 | byte(s.GetFloat(3, 0.0f));
        v->effects.StartFade(c, Duration(s, 4));
    }
    return 0;
}

void EnableSepiaValues(Script& s, GraphicsDevice* g, View& v)
{
    ScreenEffects& e = v.effects;
    // Unlike KeepTexture, a failed load leaves the earlier lookup texture in place.
    char const* name = s.GetString(2, "special/sepia_lookup.dds");
    if (g->materials && name)
        if (Texture* t = g->materials->CreateTexture(name, 10, 0, false))
            e.sepiaTexture = t;
    // A negative amount keeps the stored one; the envelope restarts either way.
    const float amount = s.GetFloat(3, 1.0f);
    if (amount >= 0.0f)
        e.sepiaAmount = amount;
    StartEnvelope(e.sepiaEnvelope, s, 4, 7);
}

void EnableVignetteValues(Script& s, GraphicsDevice*, View& v)
{
    // As with sepia, a negative amount keeps the stored one and only restarts the envelope.
    const float amount = s.GetFloat(2, 1.0f);
    if (amount >= 0.0f)
        v.effects.vignetteAmount = amount;
    StartEnvelope(v.effects.vignetteEnvelope, s, 3, 6);
}

int DisableAllPP(lua_State*)
{
    GraphicsDevice* g = Graphics();
    if (!g)
        return 0;
    // Motion blur, film grain and warp effects are not in this mask and stay as they were.
    g->RenderSwitches &= ~uint32_t(GraphicsDevice::SwitchColorize | GraphicsDevice::SwitchBoxBlur |
                                   GraphicsDevice::SwitchRadialBlur | GraphicsDevice::SwitchVignette |
                                   GraphicsDevice::SwitchSepia | GraphicsDevice::SwitchGlow |
                                   GraphicsDevice::SwitchSaturation | GraphicsDevice::SwitchSimpleDOF |
                                   GraphicsDevice::SwitchWeaponDOF);
    if (View* v = ActiveView())
    {
        // The depth-of-field stack and the fade have no bit in the mask, so their state in the
        // view is reset directly.
        ScreenEffects& e = v->effects;
        e.dof.Clear();
        e.fadeDuration = 0.0f;
        e.fadeElapsed = 0.0f;
        e.fadeStart = e.fadeCurrent = 0xFFFFFFFFu;
    }
    return 0;
}

// The depth-of-field entry at `index` fills the parameters given as
// negative numbers (p in the order p1..p6).
void KeepNegatives(View* v, int index, float p[6], bool const replaceable[6])
{
    // Without an entry at this index there is nothing to fall back on, and negative numbers pass
    // through unchanged. With one, a p[0] of -1 becomes the entry's p[0], say 30.
    PostProcessEntry const* entry = v->effects.dof.Find(index);
    if (!entry)
        return;
    for (int i = 0; i < 6; ++i)
        if (replaceable[i] && p[i] < 0.0f)
            p[i] = entry->p[i];
}

template <bool nearClamp>
int EnableDOFBody(Script& s, GraphicsDevice*)
{
    View* v = ActiveView();
    if (!v)
        return 0;
    // The index follows the three envelope times: arguments 8 to 10 and then 11 with the near
    // clamp, 7 to 9 and then 10 without it.
    const int indexAt = nearClamp ? 11 : 10;
    const int index = s.GetInt(indexAt, 0);
    // Removal is the path for every state but a local game, whatever argument 1 says; a missing
    // index means entry 0.
    if (!(LocalGame() && s.GetBool(1, false)))
    {
        v->effects.dof.Remove(index);
        return 0;
    }
    float p[6];
    p[0] = s.GetFloat(2, 20.0f);
    p[2] = s.GetFloat(3, 5.0f);
    p[3] = s.GetFloat(4, 512.0f);
    int envAt;
    if (nearClamp)
    {
        p[5] = s.GetFloat(5, 1.0f);
        p[4] = s.GetFloat(6, 1.0f);
        p[1] = s.GetFloat(7, 2.0f);
        envAt = 8;
    }
    else
    {
        // This form has one argument for both p[4] and p[5], which moves the later arguments down
        // by one.
        p[4] = p[5] = s.GetFloat(5, 1.0f);
        p[1] = s.GetFloat(6, 2.0f);
        envAt = 7;
    }
    // Without the near clamp p[5] is left out here, because it is only a copy of p[4].
    const bool replaceable[6] = {true, true, true, true, true, nearClamp};
    KeepNegatives(v, index, p, replaceable);
    // Copied again after the negatives are filled in. If argument 5 is -1 and the entry holds p[4]
    // = 0.8 and p[5] = 0.3, both end as 0.8.
    if (!nearClamp)
        p[5] = p[4];
    float d = 0, e = 0, f = 0;
    if (nearClamp)
        d = s.GetFloat(12, 0.0f), e = s.GetFloat(13, 0.0f), f = s.GetFloat(14, 0.0f);
    // Add takes p[5] ahead of p[4], so the six values are not passed in array order.
    v->effects.dof.Add(index, p[0], p[1], p[2], p[3], p[5], p[4], s.GetFloat(envAt, 0.0f), s.GetFloat(envAt + 1, 0.0f),
                       s.GetFloat(envAt + 2, 0.0f), d, e, f);
    return 0;
}


int EnableDOF_UseNearClamp_WeaponBody(Script& s, GraphicsDevice* g)
{
    // The weapon has a single set of values outside the stack, so no index is read. The switch is
    // set before the view is tested and follows the script even without a view; turning it off
    // leaves the stored values alone.
    const bool on = LocalGame() && s.GetBool(1, false);
    SetSwitch(g, GraphicsDevice::SwitchWeaponDOF, on);
    View* v = ActiveView();
    if (!on || !v)
        return 0;
    // q1..q6 from the arguments 2, 7, 3, 4, 6 and 5.
    static constexpr int from[6] = {2, 7, 3, 4, 6, 5};
    static constexpr float defaults[6] = {20.0f, 2.0f, 5.0f, 512.0f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
    {
        // A negative number keeps the value already in that slot. For i = 1 the source is argument
        // 7, with 2 as its default.
        const float q = s.GetFloat(from[i], defaults[i]);
        if (q >= 0.0f)
            v->effects.weaponDOF[i] = q;
    }
    StartEnvelope(v->effects.weaponDOFEnvelope, s, 8);
    return 0;
}

void EnableSimpleDOFValues(Script& s, GraphicsDevice*, View& v)
{
    static constexpr float defaults[3] = {0.0f, 50.0f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        // The limit is -1 here, not 0: -0.5 is stored, while -2 keeps the earlier value.
        const float x = s.GetFloat(2 + i, defaults[i]);
        if (x >= -1.0f)
            v.effects.simpleDOF[i] = x;
    }
    StartEnvelope(v.effects.simpleDOFEnvelope, s, 5);
}

int SetTopDOF(lua_State* L)
{
    Script s(L, 0);
    // The default of -1 makes a call without an index do nothing, where 0 would move a real entry.
    const int index = s.GetInt(1, -1);
    if (View* v = Graphics() ? ActiveView() : nullptr; v && index >= 0)
        v->effects.dof.MoveToTop(index);
    return 0;
}

int SwapDOFs(lua_State* L)
{
    Script s(L, 0);
    // Both indices have to be given and not negative, or the order stays as it is.
    const int a = s.GetInt(1, -1), b = s.GetInt(2, -1);
    if (View* v = Graphics() ? ActiveView() : nullptr; v && a >= 0 && b >= 0)
        v->effects.dof.Swap(a, b);
    return 0;
}

int IsDOFFullyLoaded(lua_State* L)
{
    if (!Graphics())
        return 0;
    Script s(L, 0);
    const int index = s.GetInt(1, -1);
    View* v = ActiveView();
    PostProcessEntry const* e = v ? v->effects.dof.Find(index) : nullptr;
    // A weight of -1 tells a missing entry from one whose envelope still stands at 0.
    if (!e)
    {
        s.PushBool(false);
        s.PushFloat(-1.0f);
        return 2;
    }
    // Only a weight of exactly 1 counts as loaded; at 0.99 the script gets false and 0.99.
    s.PushBool(e->envelope.weight == 1.0f);
    s.PushFloat(e->envelope.weight);
    return 2;
}

// The world entity of a script handle (1 to count - 1), else null.
Entity* EntityOf(int handle)
{
    World* w = GEngine ? GEngine->world : nullptr;
    // With a count of 10 the handles 1 to 9 pass. The slot itself can still be null, so callers
    // test the result too.
    if (!w || handle < 1 || handle >= w->entities.count)
        return nullptr;
    return w->entities.data[handle];
}

// The kind test has to come before the cast to Model. -1 stands for no joint and is also the
// answer when no name was given.
int JointOf(Entity* e, char const* name)
{
    if (!e || e->Kind != EntityKindModel || !name)
        return -1;
    return static_cast<Model*>(e)->GetJointIndex(name);
}

template <bool nearClamp>
int EnableTracerBody(Script& s, GraphicsDevice*)
{
    // GEngine needs no test here: Guarded has already found a graphics device, which can only come
    // from an existing engine.
    World* w = GEngine->world;
    if (!w)
        return 0;
    Entity* e = EntityOf(s.GetInt(2, 0));
    // Any failed condition stops the tracker, not just a false argument 1; a bad handle or an
    // entity that is no model ends a running trace as well.
    if (!(LocalGame() && s.GetBool(1, false) && e && e->Kind == EntityKindModel))
    {
        w->focusTracker.Stop();
        return 0;
    }
    const int joint = JointOf(e, s.GetString(3, nullptr));
    const float k = s.GetFloat(4, 1.0f);
    const float wa = s.GetFloat(5, 1.0f);
    // Without the near clamp one weight serves for both, and the arguments after it move down by
    // one: the flags are 6 to 8 and the durations 9 to 11, instead of 7 to 9 and 10 to 12.
    const float wb = nearClamp ? s.GetFloat(6, 1.0f) : wa;
    const int at = nearClamp ? 7 : 6;
    w->focusTracker.Start(static_cast<Model*>(e), joint, k, wa, wb, s.GetBool(at, true), s.GetBool(at + 1, true),
                          s.GetBool(at + 2, true), Duration(s, at + 3), Duration(s, at + 4), Duration(s, at + 5));
    return 0;
}


int CalculateDOFPlanesBody(Script& s, GraphicsDevice*)
{
    World* w = GEngine->world;
    Entity* e = EntityOf(s.GetInt(1, 0));
    float focus = 0, nearPlane = 0, farPlane = 0, blur = 0;
    // The order matters: world, entity and kind are proven before the cast and the call. A failure
    // gives the script a single false, success gives true and four numbers. The game state isn't
    // tested, so this works outside a local game too.
    if (!w || !e || e->Kind != EntityKindModel ||
        !w->focusTracker.CalculatePlanes(static_cast<Model*>(e), JointOf(e, s.GetString(2, nullptr)),
                                         s.GetFloat(3, 1.0f), s.GetBool(4, true), focus, nearPlane, farPlane, blur))
    {
        s.PushBool(false);
        return 1;
    }
    s.PushBool(true);
    s.PushFloat(focus);
    s.PushFloat(nearPlane);
    s.PushFloat(farPlane);
    s.PushFloat(blur);
    return 5;
}

// The warp-effects switch; glass meshes choose their look again.
int EnableWarpEffects(lua_State* L)
{
    Script s(L, 0);
    if (GraphicsDevice* g = Graphics())
        SetWarpEffects(g, s.GetBool(1, false));
    return 0;
}

// Only sepia and vignette pass true for ViewNeeded, so only they are switched off when there is no
// active view. The null pair at the end marks the end of the list for Lua.
luaL_Reg const kR3DEffects[] = {
    {"EnableWarpEffects", EnableWarpEffects},
    {"EnableMotionBlur", SwitchedEffect<GraphicsDevice::SwitchMotionBlur, EnableMotionBlurValues>},
    {"EnableRadialBlur", SwitchedEffect<GraphicsDevice::SwitchRadialBlur, EnableRadialBlurValues>},
    {"EnableBoxBlur", SwitchedEffect<GraphicsDevice::SwitchBoxBlur, EnableBoxBlurValues>},
    {"GetBoxBlurParams", GetBoxBlurParams},
    {"EnableColorize", SwitchedEffect<GraphicsDevice::SwitchColorize, EnableColorizeValues>},
    {"EnableFilmGrain", SwitchedEffect<GraphicsDevice::SwitchFilmGrain, EnableFilmGrainValues>},
    {"EnableSatChange", SwitchedEffect<GraphicsDevice::SwitchSaturation, EnableSatChangeValues>},
    {"GetSatTimerValue", GetSatTimerValue},
    {"EnableGlow", SwitchedEffect<GraphicsDevice::SwitchGlow, EnableGlowValues>},
    {"EnableFade", Guarded<EnableFadeBody>},
    {"EnableSepia", SwitchedEffect<GraphicsDevice::SwitchSepia, EnableSepiaValues, true>},
    {"GetSepiaTimerValue", GetSepiaTimerValue},
    {"EnableVignette", SwitchedEffect<GraphicsDevice::SwitchVignette, EnableVignetteValues, true>},
    {"DisableAllPP", DisableAllPP},
    {"EnableDOF", Guarded<EnableDOFBody<false>>},
    {"EnableDOF_UseNearClamp", Guarded<EnableDOFBody<true>>},
    {"EnableDOF_UseNearClamp_Weapon", Guarded<EnableDOF_UseNearClamp_WeaponBody>},
    {"EnableSimpleDOF", SwitchedEffect<GraphicsDevice::SwitchSimpleDOF, EnableSimpleDOFValues>},
    {"SetTopDOF", SetTopDOF},
    {"SwapDOFs", SwapDOFs},
    {"IsDOFFullyLoaded", IsDOFFullyLoaded},
    {"EnableTracer", Guarded<EnableTracerBody<false>>},
    {"EnableTracer_UseNearClamp", Guarded<EnableTracerBody<true>>},
    {"CalculateDOFPlanesSettingsForEntityOrJoint", Guarded<CalculateDOFPlanesBody>},
    {nullptr, nullptr},
};
} // namespace

void SetWarpEffects(GraphicsDevice* g, bool on)
{
    if (!g)
        return;
    // The switch has to change before the loop, since the meshes choose by the setting in force
    // when they are called. The loop runs even if the setting is the same as before, and empty
    // mesh slots are skipped.
    SetSwitch(g, GraphicsDevice::SwitchWarpEffects, on);
    // Loaded glass takes the render group of the new setting.
    if (World* w = GEngine ? GEngine->world : nullptr)
        for (int i = 0; i < w->meshes.count; ++i)
            if (WorldMesh* m = w->meshes.data[i])
                m->SetupGlassShader();
}

luaL_Reg const* GetR3DEffectsLibrary() { return kR3DEffects; }
