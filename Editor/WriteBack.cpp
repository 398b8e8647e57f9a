/*
 * Carries the text typed into a property row over to the live script object and lets the object
 * react. WriteBack keeps a clone of the object, then changes the structure (copy, append, insert,
 * remove) or assigns a value of the type already there, calls the object's Apply with the clone,
 * and may empty a sibling that depends on the property. Run makes the calls of script functions
 * protected and turns a raised error into a message. A refused text is no such error: Apply still
 * runs and the refusal is reported at the end.
 */
#include "Editor/WriteBack.h"

#include <cstdio>

#include <lua.hpp>

#include "Script/LuaCompat.h"

namespace PropertyItems
{
namespace
{
// Protected helpers: a metamethod of the object may raise an error, which
// must stop the write-back instead of ending the program.

// (table, key, value): table[key] = value by ordinary assignment.
int SetField(lua_State* L)
{
    // Takes key and value from the top two slots. A __newindex of the table runs inside this call,
    // under the caller's lua_pcall.
    lua_settable(L, 1);
    return 0;
}

// (object, method name, arguments...): object:method(arguments...).
int CallMethod(lua_State* L)
{
    // The object and the method name are not arguments: five values on the stack mean three
    // numbers for the method.
    const int args = lua_gettop(L) - 2;
    // An ordinary read, so a method that the object inherits through __index is found too.
    lua_getfield(L, 1, lua_tostring(L, 2));
    if (!lua_isfunction(L, -1))
        return luaL_error(L, "the object has no method \"%s\"", lua_tostring(L, 2));
    lua_replace(L, 2); // object, function, arguments
    // Swaps the first two slots by way of copies on the top. The stack goes from object, function,
    // arguments to object, object, arguments, function, and the last replace moves that function
    // to slot 1.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 1);
    lua_replace(L, 2);
    lua_replace(L, 1); // function, object, arguments
    // One more than args, for the object itself as self.
    lua_call(L, args + 1, 0);
    return 0;
}

// An error object may be a table, for which lua_tostring gives null. Popping it leaves the stack
// as it was before the failed function was pushed.
std::string ErrorText(lua_State* L)
{
    char const* s = lua_tostring(L, -1);
    std::string out = s ? s : "(error object is not a string)";
    lua_pop(L, 1);
    return out;
}

// The script calls of one write-back. A member that fails returns false with the reason in error,
// and the caller then gives up through its failed helper. Stack indices passed in must be
// absolute, because the members push a function before they use them.
struct Run
{
    lua_State* L;
    std::string error;

    // Calls the function on the stack below `args` values; keeps `results`.
    bool Call(int args, int results, char const* what)
    {
        // lua_pcall takes the function and its arguments off the stack on success and failure
        // alike.
        if (lua_pcall(L, args, results, 0) == 0)
            return true;
        error = std::string(what) + ": " + ErrorText(L);
        return false;
    }

    // A global function by name, or an error naming it.
    bool PushGlobalFunction(char const* name)
    {
        lua_getglobal(L, name);
        if (lua_isfunction(L, -1))
            return true;
        lua_pop(L, 1);
        error = std::string("the scripts do not define the function \"") + name + "\"";
        return false;
    }

    // table.insert / table.remove of the scripts.
    bool PushTableFunction(char const* name)
    {
        lua_getglobal(L, "table");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, name);
            lua_remove(L, -2);
            if (lua_isfunction(L, -1))
                return true;
        }
        // One value is left in either case: the global that is no table, or the field that is no
        // function, its table having been removed.
        lua_pop(L, 1);
        error = std::string("the scripts do not define the function \"table.") + name + "\"";
        return false;
    }

    // table.remove(t, key).
    bool Remove(int table, PropertyKey const& key)
    {
        if (!PushTableFunction("remove"))
            return false;
        lua_pushvalue(L, table);
        key.Push(L);
        return Call(2, 0, "table.remove");
    }

