/*
 * Keeps two maps in step, body to serial and serial to body, so that a body can be named by a
 * number. NewKitBody enters a new body in both, and DeleteKitBody takes it out of both before
 * destroying it.
 */
#include "Physics/Objects/BodyHandles.h"

#include <cstdint>
#include <unordered_map>

namespace
{
struct Registry
{
    std::unordered_map<const kit::Body*, uintptr_t> serials;
    std::unordered_map<uintptr_t, kit::Body*> bodies;
    uintptr_t next = 1;
};
Registry& Reg()
{
    static Registry r;
    return r;
}
} // namespace

kit::Body* NewKitBody(const kit::BodyDesc& desc)
{
    kit::Body* b = kit::CreateBody(desc);
    if (b)
    {
        Registry& r = Reg();
        // Serials count up from 1 and are not handed out again, so a stale handle cannot reach a
        // newer body at the same address.
        const uintptr_t s = r.next++;
        r.serials[b] = s;
        r.bodies[s] = b;
    }
    return b;
}

void DeleteKitBody(kit::Body* body)
{
    if (!body)
        return;
    Registry& r = Reg();
    auto it = r.serials.find(body);
    if (it != r.serials.end())
    {
        r.bodies.erase(it->second);
        r.serials.erase(it);
    }
    kit::DestroyBody(body);
}

void* BodyHandle(const kit::Body* body)
{
    if (!body)
        return nullptr;
    Registry& r = Reg();
    auto it = r.serials.find(body);
    return it == r.serials.end() ? nullptr : reinterpret_cast<void*>(it->second);
}

kit::Body* ResolveBodyHandle(void* handle)
{
    if (!handle)
        return nullptr;
    Registry& r = Reg();
    auto it = r.bodies.find(reinterpret_cast<uintptr_t>(handle));
    return it == r.bodies.end() ? nullptr : it->second;
}
