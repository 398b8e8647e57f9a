#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Geometry/BoundingSphere.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

class Entity;
class SphereFactory;
class SphereHandle;

// A loose two-level bounding-sphere tree of moving shadow casters, answering
// "which spheres touch this sphere" for the point-light shadows.
//
// Two trees share one fixed pool of nodes. The leaf tree holds the user
// spheres grouped under superspheres of at most the leaf size; every leaf
// supersphere stands as one link node in the root tree, grouped under
// superspheres of at most the root size. Every supersphere carries a slack
// ("gravy") beyond its children, and a child may move within its binding
// distance without any work. Moves only mark work: a child that leaves its
// parent is put back under its tree's root and queued for integration, its
// old parent for a recompute; SphereFactory::Process does the queued work
// once a frame. Nodes never come from the heap after construction.

// Bits of SphereNode::flags.
enum : uint32_t
{
    SphereFlagSuper = 0x01,      // has children
    SphereFlagRootTree = 0x02,
    SphereFlagLeafTree = 0x04,
    SphereFlagRoot = 0x08,       // root of a tree: never removed or recomputed
    SphereFlagRecompute = 0x10,  // queued for recompute
    SphereFlagIntegrate = 0x20,  // queued for integration
};

class SphereNode
{
public:
    // Moves the centre; a node that leaves its parent's binding distance is
    // queued for integration and its parent for a recompute.
    void NewPos(const Vector& p);
    // Moves the centre and sets the radius, as NewPos; a node that stays in
    // its parent queues the parent for a recompute.
    void NewPosRadius(const Vector& p, float r);

    bool IsSuper() const { return (flags & SphereFlagSuper) != 0; }
    bool IsRoot() const { return (flags & SphereFlagRoot) != 0; }

    Vector centre;
    float radius;
    float radiusSq;
    SphereNode* next;        // the pool's used or free list
    SphereNode* prev;
    SphereNode* parent;
    SphereNode* firstChild;
    SphereNode* nextSibling;
    SphereNode* prevSibling;
    SphereNode** recomputeSlot; // entry in the recompute queue, or null
    SphereNode** integrateSlot; // entry in the integrate queue, or null
    uint32_t flags;
    int32_t childCount;
    float bindingDistSq;     // (parent radius - radius)^2, 0 when that is not positive
    // A user sphere: its SphereHandle; a leaf supersphere: its link node in
    // the root tree; a link node: the leaf supersphere it stands for.
    void* userData;
    SphereFactory* factory;
};

// A ring of node pointers. Entries of removed nodes are nulled in place and
// skipped when read.
class SphereQueue
{
public:
    // slot names the node member that points back at the node's entry.
    SphereQueue(int32_t capacity, SphereNode** SphereNode::*slot);
    ~SphereQueue();
    SphereQueue(SphereQueue const&) = delete;
    SphereQueue& operator=(SphereQueue const&) = delete;

    // Stores the node and returns its entry.
    SphereNode** Push(SphereNode* node);
    // The next entry's node, which may be null for a removed node; call only
    // while Count() > 0.
    SphereNode* PopEntry();
    bool Empty() const { return head == tail && count == 0; }
    int32_t Count() const { return count; }

    int32_t count = 0;
    int32_t head = 0;
    int32_t tail = 0;
    int32_t capacity;
    SphereNode** entries;

private:
    // Drops the nulled entries so that a full ring has room again; the
    // nodes' entries move with them.
    void Compact();

    SphereNode** SphereNode::*m_slot;
};

// Receives the hits of a range query.
class SphereQueryCallback
{
public:
    virtual ~SphereQueryCallback() = default;
    virtual void AddResult(SphereNode* node) = 0;
};

class SphereFactory
{
public:
    // Room for maxSpheres user spheres: pool and queues hold 4 x maxSpheres.
    SphereFactory(int32_t maxSpheres, float rootSize, float leafSize, float gravy);
    ~SphereFactory();
    SphereFactory(SphereFactory const&) = delete;
    SphereFactory& operator=(SphereFactory const&) = delete;

    // A new node of the root tree (flags with SphereFlagRootTree) or the leaf
    // tree, queued for integration; null when the pool is empty.
    SphereNode* AddSphere(const Vector& centre, float radius, void* userData, uint32_t flags);
    // Returns the node to the pool (nothing for null or a tree root); a leaf
    // supersphere takes its link node with it.
    void Remove(SphereNode* node);
    // The queued recomputes, then the queued integrations, each as queued
    // when its stage starts.
    void Process();
    // Every user sphere that touches the sphere (centre, distance).
    void RangeTest(const Vector& centre, float distance, SphereQueryCallback* callback);

    void QueueRecompute(SphereNode* node);
    void QueueIntegrate(SphereNode* node);
    void Unlink(SphereNode* node);