    // table.insert(t, [key,] value at index).
    bool Insert(int table, PropertyKey const* key, int value)
    {
        if (!PushTableFunction("insert"))
            return false;
        lua_pushvalue(L, table);
        // Without a key table.insert appends; with one it moves the later elements up by one.
        if (key)
            key->Push(L);
        lua_pushvalue(L, value);
        return Call(key ? 3 : 2, 0, "table.insert");
    }

    // Pushes Clone(value at index).
    bool Clone(int index)
    {
        if (!PushGlobalFunction("Clone"))
            return false;
        lua_pushvalue(L, index);
        return Call(1, 1, "Clone");
    }

    // table[key] = value on the top (popped).
    bool Set(int table, PropertyKey const& key)
    {
        // The slot is noted before the pushes. The value is then copied above the key and its
        // original removed, which leaves the function, table, key and value in the order lua_pcall
        // needs.
        const int value = lua_gettop(L);
        lua_pushcfunction(L, SetField);
        lua_pushvalue(L, table);
        key.Push(L);
        lua_pushvalue(L, value);
        lua_remove(L, value);
        return Call(3, 0, "assignment");
    }

    // object:method(numbers...).
    bool Method(int object, char const* method, double const* numbers, int count)
    {
        lua_pushcfunction(L, CallMethod);
        lua_pushvalue(L, object);
        lua_pushstring(L, method);
        for (int i = 0; i < count; ++i)
            lua_pushnumber(L, numbers[i]);
        // The two extra values are the object and the method name, which CallMethod expects in
        // front of the numbers.
        return Call(count + 2, 0, method);
    }
};

// The remove and insert commands need an existing element, which the new row does not have. A text
// starting with "&" is not listed, so a table can be copied into a new row.
bool IsIgnoredNewRowText(std::string const& v)
{
    return v.empty() || v == "..." || v == "?" || v == "-remove-" || v == "-r" || v == "-insert-" || v == "-i";
}

// Changes the letters A to Z and leaves other bytes alone, whatever the locale.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Joins the first count keys with dots; a count above the number of keys is cut to it.
std::string KeysPath(KeyPath const& keys, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count && i < keys.size(); ++i)
    {
        if (i)
            out += '.';
        out += keys[i].Text();
    }
    return out;
}
} // namespace

