/*
 * Groups spheres into larger ones so that a range query can reject whole groups at once. Entity
 * spheres sit in superspheres of the leaf tree; each of these is mirrored by a link sphere in the
 * root tree, where links are grouped the same way. Creating or moving a sphere mostly queues work.
 * Process later tightens superspheres and places the waiting spheres, and until then a query
 * misses a waiting entity sphere. A query descends from the root tree through the links to the
 * entity spheres and collects their handles. All nodes come from one fixed pool.
 */
#include "Render/Scene/SphereTree.h"

#include "Entities/Entity.h"

#include <cmath>
#include <cstring>

namespace {

// Recompute leaves both roots alone, so this size is fixed. Range tests it too: a query lying
// wholly farther than 32768 from the origin returns nothing.
constexpr float TreeRootRadius = 32768.0f;

float DistanceSq(const Vector& a, const Vector& b)
{
    return (a - b).LengthSquared();
}

} // namespace

// ---------------------------------------------------------------- queue

SphereQueue::SphereQueue(int32_t cap, SphereNode** SphereNode::*slot) : capacity(cap > 0 ? cap : 1), m_slot(slot)
{
    entries = new SphereNode*[capacity];
    std::memset(entries, 0, sizeof(SphereNode*) * capacity);
}

SphereQueue::~SphereQueue()
{
    delete[] entries;
}

// Moves the live entries to the front in queue order and drops the nulled ones. With capacity 4,
// tail 2 and entries D, null, B, null, the order read is B, D; they land at 0 and 1, and head
// becomes 2.
void SphereQueue::Compact()
{
    SphereNode** ordered = new SphereNode*[capacity];
    int32_t kept = 0;
    for (int32_t i = 0, at = tail; i < count; ++i, at = (at + 1) % capacity)
        if (entries[at])
            ordered[kept++] = entries[at];
    std::memset(entries, 0, sizeof(SphereNode*) * capacity);
    for (int32_t i = 0; i < kept; ++i) {
        entries[i] = ordered[i];
        // Each node keeps the address of its entry. Without this update Unlink would null whatever
        // now lies at the old place.
        ordered[i]->*m_slot = &entries[i];
    }
    delete[] ordered;
    tail = 0;
    head = kept % capacity;
    count = kept;
}

SphereNode** SphereQueue::Push(SphereNode* node)
{
    // Nulled entries still take room until they are read; a ring full of
    // them is straightened first (a node is never queued twice, so the live
    // entries always leave room).
    if (count >= capacity)
        Compact();
    // The caller stores this address in the node, which lets Unlink withdraw it with one write
    // instead of a search.
    SphereNode** slot = &entries[head];
    *slot = node;
    head = (head + 1) % capacity;
    ++count;
    return slot;
}

// Null stands for an entry withdrawn while it waited. The queue must not be empty, and the caller
// has to clear the node's slot pointer, which still refers to this entry.
SphereNode* SphereQueue::PopEntry()
{
    SphereNode* node = entries[tail];
    entries[tail] = nullptr;
    tail = (tail + 1) % capacity;
    --count;
    return node;
}

// ---------------------------------------------------------------- factory

SphereFactory::SphereFactory(int32_t maxSpheres, float rootSize, float leafSize, float gravy)
    : m_capacity(4 * (maxSpheres > 0 ? maxSpheres : 1)),
      m_nodes(nullptr),
      m_integrate(m_capacity, &SphereNode::integrateSlot),
      m_recompute(m_capacity, &SphereNode::recomputeSlot),
      m_maxRootSize(rootSize),
      m_maxLeafSize(leafSize),
      m_gravy(gravy)
{
    // Four nodes per sphere allow for one grouped with no other: itself, its leaf supersphere, the
    // link and the supersphere over the link. The roots come from the same pool: 100 spheres give
    // 400 nodes, 398 after the roots.
    m_nodes = new SphereNode[m_capacity];
    std::memset(static_cast<void*>(m_nodes), 0, sizeof(SphereNode) * m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i) {
        m_nodes[i].next = i + 1 < m_capacity ? &m_nodes[i + 1] : nullptr;
        m_nodes[i].prev = i > 0 ? &m_nodes[i - 1] : nullptr;
    }
    m_freeHead = &m_nodes[0];
    m_freeCount = m_capacity;

    auto makeRoot = [this](uint32_t tree) {
        SphereNode* n = TakeNode();
        n->flags = SphereFlagSuper | SphereFlagRoot | tree;
        n->centre = Vector(0, 0, 0);
        n->radius = TreeRootRadius;
        n->radiusSq = 1073741824.0f; // 2^30
        n->factory = this;
        return n;
    };
    m_rootTree = makeRoot(SphereFlagRootTree);
    m_leafTree = makeRoot(SphereFlagLeafTree);
}

