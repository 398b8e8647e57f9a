#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Scene/Camera.h"
#include "Render/Scene/ScreenEffects.h"
#include "Render/Scene/Viewport.h"

class Entity;
class FPostProcess;
class SceneRender;
class SphereTree;
class Texture;
class WorldMeshPass;
class Window;
class World;

// One rendered view of the world: its camera and viewport, and the fixed
// order in which a frame is drawn (View::Render). The windowed host
// programs subclass it and hand a factory to the engine through OurView.
class View
{
public:
    // Bits of Flags, the view flags. The whole word also reaches every
    // entity's drawing and the material set-up.
    enum : uint32_t
    {
        FlagOcclusionCulling = 1u << 0,    // occlusion walk through zones and portals
        FlagDrawZones = 1u << 1,           // draw zones, portals and anti-portals
        FlagDrawBoxes = 1u << 3,           // boxes of visible entities and lights
        FlagTextures = 1u << 4,
        FlagLightmaps = 1u << 5,
        FlagWireframe = 1u << 6,
        FlagBatchDebug = 1u << 8,          // batch-size display of the device
        FlagSkeletons = 1u << 9,
        FlagPathOptionA = 1u << 10,
        FlagPathOptionB = 1u << 11,
        FlagModels = 1u << 12,
        FlagShadows = 1u << 13,
        FlagPointLights = 1u << 14,
        FlagSkyDrawn = 1u << 15,
        FlagDebugAndHooks = 1u << 16,      // debug overlays, "Game_Render" and "Game_PostRender"
        FlagTranslucent = 1u << 17,
        FlagFreezeVisibility = 1u << 20,   // keep the last visibility result, print "Frozen Occlude"
        FlagSecondGenerationWaypoints = 1u << 21,
        FlagAntiPortalOcclusionOff = 1u << 22,
        FlagCubeMapFaces = 1u << 23,
        FlagSceneHidden = 1u << 24,        // a clear-only frame: the world is not drawn
    };

    // Bits of DisplayFlags.
    enum : uint32_t
    {
        DisplayNetStats = 1u << 2,
    };

    static constexpr uint32_t ConstructedFlags = 0x36011;
    static constexpr uint32_t InitFlags = 0x37031;
    static constexpr int TEX_MBLUR = 3;
    static constexpr int GroupCount = 9;
    static constexpr int MaxGroupEntities = 5120;
    // Flags of RenderWorld and BuildEntityGroups.
    static constexpr uint32_t WorldNoWarps = 0x1;
    static constexpr uint32_t WorldReflectionPass = 0x100000;

    View();
    // Destroys the view's window and takes the view out of the graphics
    // device's list.
    virtual ~View();

    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The window the engine treats as the game window: null without a
    // graphics device; the graphics device's window outside the editor or
    // in full screen; otherwise the view's own window.
    virtual WindowHandle GetActiveWindow();
    virtual WindowHandle GetTopmostWindow();

    // Field of view 90, the active window to the input system, view flags
    // 0x37031, display flags 0, and the view's sphere tree of shadow casters.
    virtual void Init();
    // Empty: reflections are rendered inside the frame.
    virtual void RenderReflectionMap();
    // Renders one frame (dt: the frame's time step).
    virtual void Render(float dt);

    // Sorts the scene's visible entities into the nine render groups and
    // lights them.
    void BuildEntityGroups(SceneRender* scene, uint32_t flags);
    // The world through the deferred renderer: geometry, ambient
    // occlusion, sky and lights, fog, the final pass, then the translucent
    // entities and the coronas. Nothing without a deferred renderer.
    void RenderWorld(SceneRender* scene, uint32_t flags);
    // The world of the frame: the ghost pass while the world's ghosts are
    // on, else the demon pass while its demon effect is on (with the super
    // demon effect as its extra), else the render-to-texture path while the
    // view has a render target, else RenderWorld.
    void RenderWorldPasses(SceneRender* scene);
    // The flagged (demonic) entities of the opaque group leave a fading
    // trail added over the world.
    void RenderGhostFXWorld(SceneRender* scene);
    // The world, tinted by its inverted grey through a warp map, with the
    // opaque group in its demon look.
    void RenderDemonFXWorld(SceneRender* scene, bool extra);
    // The world into the view's render target; RenderPostProcess shows the
    // weighted sum of the view's blend sources as the frame.
    void RenderWorldToTexture(SceneRender* scene);
    void RenderPostProcess();
    // The world pass's refraction step: the frame, a quarter of its size
    // and blurred, into the world's refraction texture.
    void PrepareRefraction();
    // The world pass's fog-volume step: group 5 far to near.
    void RenderVolumes(SceneRender* scene);
    // The device fog and the fog constants of the world's blended fog.
    void SetupFog(uint32_t flags);
    // The screen effects: UpdatePP advances their envelopes and the fade
    // and switches ended effects off; RenderPP runs the enabled ones over
    // the deferred renderer's frame in their fixed order and presents the
    // result with the fade colour.
    void UpdatePP(float dt);
    // The world's bloom and high-dynamic-range values, the anti-aliasing
    // level and the toon switch, for the deferred renderer's final pass.
    void ApplyFinalPassSettings();
    void UpdateMBlurMatrices();
    void RenderPP(float dt);

