// Entity numbering, downstream frames and world snapshots (see
// EntityFrames.h for the wire forms).

#include "Net/Protocol/EntityFrames.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <type_traits>
#include <unordered_set>

#include "Core/System/LogBuffer.h"
#include "Entities/Entity.h"
#include "Net/Message/UdpMessage.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/PawnRecord.h"
#include "Net/Protocol/PlayerActions.h"
#include "Net/Transport/NetworkPeer2.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Entity numbers a client accepts (bit 31 marks map meshes in references).
constexpr uint32_t kMaxEntityNumber = 1u << 24;

// A kind of 0 gives a MeshSynchro and any other value a ModelSynchro, so the kind must have been
// limited to 0 or 1 first, as ReadKey does. Both readers pass a null entity: at this point the
// record's entity does not exist yet on their side.
EntitySynchro* MakeSynchro(int kind, uint32_t number, NetworkDevice2* device, Entity* entity)
{
    if (kind == 0)
        return new MeshSynchro(number, device, entity);
    return new ModelSynchro(number, device, entity);
}

// Reads a record key: false for a key of no entity number or kind.
bool ReadKey(UdpMessage* m, uint32_t& number, int& kind)
{
    // The key is (number + 1) * 4 + kind. Key 4 is number 0 of kind 0; key 13 is 13 / 4 - 1 =
    // number 2 of kind 1. Keys 0 to 3 are refused before the subtraction, which would wrap the
    // number round.
    const uint32_t key = m->ReadULongOptimized();
    if (m->Failed() || key < 4)
        return false;
    number = key / 4 - 1;
    kind = int(key % 4);
    return kind <= 1 && number < kMaxEntityNumber;
}

// Fills in a byte that was written as a placeholder, such as a count or the flags, once its value
// is known. The write position goes back to where it was, so that writing carries on at the end.
void PatchByte(UdpMessage& m, int at, uint8_t value)
{
    const int end = m.GetPos();
    m.Seek(at);
    m.WriteByte(value);
    m.Seek(end);
}

ActionFrame* FindFrame(NetworkPeer2* peer, uint32_t number)
{
    for (auto& f : peer->actionFrames)
        if (f->number == number)
            return f.get();
    return nullptr;
}

// Drops every action frame before the one numbered base; returns it (or
// the oldest frame when that number is gone).
ActionFrame* DropBefore(NetworkPeer2* peer, uint32_t base)
{
    auto& list = peer->actionFrames;
    size_t i = 0;
    // Numbers are compared for equality and not for order, so a base that is no longer held runs
    // to the end of the list and nothing is dropped.
    while (i < list.size() && list[i]->number != base)
        ++i;
    if (i == list.size())
        return list.empty() ? nullptr : list.front().get();
    // Dropping a frame destroys its snapshot too. The list holds pointers, so the frames that are
    // kept stay at their addresses and a caller's pointer to a later frame remains good.
    list.erase(list.begin(), list.begin() + long(i));
    return list.front().get();
}
} // namespace

// A snapshot's entry of a shared state points at the state, its first
// member.
static_assert(std::is_standard_layout_v<SharedNetState> && offsetof(SharedNetState, state) == 0);

FrameSnapshot::~FrameSnapshot()
{
    // (The shared states lie apart in memory: the next few are fetched
    // ahead.)
    const Entry* e = order.data();
    // The prefetching loop stops 8 entries before the end, so that e[i + 8] stays inside the list.
    // With 10 entries it runs for 0 and 1, and the second loop releases the last 8; with 8 or
    // fewer the second loop does all the work.
    const size_t n = order.size();
    const size_t ahead = n > 8 ? n - 8 : 0;
    for (size_t i = 0; i < ahead; ++i)
    {
        if (e[i + 8].shared)
            __builtin_prefetch(&SharedNetState::Of(e[i + 8].state)->holders, 1);
        if (e[i].shared)
            SharedNetState::Of(e[i].state)->Release();
    }
    for (size_t i = ahead; i < n; ++i)
        if (e[i].shared)
            SharedNetState::Of(e[i].state)->Release();
}

// Makes room for n entries beyond those already held.
void FrameSnapshot::Reserve(size_t n) { order.reserve(order.size() + n); }