SphereFactory::~SphereFactory()
{
    delete[] m_nodes;
}

// Null when the pool is empty. Links, queue slots and flags are reset, but centre and radius keep
// old values until the caller sets them.
SphereNode* SphereFactory::TakeNode()
{
    SphereNode* n = m_freeHead;
    if (!n)
        return nullptr;
    m_freeHead = n->next;
    if (m_freeHead)
        m_freeHead->prev = nullptr;
    --m_freeCount;
    n->prev = nullptr;
    n->next = m_usedHead;
    if (m_usedHead)
        m_usedHead->prev = n;
    m_usedHead = n;
    ++m_usedCount;
    n->parent = n->firstChild = n->nextSibling = n->prevSibling = nullptr;
    n->recomputeSlot = n->integrateSlot = nullptr;
    n->flags = 0;
    n->childCount = 0;
    n->bindingDistSq = 0.0f;
    n->userData = nullptr;
    n->factory = this;
    return n;
}

// Touches neither tree nor queues. Remove calls Unlink first, or siblings and queue entries would
// still point at a free node.
void SphereFactory::FreeNode(SphereNode* n)
{
    if (n->prev)
        n->prev->next = n->next;
    else
        m_usedHead = n->next;
    if (n->next)
        n->next->prev = n->prev;
    --m_usedCount;
    n->prev = nullptr;
    n->next = m_freeHead;
    if (m_freeHead)
        m_freeHead->prev = n;
    m_freeHead = n;
    ++m_freeCount;
    n->flags = 0;
    n->userData = nullptr;
}

void SphereFactory::AddChild(SphereNode* parent, SphereNode* child)
{
    child->parent = parent;
    child->prevSibling = nullptr;
    child->nextSibling = parent->firstChild;
    if (parent->firstChild)
        parent->firstChild->prevSibling = child;
    parent->firstChild = child;
    ++parent->childCount;
}

void SphereFactory::SetBinding(SphereNode* child, SphereNode const* parent)
{
    // The difference is how far the child's centre may stray before its sphere sticks out: parent
    // radius 10 and child radius 4 give 6, stored as 36. A child at least as large as the parent
    // gets 0, so its next move queues it again.
    float const d = parent->radius - child->radius;
    child->bindingDistSq = d > 0.0f ? d * d : 0.0f;
}

// Null when the pool is exhausted. userData is the handle for an entity sphere and the leaf
// supersphere for a link; Range and AddResult rely on that.
SphereNode* SphereFactory::AddSphere(const Vector& centre, float radius, void* userData, uint32_t flags)
{
    SphereNode* n = TakeNode();
    if (!n)
        return nullptr;
    n->userData = userData;
    n->centre = centre;
    n->radius = radius;
    n->radiusSq = radius * radius;
    n->flags = (flags & SphereFlagRootTree) ? SphereFlagRootTree : SphereFlagLeafTree;
    QueueIntegrate(n);
    return n;
}

void SphereFactory::QueueIntegrate(SphereNode* n)
{
    // The node hangs directly under its tree root while it waits. Range reaches a waiting link
    // there but not a waiting entity sphere, because it enters the leaf tree through links.
    AddChild((n->flags & SphereFlagRootTree) ? m_rootTree : m_leafTree, n);
    n->flags |= SphereFlagIntegrate;
    n->integrateSlot = m_integrate.Push(n);
}

void SphereFactory::QueueRecompute(SphereNode* n)
{
    if (n->recomputeSlot)
        return;
    if (n->childCount == 0) {
        Remove(n);
        return;
    }
    n->flags |= SphereFlagRecompute;
    n->recomputeSlot = m_recompute.Push(n);
}

void SphereFactory::Unlink(SphereNode* n)
{
    // The queue entry is nulled rather than taken out; PopEntry or Compact disposes of it later.
    if (n->integrateSlot) {
        *n->integrateSlot = nullptr;
        n->integrateSlot = nullptr;
    }
    if (n->recomputeSlot) {
        *n->recomputeSlot = nullptr;
        n->recomputeSlot = nullptr;
    }
    n->flags &= ~(SphereFlagIntegrate | SphereFlagRecompute);
    SphereNode* parent = n->parent;
    if (!parent)
        return;
    if (n->prevSibling)
        n->prevSibling->nextSibling = n->nextSibling;
    else
        parent->firstChild = n->nextSibling;
    if (n->nextSibling)
        n->nextSibling->prevSibling = n->prevSibling;
    n->parent = n->nextSibling = n->prevSibling = nullptr;
    --parent->childCount;
    // Losing its last child removes the supersphere, its link, and possibly the supersphere above
    // that link. Callers must not use the old parent after Unlink.
    if (parent->childCount == 0 && parent->IsSuper() && !parent->IsRoot())
        Remove(parent);
}