    // The mirror pass: PrepareReflectionMap picks the nearest reflective
    // mesh the last walk saw and, when it asks for it, RenderReflection
    // draws the world mirrored in its plane into the reflection target and
    // blurs it; RenderReflectedWorld is that pass's drawing (flags with
    // WorldReflectionPass; 0x8 leaves the sky out).
    void PrepareReflectionMap();
    void RenderReflection(uint32_t flags);
    void RenderReflectedWorld(SceneRender* scene, uint32_t flags);

    // Debug overlays of the last visibility walk: the boxes of the visible
    // entities and lights; the zones, portals and anti-portals.
    void RenderBoxes(SceneRender* scene);
    void RenderZones(SceneRender* scene);
    // The world's path finder (the second generation with
    // FlagSecondGenerationWaypoints), its waypoints with FlagPathOptionA and
    // its floors with FlagPathOptionB.
    void RenderPathfinder();
    // Not called by the frame: the lights' boxes, with a sphere of the
    // radius for point lights; and the colour of a batch of n primitives.
    void RenderLightBoxes(SceneRender* scene);
    static Vector GetBatchSizeColor(int n);

    // The editor's G key. This renderer keeps no stand-in scenery to show:
    // it says so in the engine log and changes nothing.
    void FakeStuff();

    void SetWorld(World* w) { world = w; }
    void SetCameraOffset(Vector const& offset) { CameraOffset = offset; }
    // The next frame plays the movie before it draws anything.
    void PlayMovie(String const& name) { PendingMovie = name; }
    // With hardware class 2 or more and a world with a reflection texture:
    // stores the reflection size, the aspect scales 1 and the window size.
    void RecalcWindowAspect();

    // Set once "KilnMenu:Draw()" has run: it runs once in the program's life.
    static bool MenuDrawScriptRun;

    Window* window = nullptr;   // the view's own render window, owned; may be null
    bool NormalMaps = true;
    bool ReflectionMark = false;
    // Set by the world when the device has set a display mode.
    bool ModeChanged = false;
    uint32_t Flags = ConstructedFlags;
    uint32_t DisplayFlags = 1;
    Vector CameraOffset{0, 0, 0};
    Camera camera;
    Viewport MainViewport;
    World* world = nullptr;     // not owned
    SphereTree* sphereTree = nullptr; // owned, made by Init
    int32_t shadowCasterStat = 0;     // casters drawn into point-light cubes
    int32_t FrameCounter = 0;         // frames this view has rendered; the occlusion queries count in it
    SceneRender* scene = nullptr;     // owned, made by Init
    FPostProcess* postProcess = nullptr; // owned, made by Init
    WorldMeshPass* worldMeshes = nullptr; // owned: the world meshes of the geometry pass
    DynamicArray<Entity*> groups[GroupCount];
    uint32_t FadeColor = 0xFFFFFFFFu; // the present step's modulation (ARGB)
    // The world pass drew the frame into the deferred targets this frame.
    bool worldDrawn = false;
    int32_t WindowWidth = 0, WindowHeight = 0;
    int32_t ReflectionWidth = 0, ReflectionHeight = 0;
    float AspectScale[2] = {1.0f, 1.0f};
    String PendingMovie;
    Matrix MotionBlurMatrix[2];  // current and previous view-projection
    ScreenEffects effects;       // parameters and timing of the screen effects
    Vector EyePosition{0, 0, 0};
    // Set by the WORLD script library: the level-of-detail distance, the
    // motion blur of the demon effect, and the render-to-texture target
    // with up to three blended sources.
    static constexpr int MaxBlendSources = 3;
    // The detail-texture (level-of-detail) distance and the skin shaders'
    // level-of-detail distance: 50 until the view becomes active, when
    // Tweak.Gfx gives them (GraphicsDevice::SetViewAsActive).
    float LodDistance = 50.0f;
    float SkinLodDistance = 50.0f;
    // The two warp values: half of each reaches the world meshes' warp
    // pass (vertex constant 11) and reflecting water (vertex constant 18).
    float WarpValues[2] = {0.0f, 0.0f};
    float MotionBlurStrength = 0.125f;
    float MotionBlurParam = 7.0f;
    Texture* RenderTarget = nullptr;
    int32_t BlendCount = 0;
    Texture* BlendSource[MaxBlendSources] = {nullptr, nullptr, nullptr};
    float BlendWeight[MaxBlendSources] = {0.0f, 0.0f, 0.0f};
};