    SphereNode* RootTree() const { return m_rootTree; }
    SphereNode* LeafTree() const { return m_leafTree; }
    int32_t UsedCount() const { return m_usedCount; }
    int32_t FreeCount() const { return m_freeCount; }
    int32_t Capacity() const { return m_capacity; }
    float Gravy() const { return m_gravy; }

private:
    SphereNode* TakeNode();
    void FreeNode(SphereNode* node);
    void AddChild(SphereNode* parent, SphereNode* child);
    static void SetBinding(SphereNode* child, SphereNode const* parent);
    // False when the node is to be removed (it has no children).
    bool Recompute(SphereNode* node);
    void Integrate(SphereNode* node, SphereNode* treeRoot, float maxSize);
    void MoveLink(SphereNode* leafSuper);
    void Range(SphereNode* node, const Vector& p, float distance, int state);

    SphereQueryCallback* m_callback = nullptr;
    SphereNode* m_rootTree = nullptr;
    SphereNode* m_leafTree = nullptr;
    int32_t m_capacity;
    SphereNode* m_nodes;
    SphereNode* m_usedHead = nullptr;
    SphereNode* m_freeHead = nullptr;
    int32_t m_usedCount = 0;
    int32_t m_freeCount = 0;
    SphereQueue m_integrate;
    SphereQueue m_recompute;
    float m_maxRootSize;
    float m_maxLeafSize;
    float m_gravy;
};

// An entity's place in the tree. Owned by the entity; made and destroyed by
// the view's SphereTree.
class SphereHandle
{
public:
    SphereHandle(SphereNode* node, Entity* owner) : m_node(node), m_owner(owner) {}
    // The centre follows the owner's world position.
    virtual void UpdatePosition();
    // The sphere is computed again from the owner's shadow-caster points.
    virtual void UpdateSphere();
    virtual ~SphereHandle() = default;

    SphereNode* GetNode() const { return m_node; }
    Entity* GetOwner() const { return m_owner; }

private:
    friend class SphereTree;
    SphereNode* m_node; // null when the pool had no free node
    Entity* m_owner;
};

class SphereTree : public SphereQueryCallback
{
public:
    // The view makes SphereTree(8192, 256, 64, 5).
    SphereTree(int32_t maxSpheres, float rootSize, float leafSize, float gravy);
    ~SphereTree() override;
    SphereTree(SphereTree const&) = delete;
    SphereTree& operator=(SphereTree const&) = delete;

    // A handle with the owner's caster sphere, added to the leaf tree.
    SphereHandle* CreateHandle(Entity* owner);
    // A handle for a sphere given directly.
    SphereHandle* CreateHandle(Entity* owner, const Vector& centre, float radius);
    void DestroyHandle(SphereHandle* handle);
    // The queued work; once a frame.
    void Process() { m_factory->Process(); }
    // The handles of every sphere touching (centre, radius). The array is
    // the tree's own and is refilled by the next query.
    DynamicArray<SphereHandle*> const& Query(const Vector& centre, float radius);
    int32_t GetResultCount() const { return m_resultCount; }

    SphereFactory* GetFactory() const { return m_factory; }

    void AddResult(SphereNode* node) override;

private:
    int32_t m_resultCount = 0;
    SphereFactory* m_factory;
    DynamicArray<SphereHandle*> m_results;
};

// Shadow-caster point sources: what an entity's sphere is built around.

// The vertex positions of a world mesh through its world matrix.
class MeshCasterPoints : public SpherePointList
{
public:
    // count positions, each strideBytes after the previous one.
    MeshCasterPoints(const Vector* positions, int32_t strideBytes, int32_t count, const Matrix& world)
        : m_positions(positions), m_stride(strideBytes), m_count(count), m_world(world)
    {
    }
    int GetNumPoints() const override { return m_count; }
    Vector GetPoint(int i) const override;

private:
    const Vector* m_positions;
    int32_t m_stride;
    int32_t m_count;
    Matrix m_world;
};

// The centres of a model's part boxes through each part's current matrix,
// divided by w.
class PartCasterPoints : public SpherePointList
{
public:
    PartCasterPoints(const BoundingBox* boxes, const Matrix* matrices, int32_t count)
        : m_boxes(boxes), m_matrices(matrices), m_count(count)
    {
    }
    int GetNumPoints() const override { return m_count; }
    Vector GetPoint(int i) const override;

private:
    const BoundingBox* m_boxes;
    const Matrix* m_matrices;
    int32_t m_count;
};

// The eight corners of a box: corner i takes x from the maximum when bit 0
// of i is set, y when bit 1 is, z when bit 2 is.
class BoxCasterPoints : public SpherePointList
{
public:
    explicit BoxCasterPoints(const BoundingBox& box) : m_box(box) {}
    int GetNumPoints() const override { return 8; }
    Vector GetPoint(int i) const override;

private:
    BoundingBox m_box;
};