void SphereFactory::Remove(SphereNode* n)
{
    if (!n || n->IsRoot())
        return;
    // The link goes along: its userData points at this supersphere, and Range would follow it into
    // a freed node.
    if ((n->flags & (SphereFlagSuper | SphereFlagLeafTree)) == (SphereFlagSuper | SphereFlagLeafTree)) {
        SphereNode* link = static_cast<SphereNode*>(n->userData);
        n->userData = nullptr;
        if (link)
            Remove(link);
    }
    Unlink(n);
    FreeNode(n);
}

// Centres the supersphere on the mean of its children and fits the radius. Children of radius 1 at
// x = 0 and x = 4 with gravy 1 give centre 2, reach 3 and radius 4, and each binding becomes 9.
// False means that no child is left and the node can be removed.
bool SphereFactory::Recompute(SphereNode* n)
{
    if (!n->firstChild)
        return false;
    if (n->IsRoot())
        return true;
    Vector sum(0, 0, 0);
    int32_t children = 0;
    for (SphereNode* c = n->firstChild; c; c = c->nextSibling) {
        sum += c->centre;
        ++children;
    }
    Vector const oldCentre = n->centre;
    n->centre = sum / static_cast<float>(children);
    float largest = 0.0f;
    for (SphereNode* c = n->firstChild; c; c = c->nextSibling) {
        float const reach = std::sqrt(DistanceSq(c->centre, n->centre)) + c->radius;
        if (reach > largest)
            largest = reach;
        // A recompute only ever shrinks a supersphere.
        if (largest + m_gravy >= n->radius) {
            n->centre = oldCentre;
            n->flags &= ~SphereFlagRecompute;
            return true;
        }
    }
    n->radius = largest + m_gravy;
    n->radiusSq = n->radius * n->radius;
    for (SphereNode* c = n->firstChild; c; c = c->nextSibling)
        SetBinding(c, n);
    n->flags &= ~SphereFlagRecompute;
    return true;
}

void SphereFactory::MoveLink(SphereNode* leafSuper)
{
    if (!(leafSuper->flags & SphereFlagLeafTree))
        return;
    // On a supersphere userData is the link, but on an entity sphere it is a handle, so MoveLink
    // must be given superspheres.
    if (SphereNode* link = static_cast<SphereNode*>(leafSuper->userData))
        link->NewPosRadius(leafSuper->centre, leafSuper->radius);
}

// Joins the nearest supersphere that already holds the sphere, else grows the one that needs the
// least growth if maxSize allows it, else starts a new one. maxSize limits growth alone: a larger
// sphere still gets a supersphere of its own.
void SphereFactory::Integrate(SphereNode* n, SphereNode* treeRoot, float maxSize)
{
    SphereNode* enclosing = nullptr;
    SphereNode* growth = nullptr;
    float bestGrowth = 1e9f;
    float enclosingDistSq = 1e9f;
    for (SphereNode* s = treeRoot->firstChild; s; s = s->nextSibling) {
        if (!s->IsSuper() || s->IsRoot() || s->childCount < 1)
            continue;
        float const distSq = DistanceSq(s->centre, n->centre);
        if (!enclosing) {
            // How far the sphere would stick out: distance 5 and radius 2 against a radius of 10
            // give -3, inside; against 6 they give 1, the growth needed.
            float const d = std::sqrt(distSq) + n->radius - s->radius;
            if (d < bestGrowth) {
                if (d < 0.0f) {
                    enclosing = s;
                    enclosingDistSq = distSq;
                } else {
                    growth = s;
                    bestGrowth = d;
                }
            }
        } else if (distSq < enclosingDistSq && std::sqrt(distSq) + n->radius <= s->radius) {
            enclosing = s;
            enclosingDistSq = distSq;
        }
    }

    if (enclosing) {
        Unlink(n);
        AddChild(enclosing, n);
        // Bound before Recompute, which either shrinks the supersphere and rebinds its children or
        // leaves the radius used here.
        SetBinding(n, enclosing);
        Recompute(enclosing);
        MoveLink(enclosing);
    } else if (growth && growth->radius + bestGrowth + m_gravy <= maxSize) {
        Unlink(n);
        growth->radius = growth->radius + bestGrowth + m_gravy;
        growth->radiusSq = growth->radius * growth->radius;
        AddChild(growth, n);
        Recompute(growth);
        SetBinding(n, growth);
        MoveLink(growth);
    } else {
        bool const leaf = (treeRoot->flags & SphereFlagLeafTree) != 0;
        // A leaf supersphere needs a second node for its link; with too few
        // free nodes the sphere waits under its tree root for a later frame.
        if (m_freeCount < (leaf ? 2 : 1)) {
            n->flags &= ~SphereFlagIntegrate;
            n->integrateSlot = m_integrate.Push(n);
            n->flags |= SphereFlagIntegrate;
            return;
        }
        Unlink(n);
        SphereNode* s = TakeNode();
        s->centre = n->centre;
        s->radius = n->radius + m_gravy;
        s->radiusSq = s->radius * s->radius;
        s->flags = SphereFlagSuper | (leaf ? SphereFlagLeafTree : SphereFlagRootTree);
        AddChild(s, n);
        AddChild(treeRoot, s);
        Recompute(s);
        SetBinding(n, s);
        // Supersphere and link point at each other. The link is queued in turn, but as a child of
        // the root tree's root it already makes the entities below reachable.
        if (leaf)
            s->userData = AddSphere(s->centre, s->radius, s, SphereFlagRootTree);
    }
    n->flags &= ~SphereFlagIntegrate;
}

