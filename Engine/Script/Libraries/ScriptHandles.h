#pragma once

// The objects a library hands to the scripts as light user data and has not
// taken back. Level scripts ship with maps, so a handle is checked before it
// is used: nil or a null pointer stands for none, and anything else the
// library did not hand out, or has already released (a second Delete or
// Close, a handle of another library), is a script error rather than a
// cast of whatever the pointer happens to point at.

#include <lua.hpp>

#include <unordered_set>

class Script;
class Texture;

// The texture at the argument when the material system's texture cache
// holds it (MATERIAL.Create and Find hand them out); anything else is no
// texture (null), never a pointer used as one.
Texture* CachedTextureArg(Script& s, int position);

template <class T>
class ScriptHandles
{
public:
    // Notes the object as handed out; returns it.
    T* Give(T* object)
    {
        if (object)
            m_live.insert(object);
        return object;
    }
    // The object is released: later uses of its handle are refused.
    void Take(T* object) { m_live.erase(object); }
    bool Holds(void const* p) const { return m_live.count(static_cast<T*>(const_cast<void*>(p))) != 0; }

    // The live object at the argument; null for nil, a missing argument or
    // a null pointer. Any other value raises a script error naming the
    // function and the kind of handle it takes.
    T* Arg(lua_State* L, int position, char const* function, char const* what) const
    {
        if (lua_isnoneornil(L, position))
            return nullptr;
        void* p = lua_islightuserdata(L, position) ? lua_touserdata(L, position) : nullptr;
        if (lua_islightuserdata(L, position) && !p)
            return nullptr;
        if (!p || !Holds(p))
            luaL_error(L, "%s: argument %d is no %s it handed out, or one already released", function, position,
                       what);
        return static_cast<T*>(p);
    }

private:
    std::unordered_set<T*> m_live;
};
