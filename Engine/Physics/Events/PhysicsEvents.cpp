/*
 * Turns physics events into calls of the script function Game_GetMsg, or of a sink when one is
 * set. Queue reads its variadic arguments by the format into a Pending, which goes out at once
 * when no step is open and otherwise joins a list. BeginStep and EndStep count nesting in a shared
 * depth, and the EndStep that brings it back to zero delivers the list in the order it was raised.
 * Nothing here locks the depth, the list or the sink.
 */
#include "Physics/Events/PhysicsEvents.h"

#include "Entities/Entity.h"
#include "Physics/Objects/BodyHandles.h"
#include "Script/Script.h"

#include <cstdarg>
#include <cstring>

namespace
{
struct Pending
{
    std::string event;
    std::vector<PhysicsEvents::Arg> args;
};

int gDepth = 0;
std::vector<Pending> gPending;
PhysicsEvents::Sink gSink;

void Deliver(const Pending& p)
{
    if (gSink)
    {
        gSink(p.event, p.args);
        return;
    }
    if (!GScript.Initialized())
        return;
    lua_State* L = GScript.GetState();
    lua_getglobal(L, "Game_GetMsg");
    lua_pushstring(L, p.event.c_str());
    for (const PhysicsEvents::Arg& a : p.args)
        switch (a.code)
        {
        case 'p':
            if (a.pointer)
                lua_pushlightuserdata(L, a.pointer);
            else
                lua_pushnil(L);
            break;
        case 's':
            lua_pushstring(L, a.text.c_str());
            break;
        default:
            lua_pushnumber(L, a.number);
            break;
        }
    // The extra one is the event name pushed ahead of the arguments, so three arguments make a
    // call with four.
    GScript.Call(int(p.args.size()) + 1, 0);
}
} // namespace

void PhysicsEvents::Queue(const char* event, const char* format, ...)
{
    Pending p;
    p.event = event ? event : "";
    va_list ap;
    va_start(ap, format);
    for (const char* f = format; f && *f;)
    {
        const char* comma = std::strchr(f, ',');
        const size_t len = comma ? size_t(comma - f) : std::strlen(f);
        if (len >= 2 && f[0] == '%')
        {
            Arg a;
            a.code = f[1];
            switch (a.code)
            {
            case 'e':
                a.number = ScriptEntityHandle(va_arg(ap, Entity*));
                break;
            case 'f':
                a.number = va_arg(ap, double);
                break;
            case 'd':
                a.number = va_arg(ap, int);
                break;
            case 'p':
                a.pointer = BodyHandle(static_cast<kit::Body*>(va_arg(ap, void*)));
                break;
            case 's': {
                const char* s = va_arg(ap, const char*);
                a.text = s ? s : "";
                break;
            }
            default:
                // Code 0 keeps the entry out of the list; no variadic argument is read for it.
                a.code = 0;
                break;
            }
            if (a.code)
                p.args.push_back(std::move(a));
        }
        f += len;
        if (*f == ',')
            ++f;
    }
    va_end(ap);
    if (gDepth > 0)
        gPending.push_back(std::move(p));
    else
        Deliver(p);
}

void PhysicsEvents::BeginStep() { ++gDepth; }

void PhysicsEvents::EndStep()
{
    if (gDepth > 0 && --gDepth == 0)
    {
        std::vector<Pending> list;
        // Swapping first leaves gPending empty, so a handler that opens a new step collects into a
        // fresh list and does not disturb the loop below.
        list.swap(gPending);
        for (const Pending& p : list)
            Deliver(p);
    }
}

bool PhysicsEvents::InStep() { return gDepth > 0; }

void PhysicsEvents::SetSink(Sink sink) { gSink = std::move(sink); }
