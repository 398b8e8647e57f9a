#pragma once

#include <cstdint>

#include "Core/Math/Color.h"
#include "Core/Math/Plane.h"
#include "World/Meshes/WorldMesh.h"

class Material;
class MaterialSystem;
class RenderDevice;

// Entity kind 7: a light shaft or fog volume, made by the level loader from
// a world mesh named "vollight" or "volfog". Its closed geometry is drawn by
// the view's fog-volume step twice: its back faces, then the entities
// inside it, then its front faces; the two materials turn the depth between
// the faces into fog or light.
class Volume : public WorldMesh
{
public:
    enum Type : int32_t
    {
        TypeLight = 0,
        TypeFog = 1,
    };

    // The geometry, names, materials' names and entity members of the mesh;
    // kind 7, render group 5, flag 0x200000, lighting mode 0.
    Volume(const WorldMesh& mesh, int type);
    ~Volume() override;

    // Device streams (position-only format, 16-bit indices), the submeshes'
    // textures, the two materials. Streams that exist stay; textures and
    // materials held from an earlier set-up are given back and taken anew.
    void RenderInitialize(RenderDevice* device, MaterialSystem* materials, char const* texturePath) override;
    void RenderCleanup(RenderDevice* device, MaterialSystem* materials) override;
    // A volume is drawn only by the fog-volume step.
    void Draw(RenderDevice*, int) override {}
    void RebuildShaders() {}

    // Vertex constants 0-3 (world x view-projection of the active view),
    // the streams, and the mesh with the back or the front material. Both
    // return the submesh draws made (0 when the volume is not set up).
    int DrawBackPass(RenderDevice* device);
    int DrawFrontPass(RenderDevice* device);
    // The query around the query's own proxy alone.
    void DrawOccluder();

    // The world pass's clip: the plane of points at view depth 1.15 x the
    // depth parameter (signed distance = view depth - that depth), and
    // whether the whole box lies beyond it. The view writes the plane.
    void SetClipPlane(const Plane& p) { clipPlane = p; }
    bool BeyondClipPlane() const;
    // The depth parameter the view uses: the smaller of the fog distance
    // and the world's far distance - 1.
    float DepthParameter(float worldFarDistance) const;

    // The volume an entity is, or null.
    static Volume* Of(Entity* e) { return e && e->Kind == EntityKindVolume ? static_cast<Volume*>(e) : nullptr; }
    // Closed boxes that are not apart on any axis (touching counts).
    static bool BoxesTouch(const BoundingBox& a, const BoundingBox& b);
    // Appends the entity to the frame members of every volume of its world
    // whose box touches its box (once a frame: an entity already listed is
    // not listed again).
    static void JoinVolumes(Entity& entity);
    // Takes the entity out of both member lists of every volume of the world.
    static void ForgetMember(World& world, Entity* entity);

    Color color{0x00FFFFFFu};
    float fogDistance = 20.0f;
    int32_t volumeType = TypeLight;
    Material* backMaterial = nullptr;
    Material* frontMaterial = nullptr;
    // Entities inside the volume: those of the level (made by the level
    // build) and those found inside this frame (emptied by the view).
    DynamicArray<Entity*> staticMembers;
    DynamicArray<Entity*> frameMembers;
    Plane clipPlane{0, 0, 0, 3.4028235e38f};

protected:
    void FillRenderInput(int submesh, MaterialInput& input, TextureTransform* transforms) const override;

private:
    int DrawPass(RenderDevice* device, Material* material);
    void GiveBackTextures(MaterialSystem* materials);
    // Which submesh textures this volume took (a reference to give back).
    DynamicArray<uint8_t> textureTaken;
};
