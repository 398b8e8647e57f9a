// Omnidirectional shadow maps of point lights: one cube render target that
// each shadowed light of the frame fills, face by face, with the depth of
// the shadow casters within its range.
//
// The cube's texels hold, per face, the caster's depth along the face's
// axis divided by the face's far distance (light range + 0.1).
#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

class Entity;
class Light;
class SphereTree;
class Texture;

class EntityShadowRenderer
{
public:
    static constexpr int CubeSize = 800;

    EntityShadowRenderer();
    EntityShadowRenderer(EntityShadowRenderer const&) = delete;
    EntityShadowRenderer& operator=(EntityShadowRenderer const&) = delete;

    // By the graphics device's shadow level: 1 or 2 allow no shadowed point
    // lights and release the cube; 3 allows 4 and makes the 800 x 800 cube;
    // other levels change nothing. Always 1: a cube that cannot be made
    // leaves the point lights unshadowed.
    virtual int Init();
    virtual void RenderCleanup();
    // Collects the casters of the tree within the light's range and draws
    // the six faces; the number of casters.
    virtual int RenderShadow(Light* light, SphereTree* tree);
    // The same for a light given by its position and range.
    int RenderShadow(Vector const& position, float range, SphereTree* tree);
    virtual Texture* GetShadowMap() { return colorTarget; }
    virtual ~EntityShadowRenderer();
    // Releases both targets and makes them at width x height; 0 when a size
    // is below 1 or a target cannot be made (none is kept then).
    virtual int CreateTargets(int width, int height);
    virtual void RenderFace(Vector const& position, float range, int face);

    // The look direction and up vector of a cube face.
    static void FaceAxes(int face, Vector& look, Vector& up);
    // The view-projection of a face of a light at position with range.
    static Matrix FaceViewProjection(Vector const& position, float range, int face, int width, int height,
                                     Matrix* view = nullptr);

    DynamicArray<Entity*> casters;
    Texture* colorTarget = nullptr;
    Texture* depthTarget = nullptr;
    int32_t facesDrawn = 0; // faces cleared and drawn by the last RenderShadow

protected:
    uint32_t depthFlags = 0;
};

// The variant of the second device: room for more casters, and its depth
// target marked for that device (a cube depth surface there).
class EntityShadowRendererDX10 : public EntityShadowRenderer
{
public:
    EntityShadowRendererDX10();
};