// Recomputes come first so that placing sees the tightened sizes, and links they dislodge can be
// placed in the same call. Each count is read as its loop starts, so nodes queued again cannot
// keep it running; the second test covers a Compact that shrinks the ring meanwhile.
void SphereFactory::Process()
{
    for (int32_t left = m_recompute.Count(); left > 0 && m_recompute.Count() > 0; --left) {
        SphereNode* n = m_recompute.PopEntry();
        if (!n)
            continue;
        n->recomputeSlot = nullptr;
        if (!Recompute(n)) {
            Remove(n);
            continue;
        }
        // The root tree's link must keep enclosing everything below its
        // leaf supersphere, so it follows the recomputed sphere.
        MoveLink(n);
    }
    for (int32_t left = m_integrate.Count(); left > 0 && m_integrate.Count() > 0; --left) {
        SphereNode* n = m_integrate.PopEntry();
        if (!n)
            continue;
        n->integrateSlot = nullptr;
        if (n->flags & SphereFlagRootTree)
            Integrate(n, m_rootTree, m_maxRootSize);
        else
            Integrate(n, m_leafTree, m_maxLeafSize);
    }
}

void SphereFactory::Range(SphereNode* n, const Vector& p, float distance, int state)
{
    // State 1 means still to be tested, 0 that the whole subtree is in range. For distance 10 and
    // radius 2, a centre 13 away is dropped, one 11 away overlaps and stays at 1, and one 3 away
    // becomes 0, which spares the tests below it.
    if (state == 1) {
        float const d = std::sqrt(DistanceSq(n->centre, p));
        if (d - distance > n->radius)
            return;
        if (distance > n->radius + d)
            state = 0;
    }
    if (n->IsSuper()) {
        for (SphereNode* c = n->firstChild; c; c = c->nextSibling)
            Range(c, p, distance, state);
        return;
    }
    if (n->flags & SphereFlagRootTree) {
        if (SphereNode* leafSuper = static_cast<SphereNode*>(n->userData))
            Range(leafSuper, p, distance, state);
        return;
    }
    m_callback->AddResult(n);
}

void SphereFactory::RangeTest(const Vector& centre, float distance, SphereQueryCallback* callback)
{
    if (!callback)
        return;
    // Held in a member for the recursion, so the callback must not start another range test, nor
    // add or remove nodes while the sibling lists are being walked.
    m_callback = callback;
    Range(m_rootTree, centre, distance, 1);
    m_callback = nullptr;
}

// ---------------------------------------------------------------- nodes

void SphereNode::NewPos(const Vector& p)
{
    centre = p;
    if (!parent || (flags & SphereFlagIntegrate))
        return;
    if (DistanceSq(centre, parent->centre) >= bindingDistSq) {
        // The parent is queued while this node is still its child, since QueueRecompute removes a
        // childless one at once. If Unlink then removes the parent, its queue entry is withdrawn
        // too.
        factory->QueueRecompute(parent);
        factory->Unlink(this);
        factory->QueueIntegrate(this);
    }
}

