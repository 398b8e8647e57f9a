#pragma once

#include <cstdint>

#include "Core/Geometry/Vertex.h"
#include "Core/Math/Matrix.h"
#include "Entities/Entity.h"

class DecalEffect;
class Texture;

// A mark projected onto a static world mesh (entity kind 6): a bullet hole,
// a scorch, a splash. Spawning clips the mesh's triangles under the decal's
// square into a small triangle list of its own, kept in the mesh's local
// space, and makes the decal a child of the mesh. It ages, fades out over
// the effect's decay time and deletes itself, or stays for good when the
// effect's life time is 0 or less.
//
// Drawing (in the world pass's decal step, draw flag 0x40000000): batched
// effects append to their batch; others draw through the decal library's
// vertex ring.
//
// Records: the save record (magic 0x5E80) and the demo full record carry
// texture name, decal scale, colour, time left, permanent byte, spawn matrix
// and the vertices. The readers refuse a vertex count outside 0 .. 126 or
// not a multiple of 3, non-finite numbers and a texture name that could
// leave the decal textures' folder.
class Decal : public Entity
{
public:
    static constexpr int MAX_ELEMS = 128;
    static constexpr int MaxSpawnVertices = 126;
    static constexpr uint16_t EntityMagic = 0x5E80;
    static constexpr uint32_t DrawFlag = 0x40000000u;

    explicit Decal(DecalEffect* effect);
    ~Decal() override;

    // Projects onto the target (a world mesh not in render group 2) with the
    // spawn matrix: rows X, Y, Z (the decal's square and depth) and the
    // position. True when some of the mesh lies under the decal; with a
    // parent already, only the request is kept and the result is true.
    bool Spawn(Entity* target, const Matrix& spawn);
    bool Spawn(Entity* target, const Vector& position, const Vector& normal);
    bool Spawn(Entity* target, const Vector& position, const Vector& normal, const Vector& right,
               const Vector& up);

    void SetTexture(const String& name);
    void SetTexture(Texture* t) { texture = t; }
    void SetAlpha(int value) { color = uint32_t(value); }
    const Matrix& GetSpawnMatrix() const { return spawnMatrix; }
    void SetScale(float s) override { decalScale = s; }
    static int GetDecalCount() { return DecalCount; }

    void Tick(float step) override;
    void Draw(RenderDevice* device, int flags) override;

    bool SaveEntity(GFile* file) override;
    bool LoadEntity(GFile* file) override;
    bool DemoWriteEntity(GFile* file) override { return Entity::DemoWriteEntity(file); }
    bool DemoReadEntity(GFile* file) override { return Entity::DemoReadEntity(file); }
    bool DemoWriteFull(GFile* file) override;
    bool DemoReadFull(GFile* file) override;

    SimpleVertex vertices[MAX_ELEMS] = {};
    int32_t vertexCount = 0;
    float decalScale = 1.0f;
    uint32_t color = 0xFFFFFFFFu;
    DecalEffect* effect = nullptr;
    float timeLeft = 0.0f;
    uint8_t permanent = 0;
    String textureName;
    Texture* texture = nullptr;
    Matrix spawnMatrix = GIdentityMatrix;
    Entity* target = nullptr;
    int32_t lastWord = -1;

private:
    bool WriteFields(GFile* file);
    bool ReadFields(GFile* file);
    void BoxFromVertices();
    void AddTriangle(const SimpleVertex& a, const SimpleVertex& b, const SimpleVertex& c);

    static int DecalCount;
};