// The text picks the action: "&name" copies a global table, the remove and insert words change the
// container, and other text is converted to the type of the present value. After the stack check
// each exit puts the stack back to its height on entry.
WriteBackResult WriteBack(lua_State* L, EditTarget const& target, std::string const& text)
{
    WriteBackResult res;
    // Lua promises 20 free slots, and the steps below leave their intermediate values lying until
    // the end, so more are reserved first.
    if (!lua_checkstack(L, 40))
    {
        res.outcome = WriteOutcome::ScriptError;
        res.message = "the script stack is full";
        return res;
    }
    const int top = lua_gettop(L);
    Run run{L, {}};
    PushGlobal(L, target.objectName);
    // An empty path is turned away here, because keys.back() and keys.size() - 1 below need at
    // least one key.
    if (!lua_istable(L, -1) || target.keys.empty())
    {
        lua_settop(L, top);
        res.outcome = WriteOutcome::NotFound;
        res.message = "Object '" + target.objectName + "' not found! (Not exist or not selected?)";
        return res;
    }
    const int object = lua_gettop(L);
    // Decided before the object is cloned, so an ignored text neither sets old nor calls Apply.
    if (target.newRow && IsIgnoredNewRowText(text))
    {
        lua_settop(L, top);
        res.outcome = WriteOutcome::Ignored;
        return res;
    }

    // The global is set for the length of the change; clearing it lets the collector take the
    // clone.
    auto clearOld = [&] {
        lua_pushnil(L);
        lua_setglobal(L, "old");
    };
    // Resets the stack, the global and the result's flags, but undoes nothing in the object: what
    // was assigned before the error stays.
    auto failed = [&] {
        clearOld();
        lua_settop(L, top);
        res.outcome = WriteOutcome::ScriptError;
        res.message = run.error;
        res.structural = false;
        res.dependent = false;
        return res;
    };

    // old = Clone(object)
    if (!run.Clone(object))
        return failed();
    const int old = lua_gettop(L);
    // lua_setglobal pops this copy; the clone at index old stays on the stack as the argument for
    // Apply.
    lua_pushvalue(L, old);
    lua_setglobal(L, "old");

    KeyPath const& keys = target.keys;
    // Starts as the edited path and gets the new index appended for a new row, so that the later
    // steps address the new element.
    res.written = keys;
    bool assign = false;
    std::string refusal;

    // The table that holds the edited value (for the "[new]" row: the array).
    auto pushContainer = [&]() -> int {
        // With the keys a and b, a new row gets the table a.b, and any other row the table a.
        if (target.newRow)
            PushAt(L, object, keys, keys.size());
        else
            PushAt(L, object, keys, keys.size() - 1);
        return lua_gettop(L);
    };

    if (!text.empty() && text[0] == '&')
    {
        const std::string name = text.substr(1);
        PushGlobal(L, name);
        if (!lua_istable(L, -1))
        {
            // The object is left as it is, but the steps after the change still run.
            refusal = "'" + name + "' is not a table: nothing copied";
            lua_pop(L, 1);
        }
        else
        {
            const int source = lua_gettop(L);
            const int container = pushContainer();
            if (!lua_istable(L, container))
            {
                run.error = "the property's table is gone";
                return failed();
            }
            // A clone, so that the object does not share the table with the global it was copied
            // from.
            if (!run.Clone(source))
                return failed();
            const int copy = lua_gettop(L);
            if (target.newRow)
            {
                // Appended at the end of the array.
                const int n = luaL_getn(L, container);
                if (!run.Insert(container, nullptr, copy))
                    return failed();
                // n was read before the insertion: an array of three elements gets its new one at
                // 4.
                res.written.push_back(PropertyKey::Index(n + 1));
            }
            else if (keys.back().isNumber)
            {
                // The element is replaced at the same index.
                if (!run.Remove(container, keys.back()) || !run.Insert(container, &keys.back(), copy))
                    return failed();
            }
            else
            {
                // A named property takes the copy in place of its value.
                lua_pushvalue(L, copy);
                // Set uses up the extra copy on the top; the one at index copy is dropped with the
                // rest at the end.
                if (!run.Set(container, keys.back()))
                    return failed();
            }
            res.structural = true;
        }
    }
    else if (target.newRow)
    {
        const int array = pushContainer();
        if (!lua_istable(L, array))
        {
            run.error = "the array is gone";
            return failed();
        }
        const int n = luaL_getn(L, array);
        // A placeholder for the assignment below, which goes by the type it finds. As that is a
        // string, the typed text is stored as a string too: 5 becomes "5".
        lua_pushstring(L, "");
        if (!run.Insert(array, nullptr, lua_gettop(L)))
            return failed();
        res.written.push_back(PropertyKey::Index(n + 1));
        res.structural = true;
        assign = true;
    }
    else if (text == "-remove-" || text == "-r" || text == "-insert-" || text == "-i")
    {
        const int container = pushContainer();
        if (!lua_istable(L, container))
        {
            run.error = "the property's table is gone";
            return failed();
        }
        if (text == "-remove-" || text == "-r")
        {
            if (keys.back().isNumber)
            {
                // table.remove closes the gap, so the elements after it move down by one.
                if (!run.Remove(container, keys.back()))
                    return failed();
            }
            else
            {
                // A named property is not deleted but replaced by an empty table, so its key stays
                // in the container.
                lua_newtable(L);
                if (!run.Set(container, keys.back()))
                    return failed();
            }
        }
        else
        {
            // The empty string takes the element's index and moves that element up: inserting at 2
            // in {a, b} gives {a, "", b}.
            lua_pushstring(L, "");
            if (!run.Insert(container, &keys.back(), lua_gettop(L)))
                return failed();
        }
        res.structural = true;
    }
    else
        assign = true;

    if (assign)
    {
        KeyPath const& at = res.written;
        PushAt(L, object, at, at.size() - 1);
        const int container = lua_gettop(L);
        if (lua_istable(L, container))
        {
            at.back().Push(L);
            // A raw read: the type stored in the table itself decides how the text is understood.
            // If nothing is stored there, the type is nil, no branch fits and nothing is assigned.
            lua_rawget(L, container);
            const int z = lua_gettop(L);
            const int type = lua_type(L, z);
            if (type == LUA_TBOOLEAN)
            {
                // Case does not matter, so "TRUE" is taken as true.
                const std::string v = Lower(text);
                if (v == "true" || v == "false")
                {
                    lua_pushboolean(L, v == "true");
                    if (!run.Set(container, at.back()))
                        return failed();
                }
                else
                    refusal = "'" + text + "' is neither true nor false";
            }
            else if (type == LUA_TNUMBER)
            {
                if (target.kind == RowKind::ComboBox)
                {
                    // The label's number; a label not in the map changes nothing.
                    if (target.labels)
                        if (std::optional<std::int32_t> v = target.labels->Find(text))
                        {
                            // The value stored is the number behind the label, not the label.
                            lua_pushnumber(L, *v);
                            if (!run.Set(container, at.back()))
                                return failed();
                        }
                }
                else
                {
                    double v = 0;
                    if (ReadTypedNumber(text, v))
                    {
                        lua_pushnumber(L, v);
                        if (!run.Set(container, at.back()))
                            return failed();
                    }
                    else
                        refusal = "'" + text + "' is not a number";
                }
            }
            else if (type == LUA_TSTRING)
            {
                lua_pushlstring(L, text.data(), text.size());
                if (!run.Set(container, at.back()))
                    return failed();
            }
            else if (type == LUA_TTABLE)
            {
                lua_pushstring(L, "_Class");
                lua_rawget(L, z);
                // A table of a class not named below, or without a class, is left alone and no
                // refusal is reported.
                const std::string cls = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
                lua_pop(L, 1);
                double v[4] = {0, 0, 0, 0};
                if (cls == "Color")
                {
                    // The colour comes from the target and not from the text. The fourth number
                    // passed to Set stays 0.
                    v[0] = target.red, v[1] = target.green, v[2] = target.blue;
                    if (!run.Method(z, "Set", v, 4))
                        return failed();
                }
                else if (cls == "Vector" || cls == "Quaternion")
                {
                    if (!ReadThreeNumbers(text, v))
                        refusal = "'" + text + "' is not three numbers";
                    else if (cls == "Vector")
                    {
                        // Changes the numbers through the object's own method, so the container
                        // keeps the same table.
                        if (!run.Method(z, "Set", v, 3))
                            return failed();
                    }
                    else
                    {
                        // The angles are typed in degrees and the factor is pi / 180, so 90
                        // becomes about 1.5708.
                        for (int i = 0; i < 3; ++i)
                            v[i] *= 0.017453292;
                        if (!run.Method(z, "FromEuler", v, 3))
                            return failed();
                    }
                }
            }
        }
    }

    // The object reacts to the change.
    lua_pushcfunction(L, CallMethod);
    lua_pushvalue(L, object);
    lua_pushstring(L, "Apply");
    lua_pushvalue(L, old);
    // The three arguments are the object, the method name and the clone. Apply runs after a
    // refusal as well, and an object without an Apply method makes the write-back fail.
    if (!run.Call(3, 0, "Apply"))
        return failed();
    // Cleared after Apply, so that the global can still be read while it runs.
    clearOld();

    // A sibling whose rows depend on the edited property is emptied and
    // shown again.
    {
        const int mark = lua_gettop(L);
        bool fromTemplate = false;
        // The table with the refresh entries is sought in three places, in this order: s_Dupa_ of
        // the object, s_Editor of the template named by the container's n_name, and s_Editor of
        // the object. Whichever is found ends up in the one slot above mark.
        lua_pushstring(L, "s_Dupa_");
        lua_rawget(L, object);
        // With a single key the container is the object itself, so there is no inner table to ask
        // for a template.
        if (lua_isnil(L, -1) && res.written.size() >= 2)
        {
            // The template of the table that holds the edited value.
            const int slot = lua_gettop(L);
            PushAt(L, object, res.written, res.written.size() - 1);
            const int container = lua_gettop(L);
            if (lua_istable(L, container))
            {
                lua_pushstring(L, "n_name");
                lua_rawget(L, container);
                if (lua_type(L, -1) == LUA_TSTRING && lua_objlen(L, -1) > 0)
                {
                    // Skips the first character of n_name: "xFoo" looks up "Foo". The length check
                    // before it keeps the pointer inside the string.
                    PushGlobal(L, std::string(lua_tostring(L, -1) + 1));
                    if (lua_istable(L, -1))
                    {
                        lua_pushstring(L, "s_Editor");
                        lua_rawget(L, -2);
                        if (lua_istable(L, -1))
                        {
                            fromTemplate = true;
                            // Puts the template's table into the slot that held nil, where the
                            // code below expects it.
                            lua_replace(L, slot);
                        }
                    }
                }
            }
            lua_settop(L, slot);
        }
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            lua_pushstring(L, "s_Editor");
            lua_rawget(L, object);
        }
        const int d = lua_gettop(L);
        if (lua_istable(L, d))
        {
            // One key with a dot in it, not a path: for the property Type it is
            // "Type.OnChangeRefresh", and its value names the sibling.
            const std::string key = res.written.back().Text() + ".OnChangeRefresh";
            lua_pushlstring(L, key.data(), key.size());
            lua_rawget(L, d);
            if (lua_type(L, -1) == LUA_TSTRING)
            {
                const std::string sibling = lua_tostring(L, -1);
                // The callback is optional. Without one the name is accepted as it stands; with
                // one it can turn the sibling down.
                if (!target.hasSibling || target.hasSibling(sibling))
                {
                    KeyPath siblingKeys;
                    std::string path = sibling;
                    if (fromTemplate)
                    {
                        // A template names siblings within its own container: after editing a.b,
                        // the sibling c is a.c. Without a template c is a field of the object
                        // itself.
                        siblingKeys.assign(res.written.begin(), res.written.end() - 1);
                        path = KeysPath(res.written, res.written.size() - 1) + "." + sibling;
                    }
                    siblingKeys.push_back(PropertyKey::Name(sibling));
                    PushAt(L, object, siblingKeys, siblingKeys.size() - 1);
                    const int holder = lua_gettop(L);
                    if (lua_istable(L, holder))
                    {
                        lua_pushstring(L, "");
                        // Emptied after Apply has run; Apply is not called again for this change.
                        if (!run.Set(holder, siblingKeys.back()))
                            return failed();
                        res.dependent = true;
                        res.dependentCaption = sibling;
                        res.dependentKeys = siblingKeys;
                        res.dependentPath = path;
                    }
                }
            }
        }
        lua_settop(L, mark);
    }

    // For a new row the written path ends in the new index, so this gives the array; for other
    // rows it gives the table around the edited value.
    if (res.structural)
        res.container.assign(res.written.begin(), res.written.end() - 1);
    // Set last, so that a refusal does not keep Apply or the sibling's refresh from running.
    if (!refusal.empty())
    {
        res.outcome = WriteOutcome::Refused;
        res.message = refusal;
    }
    lua_settop(L, top);
    return res;
}
} // namespace PropertyItems