// The blocks are freed without running the states' destructors.
static_assert(std::is_trivially_destructible_v<EntityNetState>);
// A byte array from new is aligned for the default alignment and no more, so a state that needed
// more could not be placed in a block.
static_assert(alignof(EntityNetState) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// Makes an entry whose state this snapshot owns: it is marked as not shared, so the destructor
// does not release it and it goes with its block. Blocks hold 16, 32, 64 states and so on, and a
// full block is left where it is, so the returned pointer stays good while more states are added.
// The 17th state opens the second block.
EntityNetState* FrameSnapshot::NewState(uint32_t number)
{
    if (blocks.empty() || blocks.back().used == blocks.back().size)
    {
        Block b;
        b.size = std::max<size_t>(16, blocks.empty() ? 0 : blocks.back().size * 2);
        b.bytes.reset(new std::byte[b.size * sizeof(EntityNetState)]);
        blocks.push_back(std::move(b));
    }
    Block& b = blocks.back();
    EntityNetState* s = new (b.bytes.get() + b.used * sizeof(EntityNetState)) EntityNetState;
    ++b.used;
    s->entityNumber = number;
    order.push_back({number, false, s});
    return s;
}

const EntityNetState* FrameSnapshot::Find(uint32_t number) const
{
    // Entries lie in the order they were added, not by number, so this is a linear search; the
    // first match wins.
    for (const Entry& e : order)
        if (e.number == number)
            return e.state;
    return nullptr;
}

// ---------------------------------------------------------------- numbering

void NetworkDevice2::SetSynchroState(Entity* entity, uint8_t newState)
{
    if (!entity)
        return;
    // Bit 0 alone decides. Off to on allocates a number and makes a synchroniser, on to off undoes
    // both, and an unchanged bit leaves things as they are. The entity's own synchroState is read
    // here but not written.
    const bool was = (entity->synchroState & 1) != 0;
    const bool on = (newState & 1) != 0;
    uint32_t number = 0xFFFFFFFFu;
    if (was)
    {
        number = GetEntityNumber(entity);
    }
    else
    {
        if (!on)
            return;
        number = uint32_t(entityNumbers.Allocate());
        EnterEntityNumber(entity, number);
    }
    if (number == 0xFFFFFFFFu)
        return;
    if (was && !on)
    {
        // The synchroniser goes before its number is released below, so that the number cannot be
        // handed out again while the old synchroniser still answers to it.
        if (EntitySynchro* s = FindSynchro(number))
            delete s;
    }
    else if (!was && on)
    {
        // An entity of another kind gets a number but no synchroniser, so no create record is
        // written for it.
        if (entity->Kind == EntityKindWorldMesh)
            new MeshSynchro(number, this, entity);
        else if (entity->Kind == EntityKindModel)
            new ModelSynchro(number, this, entity);
    }
    if (!on)
    {
        RemoveEntityNumber(entity);
        entityNumbers.Release(int(number));
    }
}

void NetworkDevice2::EnterEntityNumber(Entity* entity, uint32_t number)
{
    if (entity)
        entityToNumber[{entity, entity->Id}] = number;
}

void NetworkDevice2::RemoveEntityNumber(Entity* entity)
{
    // By the pointer alone: the entity may have lost its id already.
    auto it = entityToNumber.lower_bound({entity, INT32_MIN});
    // INT32_MIN sorts before any other id, so the walk starts at the first entry of this pointer
    // and removes them all, whatever id each was entered under.
    while (it != entityToNumber.end() && it->first.first == entity)
        it = entityToNumber.erase(it);
}

uint32_t NetworkDevice2::GetEntityNumber(Entity* entity) const
{
    if (!entity)
        return 0xFFFFFFFFu;
    // The id is part of the key, so an entity whose id has changed since it was entered is not
    // found. 0xFFFFFFFF stands for no number.
    auto it = entityToNumber.find({entity, entity->Id});
    return it == entityToNumber.end() ? 0xFFFFFFFFu : it->second;
}

EntitySynchro* NetworkDevice2::FindSynchro(uint32_t number) const
{
    // Numbers below kIndexedSynchroNumbers live in the vector and the rest in the map. A low
    // number past the vector's end was not indexed, so it is answered with null without searching
    // the map.
    if (number < synchroByNumber.size())
        return synchroByNumber[number];
    if (number < kIndexedSynchroNumbers)
        return nullptr;
    auto it = numberToSynchro.find(number);
    return it == numberToSynchro.end() ? nullptr : it->second;
}

void NetworkDevice2::IndexSynchro(uint32_t number, EntitySynchro* synchro)
{
    if (number >= kIndexedSynchroNumbers)
    {
        numberToSynchro[number] = synchro;
        return;
    }
    // The vector grows just far enough for this number, and the gaps are filled with null. Growing
    // may move its storage, so a pointer taken from data() must not be kept across this call.
    if (number >= synchroByNumber.size())
        synchroByNumber.resize(size_t(number) + 1, nullptr);
    synchroByNumber[number] = synchro;
}

void NetworkDevice2::UnindexSynchro(uint32_t number, EntitySynchro* synchro)
{
    if (number < synchroByNumber.size())
    {
        // The slot is cleared only while it still names this synchroniser. If another has been
        // entered under the same number, the departing one must not remove it.
        if (synchroByNumber[number] == synchro)
            synchroByNumber[number] = nullptr;
        return;
    }
    auto it = numberToSynchro.find(number);
    if (it != numberToSynchro.end() && it->second == synchro)
        numberToSynchro.erase(it);
}

Entity* NetworkDevice2::GetEntityFromNumber(uint32_t number) const
{
    // Null means either that the number has no synchroniser or that its synchroniser has lost its
    // entity.
    EntitySynchro* s = FindSynchro(number);
    return s ? s->entity : nullptr;
}

void NetworkDevice2::EntityGone(Entity* entity)
{
    if (!entity)
        return;
    // On the server the value 2 has bit 0 clear, so this call deletes the synchroniser and
    // releases the number. Elsewhere the synchroniser stays and just forgets the entity, until a
    // frame from the server removes it.
    if (IsServer() && (entity->synchroState & 1))
    {
        SetSynchroState(entity, 2);
        return;
    }
    auto it = entityToNumber.lower_bound({entity, INT32_MIN});
    while (it != entityToNumber.end() && it->first.first == entity)
    {
        if (EntitySynchro* s = FindSynchro(it->second))
            if (s->entity == entity)
                s->entity = nullptr;
        it = entityToNumber.erase(it);
    }
    // Catches synchronisers that point at the entity without an entry in entityToNumber; a pointer
    // left behind would dangle once the entity is freed.
    for (EntitySynchro* s : synchronisers)
        if (s->entity == entity)
            s->entity = nullptr;
}

void NetworkDevice2::NumberWorldEntities()
{
    World* w = GEngine ? GEngine->world : nullptr;
    if (!w)
        return;
    for (Entity* e = w->firstEntity; e; e = e->Next)
    {
        // Entities that already have a number are skipped, so the walk can be repeated without
        // numbering one twice.
        if (!(e->synchroState & 1) || GetEntityNumber(e) != 0xFFFFFFFFu)
            continue;
        const uint32_t number = uint32_t(entityNumbers.Allocate());
        EnterEntityNumber(e, number);
        if (e->Kind == EntityKindWorldMesh)
            new MeshSynchro(number, this, e);
        else if (e->Kind == EntityKindModel)
            new ModelSynchro(number, this, e);
    }
}

void NetworkDevice2::ClearEntityNumbering()
{
    entityToNumber.clear();
    // The loop relies on each delete taking the synchroniser out of this list. The indexes are
    // cleared afterwards, since they must still be there while the synchronisers are being
    // deleted.
    while (!synchronisers.empty())
        delete synchronisers.back();
    numberToSynchro.clear();
    synchroByNumber.clear();
    entityNumbers.Clear();
}

// ---------------------------------------------------------------- server

NetworkDevice2::StillWorld::StillWorld(NetworkDevice2& d) : device(d) { Renew(); }

// Zero means that no still world is in force, which is why Renew steps over 0 when its counter
// wraps.
NetworkDevice2::StillWorld::~StillWorld() { device.stillWorld = 0; }

void NetworkDevice2::StillWorld::Renew()
{
    if (++device.stillWorlds == 0)
        ++device.stillWorlds;
    device.stillWorld = device.stillWorlds;
}

bool NetworkDevice2::WriteDownstreamFrame(NetworkPeer2* peer, uint32_t now)
{
    // (Built on the stack: a frame, or a client not due one, allocates no
    // message.)
    char storage[MAX_UDP_PACKET_SIZE];
    UdpMessage m(storage, MAX_UDP_PACKET_SIZE);
    m.Truncate(0);
    const FrameBuild r = BuildDownstreamFrame(peer, now, m);
    // Only an overflow is a failure. A client that is not due a frame gives true, with nothing
    // sent.
    if (r == FrameOverflow)
        return false;
    if (r == FrameBuilt)
        peer->SendMessage(false, &m);
    return true;
}

NetworkDevice2::FrameBuild NetworkDevice2::BuildDownstreamFrame(NetworkPeer2* peer, uint32_t now, UdpMessage& m)
{
    // The time between frames in milliseconds: a rate of 30 gives 33, and 0 or less counts as 1
    // and gives 1000. A rate above 1000 gives 0, which makes each call due.
    const uint32_t step = uint32_t(1000 / std::max(1, int(peer->serverFramerate)));
    // The unsigned difference stays right when the millisecond clock wraps.
    if (uint32_t(now - peer->lastDownstreamFrameTime) < step)
        return FrameNotDue;
    // A frame answers the client's newest action and leaves its snapshot there. While no newer
    // action has come there is nothing to answer, so a client gets at most one frame for each
    // action.
    if (peer->actionFrames.empty() || peer->actionFrames.back()->snapshot)
        return FrameNotDue;
    ActionFrame* a = peer->actionFrames.back().get();
    a->snapshot = std::make_unique<FrameSnapshot>();
    a->snapshot->Reserve(synchronisers.size());
    a->snapshot->player = GetPlayerByIndex(peer->clientId);
    // The base is the action the client counts back to: action 10 with actionsSinceAck 3 builds on
    // action 7, and frames before 7 are dropped.
    ActionFrame* b = DropBefore(peer, a->number - a->actionsSinceAck);
    // Without a base snapshot the frame is built on an empty one, which makes each synchroniser a
    // creation.
    const FrameSnapshot empty;
    const FrameSnapshot& base = b && b->snapshot ? *b->snapshot : empty;

    // Sort the base's states into updates and deletions (in the order the
    // base made them); every other synchroniser is a creation.
    // (The lists are kept from frame to frame: a frame allocates nothing
    // for them.)
    static std::vector<std::pair<EntitySynchro*, const EntityNetState*>> updateList;
    static std::vector<uint32_t> deletions;
    deletions.clear();
    // Grown to the size of the base beforehand, because the loop below writes through a raw
    // pointer without checking the length.
    if (updateList.size() < base.Size())
        updateList.resize(base.Size());
    std::pair<EntitySynchro*, const EntityNetState*>* const updates = updateList.data();
    size_t updateCount = 0;
    static uint32_t stamp = 0;
    ++stamp;
    // The numbers of the base met so far (this frame's stamp), so that the
    // synchronisers the base knows are counted once each.
    static std::vector<uint32_t> met;
    // New slots start at 0 and the first stamp is 1, so a fresh slot does not read as already met.
    if (met.size() < synchroByNumber.size())
        met.resize(synchroByNumber.size(), 0);
    uint32_t* const metAt = met.data();
    const size_t metSize = met.size();
    EntitySynchro* const* const byNumber = synchroByNumber.data();
    const size_t indexed = synchroByNumber.size();
    size_t known = 0;
    bool unsure = false;
    base.ForEachState([&](uint32_t number, const EntityNetState& s) {
        EntitySynchro* sy = number < indexed ? byNumber[number] : FindSynchro(number);
        if (!sy)
        {
            deletions.push_back(number);
            return;
        }
        updates[updateCount++] = {sy, &s};
        // A number beyond the vector cannot be counted in met. The total is then unreliable, and
        // the scan for creations runs to be sure.
        if (number >= metSize)
            unsure = true;
        else if (metAt[number] != stamp)
        {
            metAt[number] = stamp;
            ++known;
        }
    });
    // Distinct numbers name distinct synchronisers: when the base knows as
    // many as there are, there is no creation. Otherwise the synchronisers
    // the base knows are marked with this frame's stamp.
    const bool creations = unsure || known != synchronisers.size();
    // With 5 synchronisers and a base of 5 numbers of which one is gone, known is 4, so one
    // creation exists and has to be looked for. The marks let the loop below tell it from the
    // others.
    if (creations)
        for (size_t i = 0; i < updateCount; ++i)
            updates[i].first->stamp = stamp;

    m.Truncate(0);
    m.WriteByte(16);
    const int flagsAt = m.GetPos();
    m.WriteByte(0);
    uint8_t flags = 0;
    // These two numbers come from the base snapshot, which the client holds. It takes them as its
    // receiving thresholds, so both sides agree on which strings and dictionary entries may still
    // have to be sent in full.
    m.WriteUShort(base.stringNumber);
    peer->strings.SetFirstUnsureStringNumberToSend(base.stringNumber);
    m.WriteUShort(base.dictionaryNumber);
    peer->dictionarySentThreshold = base.dictionaryNumber;
    m.WriteULong(a->number);

    static UdpMessage scratch(65536);
    // Creations.
    int count = 0;
    int countAt = -1;
    for (EntitySynchro* sy : synchronisers)
    {
        if (!creations)
            break;
        if (sy->stamp == stamp)
            continue;
        // The count byte is written when the first creation turns up. Without creations neither
        // the byte nor its flag is sent, and the reader relies on the two going together.
        if (countAt < 0)
        {
            countAt = m.GetPos();
            m.WriteByte(0);
        }
        scratch.Truncate(0);
        GUdpMessageNr = 9;
        sy->WriteCreate(&scratch, peer, a);
        // The record is made in scratch so that its size is known before it is added. The limit of
        // 255 comes from the count being a single byte.
        if (m.GetPos() + scratch.GetPos() > kMaxEntityFrameSize || count == 255)
            return FrameOverflow;
        m.WriteData(scratch.GetBuffer(), scratch.GetPos());
        ++count;
    }
    if (countAt >= 0)
    {
        flags |= 0x01;
        PatchByte(m, countAt, uint8_t(count));
    }
    // Updates: unchanged entities write nothing.
    if (updateCount > 0)
    {
        countAt = m.GetPos();
        m.WriteByte(0);
        count = 0;
        // This now is the new frame's snapshot and hides the clock parameter of the same name
        // until the block ends.
        FrameSnapshot& now = *a->snapshot;
        for (size_t i = 0; i < updateCount; ++i)
        {
            // (The synchronisers lie apart in memory: the next few are
            // fetched ahead.)
            if (i + 8 < updateCount)
                __builtin_prefetch(updates[i + 8].first);
            EntitySynchro* sy = updates[i].first;
            const EntityNetState* old = updates[i].second;
            // The state made for this still world: unchanged since the base
            // when the base is that state, or the record already written
            // against this base for another client (what WriteUpdate would
            // write).
            if (SharedNetState* same = sy->SharedIn(stillWorld))
            {
                int length = 0;
                const uint8_t* record = nullptr;
                // When the base already holds the shared state itself, length stays 0 and no
                // record is needed. A record kept from another client may have length 0 as well.
                // In both cases the state is adopted and nothing is written.
                if (old == &same->state || (record = sy->SharedUpdateAgainst(stillWorld, old, length)) != nullptr)
                {
                    // The hold pays for the release the snapshot's destructor makes for a shared
                    // entry.
                    sy->HoldShared();
                    now.Adopt(same, sy->number);
                    if (length == 0)
                        continue;
                    m.WriteData(reinterpret_cast<const char*>(record), length);
                    if (m.Failed() || m.GetPos() > kMaxEntityFrameSize || ++count > 255)
                        return FrameOverflow;
                    continue;
                }
            }
            // The result tells whether a record was written; an unchanged entity adds nothing to
            // the count.
            if (sy->WriteUpdate(&m, peer, a, old))
                ++count;
            if (m.Failed() || m.GetPos() > kMaxEntityFrameSize || count > 255)
                return FrameOverflow;
        }
        // If all entities were unchanged, the placeholder count byte is cut off again, since the
        // reader expects a count only when the flag is set.
        if (count > 0)
        {
            flags |= 0x02;
            PatchByte(m, countAt, uint8_t(count));
        }
        else
            m.Truncate(countAt);
    }
    if (!deletions.empty())
    {
        // One count byte and four bytes for each number: 10 deletions need 41 bytes.
        if (deletions.size() > 255 || m.GetPos() + 1 + int(deletions.size()) * 4 > kMaxEntityFrameSize)
            return FrameOverflow;
        flags |= 0x10;
        m.WriteByte(uint8_t(deletions.size()));
        for (uint32_t n : deletions)
            m.WriteULong(n);
    }
    m.WriteCheckToken(25);
    if (a->number == 1)
        peer->ReleaseEvents(true);

    // Events: the reliable ones first (all or none past the size), then the
    // unreliable ones that fit.
    a->snapshot->lastEventSerial = base.lastEventSerial;
    if (!peer->events.empty())
    {
        countAt = m.GetPos();
        m.WriteByte(0);
        count = 0;
        bool full = false;
        for (const NetEventEntry& e : peer->events)
        {
            if (!e.reliable)
                continue;
            UdpMessage* msg = e.record->message.get();
            // The 6 bytes are the serial (4) and the length (2). Sending stops at the first
            // reliable event that does not fit instead of trying smaller ones: the client refuses
            // serials at or below the highest it has read, so an event overtaken by a later one
            // would be lost.
            if (m.GetPos() + 6 + msg->GetSize() > kMaxEntityFrameSize || count == 255)
            {
                full = true;
                break;
            }
            GUdpMessageNr = 11;
            m.WriteULong(uint32_t(e.serial));
            m.WriteUShort(uint16_t(msg->GetSize()));
            m.WriteData(msg->GetBuffer(), msg->GetSize());
            a->snapshot->lastEventSerial = uint32_t(e.serial);
            ++count;
        }
        bool marker = false;
        for (const NetEventEntry& e : peer->events)
        {
            if (full)
                break;
            if (e.reliable)
                continue;
            UdpMessage* msg = e.record->message.get();
            // The first unreliable event also pays for the 4-byte marker. An event of 20 bytes
            // needs 26 bytes as the first and 22 after that.
            const int need = (marker ? 0 : 4) + 2 + msg->GetSize();
            if (m.GetPos() + need > kMaxEntityFrameSize || count == 255)
                break;
            GUdpMessageNr = 12;
            if (!marker)
            {
                // The marker stands where a serial would, and tells the reader that neither this
                // event nor those after it carry one.
                m.WriteULong(0xFFFFFFFFu);
                marker = true;
            }
            m.WriteUShort(uint16_t(msg->GetSize()));
            m.WriteData(msg->GetBuffer(), msg->GetSize());
            ++count;
        }
        if (count > 0)
        {
            flags |= 0x04;
            PatchByte(m, countAt, uint8_t(count));
            m.WriteCheckToken(25);
        }
        else
            m.Truncate(countAt);
    }
    PatchByte(m, flagsAt, flags);
    GUdpMessageNr = 13;
    m.EndWriting(false);
    ++peer->sums.framesSent;
    ++peer->totals.framesSent;
    peer->ReleaseEvents(true);
    // The time moves on by whole steps, not to now, so that late calls do not slow the rate. With
    // a step of 33, a last frame at 1000 and now at 1080, it becomes 1066 and the next frame is
    // due at 1099.
    peer->lastDownstreamFrameTime += step ? step * (uint32_t(now - peer->lastDownstreamFrameTime) / step)
                                          : uint32_t(now - peer->lastDownstreamFrameTime);
    // Taken after all records are written, so that a later frame built on this snapshot counts the
    // strings and entries sent in this one as known.
    a->snapshot->stringNumber = peer->strings.GetFirstUnusedStringNumber();
    a->snapshot->dictionaryNumber = peer->DictionaryEntries();
    return FrameBuilt;
}

bool NetworkDevice2::SendWorldSnapshot(NetworkPeer2* peer)
{
    if (!peer)
        return false;
    peer->RestartActionFrames();
    ActionFrame* zero = peer->actionFrames.front().get();
    static UdpMessage scratch(65536);
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    int count = 0;
    bool queued = true;
    auto start = [&]() {
        m.Truncate(0);
        m.WriteByte(18);
        m.WriteUShort(0);
        count = 0;
    };
    // Writes the count into the two bytes after the type, then returns to the end for the check
    // token. A failed send is remembered in queued, while the remaining packets still go out.
    auto close = [&](int nr) {
        const uint16_t n = uint16_t(count);
        m.Seek(1);
        m.WriteUShort(n);
        m.Seek(m.GetSize() > 0 ? m.GetSize() : m.GetPos());
        m.WriteCheckToken(24);
        GUdpMessageNr = nr;
        m.EndWriting(false);
        // A create record too large for any packet is refused; the caller
        // learns the snapshot is incomplete.
        if (!peer->SendMessage(true, &m))
            queued = false;
    };
    start();
    int end = m.GetPos();
    for (EntitySynchro* sy : synchronisers)
    {
        scratch.Truncate(0);
        GUdpMessageNr = 14;
        sy->WriteCreate(&scratch, peer, zero);
        // A record that does not fit closes the packet and starts the next. The first record of a
        // packet goes in whatever its size, since a fresh packet would not hold it any better.
        if (count > 0 && end + scratch.GetPos() > kMaxEntityFrameSize)
        {
            m.Seek(end);
            m.SetSize(end);
            close(15);
            start();
            end = m.GetPos();
        }
        m.Seek(end);
        m.WriteData(scratch.GetBuffer(), scratch.GetPos());
        end = m.GetPos();
        ++count;
    }
    m.Seek(end);
    m.SetSize(end);
    // Runs even without synchronisers, so the client gets at least one snapshot packet, if need be
    // with a count of 0.
    close(16);
    zero->snapshot->stringNumber = peer->strings.GetFirstUnusedStringNumber();
    zero->snapshot->dictionaryNumber = peer->DictionaryEntries();
    return queued;
}

// ---------------------------------------------------------------- client

bool NetworkDevice2::ReadWorldSnapshot(NetworkPeer2* peer, UdpMessage* m)
{
    m->ReadByte();
    peer->strings.SetFirstUnsureStringNumberToReceive(0);
    peer->dictionaryReceivedThreshold = 0;
    peer->physicsFrameOffset = 0;
    if (peer->actionFrames.empty())
        peer->RestartActionFrames();
    ActionFrame* zero = peer->actionFrames.front().get();
    // A snapshot may come in several packets. One that is already there is kept, so their states
    // add up in the same frame.
    if (!zero->snapshot)
        zero->snapshot = std::make_unique<FrameSnapshot>();
    const int count = m->ReadUShort();
    for (int i = 0; i < count; ++i)
    {
        uint32_t number = 0;
        int kind = 0;
        if (!ReadKey(m, number, kind))
            return false;
        EntitySynchro* sy = FindSynchro(number);
        // A synchroniser's class is fixed when it is made, so a known number that comes with the
        // other kind is refused.
        if (sy && int(sy->IsModelKind()) != kind)
            return false;
        if (!sy)
            sy = MakeSynchro(kind, number, this, nullptr);
        if (!sy->ReadCreate(m, peer, zero) || m->Failed())
            return false;
    }
    return m->ReadCheckToken(24);
}

bool NetworkDevice2::ReadDownstreamFrame(NetworkPeer2* peer, UdpMessage* m)
{
    m->ReadByte();
    ++peer->sums.framesReceived;
    ++peer->totals.framesReceived;
    const uint8_t flags = m->ReadByte();
    const uint16_t stringNumber = m->ReadUShort();
    const uint16_t dictionaryNumber = m->ReadUShort();
    const uint32_t ack = m->ReadULong();
    // The flags in use are 0x01, 0x02, 0x04 and 0x10, together 0x17. A frame with any other bit
    // set is refused before anything in it is applied.
    if (m->Failed() || (flags & ~uint8_t(0x17)))
        return false;
    // Stale: a newer frame was already read.
    for (auto it = peer->actionFrames.rbegin(); it != peer->actionFrames.rend(); ++it)
        if ((*it)->snapshot)
        {
            // Equality counts as stale too, so a frame delivered twice is read once.
            if ((*it)->number >= ack)
                return false;
            break;
        }
    ActionFrame* a = FindFrame(peer, ack);
    if (!a)
        return false;
    peer->strings.SetFirstUnsureStringNumberToReceive(stringNumber);
    peer->dictionaryReceivedThreshold = dictionaryNumber;
    // The base must be a frame the client holds a snapshot of.
    ActionFrame* b = FindFrame(peer, a->number - a->actionsSinceAck);
    if (!b || !b->snapshot)
        return false;
    b = DropBefore(peer, b->number);
    a->snapshot = std::make_unique<FrameSnapshot>();
    // A refused frame leaves the action without a snapshot, so that the
    // frame can still come (the records it applied stay applied).
    struct Undo
    {
        ActionFrame* a;
        bool done = false;
        ~Undo()
        {
            if (!done)
                a->snapshot.reset();
        }
    } undo{a};
    a->snapshot->player = GetLocalPlayer();
    const uint32_t now = GNetClockMs();
    // The signed test turns an action time that lies ahead of the clock into a latency of 0
    // instead of a huge number.
    const uint32_t latency = int32_t(now - a->time) > 0 ? now - a->time : 0;
    a->snapshot->latency = latency;
    peer->lastFrameLatency = latency;
    // The physics steps run since the action was made: missiles created by
    // this frame catch up by as many.
    {
        World* w = GEngine ? GEngine->world : nullptr;
        const uint32_t frameNow = w && w->physicsWorld ? uint32_t(w->physicsWorld->GetPhysicsFrame()) : 0;
        peer->physicsFrameOffset = int32_t(frameNow - a->physicsFrame) > 0 ? frameNow - a->physicsFrame : 0;
    }
    if (latency <= 1000)
    {
        // The ping drops at once to a lower latency but climbs by 1 a frame: from 50, a latency of
        // 40 gives 40 and one of 80 gives 51. A single slow frame therefore hardly shows.
        peer->lastPing = latency < peer->lastPing ? latency : peer->lastPing + 1;
        peer->AddPingSample(peer->lastPing);
    }
    // Starts as the entities of the base, gains the creations and loses the deletions. Whatever
    // synchroniser is not in it at the end is removed.
    std::unordered_set<uint32_t> known;
    b->snapshot->ForEachState([&](uint32_t number, const EntityNetState&) { known.insert(number); });
    // Pending means that this frame has brought no record for the entity yet. Those still pending
    // at the end take over their state from the base.
    for (EntitySynchro* sy : synchronisers)
        sy->pending = true;

    if (flags & 0x01)
    {
        const int n = m->ReadByte();
        for (int i = 0; i < n; ++i)
        {
            uint32_t number = 0;
            int kind = 0;
            if (!ReadKey(m, number, kind))
                return false;
            EntitySynchro* sy = FindSynchro(number);
            if (sy && int(sy->IsModelKind()) != kind)
                return false;
            if (!sy)
                sy = MakeSynchro(kind, number, this, nullptr);
            if (!sy->ReadCreate(m, peer, a) || m->Failed())
                return false;
            known.insert(number);
            sy->pending = false;
        }
    }
    if (flags & 0x02)
    {
        const int n = m->ReadByte();
        for (int i = 0; i < n; ++i)
        {
            uint32_t number = 0;
            int kind = 0;
            if (!ReadKey(m, number, kind))
                return false;
            EntitySynchro* sy = FindSynchro(number);
            // An update needs an existing synchroniser that is still pending, so a second record
            // for one entity in the same frame is refused, also after its creation.
            if (!sy || int(sy->IsModelKind()) != kind || !sy->pending)
                return false;
            if (!sy->ReadUpdate(m, peer, a, b) || m->Failed())
                return false;
            sy->pending = false;
        }
    }
    std::vector<uint32_t> deleted;
    if (flags & 0x10)
    {
        const int n = m->ReadByte();
        for (int i = 0; i < n; ++i)
        {
            const uint32_t number = m->ReadULong();
            if (m->Failed() || number >= kMaxEntityNumber)
                return false;
            deleted.push_back(number);
            known.erase(number);
        }
    }
    if (!m->ReadCheckToken(25))
        return false;
    if (flags & 0x04)
    {
        const int n = m->ReadByte();
        bool reliablePart = true;
        for (int i = 0; i < n; ++i)
        {
            uint32_t serial = 0;
            bool reliable = false;
            if (reliablePart)
            {
                serial = m->ReadULong();
                if (serial == 0xFFFFFFFFu)
                    reliablePart = false;
                else
                    reliable = true;
            }
            const int length = m->ReadUShort();
            // The length is checked against what is left before the bytes are handed on.
            if (m->Failed() || length > m->Remaining())
                return false;
            const char* bytes = m->GetBuffer() + m->GetPos();
            // Reliable events already read are skipped by their serial, as the server may repeat
            // them. The serial is raised below whatever the state, so one that comes before
            // synchronising is not delivered later either.
            if (peer->state >= EStateSynchronizing && (!reliable || serial > peer->lastReliableEventSerial))
                DeliverNetEvent(bytes, length, 255);
            if (reliable && serial > peer->lastReliableEventSerial)
                peer->lastReliableEventSerial = serial;
            m->ScrapData(length);
        }
        if (!m->ReadCheckToken(25))
            return false;
    }
    // Entities the frame no longer knows are gone, as are the deleted ones.
    std::vector<EntitySynchro*> gone;
    // Collected first and deleted afterwards, because a deletion changes the list being walked.
    for (EntitySynchro* sy : synchronisers)
        if (!known.count(sy->number))
            gone.push_back(sy);
    for (uint32_t n : deleted)
        if (EntitySynchro* sy = FindSynchro(n))
            if (std::find(gone.begin(), gone.end(), sy) == gone.end())
                gone.push_back(sy);
    for (EntitySynchro* sy : gone)
    {
        sy->HandleDelete();
        delete sy;
    }
    // Unchanged entities keep their base state; the local player's is
    // checked against what this client predicted for the action.
    Entity* player = a->snapshot->player;
    PhysicsObject* playerBody = player ? player->GetPO() : nullptr;
    // (The base's states are copied in the order the base made them, as
    // the server does.)
    b->snapshot->ForEachState([&](uint32_t number, const EntityNetState& s) {
        EntitySynchro* sy = FindSynchro(number);
        // Entities that got a record in this frame are no longer pending and are passed over; the
        // base state would be out of date for them.
        if (!sy || !sy->pending)
            return;
        EntityNetState* copy = a->snapshot->NewState(number);
        *copy = s;
        if (player && sy->entity == player && copy->bodyKind == 2)
        {
            // A prediction that matches the server's state leaves the pawn alone and needs no
            // replay. Otherwise the server's state is put on the body, and the later actions are
            // run again below.
            if (a->hasPrediction && PawnRecordsEqualIgnoringCode3(copy->pawn, a->predicted))
                a->snapshot->needsReplay = 0;
            else if (ApplyPawnRecord(copy->pawn, playerBody))
                a->snapshot->playerStateApplied = true;
        }
    });
    // The server's state overwrote the prediction: the actions after this
    // one run again from it (only then: replaying on a state the frame did
    // not set would move the pawn twice).
    if (a->snapshot->needsReplay && a->snapshot->playerStateApplied && playerBody &&
        playerBody->GetPawnController())
        ReplayUnacknowledgedActions(peer, playerBody);
    // Other pawns take their view angles from their controllers; those the
    // frame left alone predict from this action's time.
    for (EntitySynchro* sy : synchronisers)
    {
        PhysicsObject* po = sy->entity && sy->entity != player ? sy->entity->GetPO() : nullptr;
        if (!po || !po->GetPawnController())
            continue;
        po->MultiPlayerGetOrientFromController();
        if (sy->pending)
            po->MultiPlayerActionSetupPredictionTime(a->time);
    }
    // Reached only when the whole frame was accepted; each earlier return lets Undo drop the
    // snapshot.
    undo.done = true;
    return true;
}