void SphereNode::NewPosRadius(const Vector& p, float r)
{
    centre = p;
    // The radius is taken even while the node waits for integration, which
    // places it by its current size.
    bool const resized = r != radius;
    radius = r;
    radiusSq = r * r;
    if (!parent || (flags & SphereFlagIntegrate))
        return;
    if (resized) {
        float const d = parent->radius - r;
        bindingDistSq = d > 0.0f ? d * d : 0.0f;
    }
    // Unlike in NewPos, the parent is queued even if the sphere stays inside, so that it can
    // shrink around the new size.
    factory->QueueRecompute(parent);
    if (DistanceSq(centre, parent->centre) >= bindingDistSq) {
        factory->Unlink(this);
        factory->QueueIntegrate(this);
    }
}

// ---------------------------------------------------------------- handles and tree

namespace {

// An entity's sphere bounds the corners of its world box, which hold every
// vertex of a mesh and every part of a model: never smaller than the
// sphere of those points, so a light's range finds every caster it
// reaches. An entity without a box is its world position.
void ComputeCasterSphere(const Entity& owner, Vector& centre, float& radius)
{
    BoundingBox const& b = owner.WorldBox;
    // Written as a negated comparison so that NaN bounds count as empty too.
    const bool empty = !(b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z);
    BoundingBox const box = empty ? BoundingBox(owner.Position, owner.Position) : b;
    ComputeBoundingSphere(BoxCasterPoints(box), centre, radius);
}

} // namespace

void SphereHandle::UpdatePosition()
{
    if (!m_node || !m_owner)
        return;
    m_node->NewPos(m_owner->Position);
}

void SphereHandle::UpdateSphere()
{
    if (!m_node || !m_owner)
        return;
    Vector centre;
    float radius;
    ComputeCasterSphere(*m_owner, centre, radius);
    m_node->NewPosRadius(centre, radius);
}

SphereTree::SphereTree(int32_t maxSpheres, float rootSize, float leafSize, float gravy)
    : m_factory(new SphereFactory(maxSpheres, rootSize, leafSize, gravy))
{
    m_results.Clear(2048); // room for 2048 results, count 0
}

// DestroyHandle needs the factory, so handles have to be destroyed before the tree.
SphereTree::~SphereTree()
{
    delete m_factory;
}

SphereHandle* SphereTree::CreateHandle(Entity* owner)
{
    Vector centre(0, 0, 0);
    float radius = 0.0f;
    if (owner)
        ComputeCasterSphere(*owner, centre, radius);
    return CreateHandle(owner, centre, radius);
}

SphereHandle* SphereTree::CreateHandle(Entity* owner, const Vector& centre, float radius)
{
    SphereHandle* handle = new SphereHandle(nullptr, owner);
    // The handle is made first because the node stores it. With the pool full m_node is null:
    // updates then do nothing and no query returns the handle.
    handle->m_node = m_factory->AddSphere(centre, radius, handle, SphereFlagLeafTree);
    return handle;
}

void SphereTree::DestroyHandle(SphereHandle* handle)
{
    if (!handle)
        return;
    m_factory->Remove(handle->m_node);
    delete handle;
}

// The returned array is the tree's own and is refilled by the next Query, so results have to be
// used or copied before that.
DynamicArray<SphereHandle*> const& SphereTree::Query(const Vector& centre, float radius)
{
    m_results.FastClear();
    m_resultCount = 0;
    m_factory->RangeTest(centre, radius, this);
    return m_results;
}

void SphereTree::AddResult(SphereNode* node)
{
    ++m_resultCount;
    m_results.Add(static_cast<SphereHandle*>(node->userData));
}

// ---------------------------------------------------------------- caster points

Vector MeshCasterPoints::GetPoint(int i) const
{
    auto const* base = reinterpret_cast<const unsigned char*>(m_positions);
    Vector p;
    // The position is read from the start of a vertex: stride 32 and i = 3 read at byte 96. The
    // copy puts no alignment demand on the vertex data.
    std::memcpy(&p, base + static_cast<std::ptrdiff_t>(i) * m_stride, sizeof(Vector));
    return p * m_world;
}

Vector PartCasterPoints::GetPoint(int i) const
{
    BoundingBox const& b = m_boxes[i];
    return TransformCoord((b.min + b.max) * 0.5f, m_matrices[i]);
}

Vector BoxCasterPoints::GetPoint(int i) const
{
    // The bits of i pick the corner, 0 to 7: 5 is binary 101, so maximum x, minimum y, maximum z.
    return Vector((i & 1) ? m_box.max.x : m_box.min.x, (i & 2) ? m_box.max.y : m_box.min.y,
                  (i & 4) ? m_box.max.z : m_box.min.z);
}
