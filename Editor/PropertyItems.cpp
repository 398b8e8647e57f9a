/*
 * Turns live Lua tables into Row trees for display, and turns typed text and picked file paths
 * back into checked values. ReadObject reads a whole object and ReadRow a single entry; both put
 * the object's table on the Lua stack and run a Reader over it. Reader::Value walks tables by
 * recursion and hands other values to Reader::Plain, and both consult "s_Editor" descriptions, in
 * the object first and then in a template, to choose the kind of row. Code here works with
 * absolute stack indices and puts the stack top back before it returns. The key, path and sorting
 * helpers are shared by both readers.
 */
#include "Editor/PropertyItems.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include <lua.hpp>

#include "Script/LuaCompat.h"

namespace PropertyItems
{
// ---------------------------------------------------------------- keys

PropertyKey PropertyKey::Name(std::string name)
{
    PropertyKey k;
    k.text = std::move(name);
    return k;
}

PropertyKey PropertyKey::Index(double index)
{
    PropertyKey k;
    k.isNumber = true;
    k.number = index;
    return k;
}

bool PropertyKey::IsInteger() const
{
    // The range test makes the cast to int in Text valid. NaN fails the comparison with its own
    // floor, and infinity fails the range.
    return isNumber && std::floor(number) == number && number >= INT_MIN && number <= INT_MAX;
}

std::string PropertyKey::Text() const
{
    // The key 3.0 gives "3" and 0.5 gives "0.5". The number 1 and the string "1" give the same
    // text, so paths cannot tell them apart; the KeyPath can.
    if (!isNumber)
        return text;
    char buffer[40];
    if (IsInteger())
        std::snprintf(buffer, sizeof buffer, "%d", int(number));
    else
        std::snprintf(buffer, sizeof buffer, "%.17g", number);
    return buffer;
}

void PropertyKey::Push(lua_State* L) const
{
    // The key goes back with its own type, because t[1] and t["1"] are different slots in Lua. The
    // explicit length keeps zero bytes inside a name.
    if (isNumber)
        lua_pushnumber(L, number);
    else
        lua_pushlstring(L, text.data(), text.size());
}

bool PropertyKey::operator==(PropertyKey const& other) const
{
    // Only the member that matches the key's type is compared; the other one is left at its
    // default.
    return isNumber == other.isNumber && (isNumber ? number == other.number : text == other.text);
}

bool ReadKey(lua_State* L, int index, PropertyKey& key)
{
    // The type is tested before any conversion, since lua_tolstring would change a number key in
    // place and upset a running lua_next. Keys of other types give false and leave key untouched.
    const int type = lua_type(L, index);
    if (type == LUA_TNUMBER)
    {
        key = PropertyKey::Index(lua_tonumber(L, index));
        return true;
    }
    if (type == LUA_TSTRING)
    {
        std::size_t length = 0;
        char const* s = lua_tolstring(L, index, &length);
        key = PropertyKey::Name(std::string(s, length));
        return true;
    }
    return false;
}

// Follows the first count keys from the table and leaves exactly one value on the stack, nil if a
// step meets something that is not a table. With the keys {"Items", 3}, a count of 1 pushes Items
// and a count of 2 its third entry. True means only that the walk was completed; the value itself
// may still be nil.
bool PushAt(lua_State* L, int tableIndex, KeyPath const& keys, std::size_t count)
{
    lua_pushvalue(L, tableIndex);
    for (std::size_t i = 0; i < count && i < keys.size(); ++i)
    {
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            return false;
        }
        // The key is replaced by its value and the table beneath is removed, so the stack height
        // is the same after every step. The raw read runs no metamethods.
        keys[i].Push(L);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    return true;
}

void PushGlobal(lua_State* L, std::string const& name)
{
    lua_pushlstring(L, name.data(), name.size());
    // A raw read, so an __index on the globals table is not run for a name that does not exist.
    lua_rawget(L, LUA_GLOBALSINDEX);
}

// ---------------------------------------------------------------- property paths

std::vector<std::string> SplitPath(std::string const& path)
{
    // There is at least one part, even for an empty path, and empty parts are kept: "a..b" gives
    // "a", "" and "b".
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t dot = path.find('.', start);
        if (dot == std::string::npos)
        {
            parts.push_back(path.substr(start));
            return parts;
        }
        parts.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
}

std::string JoinPath(std::vector<std::string> const& components)
{
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i)
    {
        if (i)
            out += '.';
        out += components[i];
    }
    return out;
}

std::string NewRowPath(std::string const& path, std::string const& key)
{
    // Descriptions address array entries by "[new]" and not by number: "Items.3" with the key "3"
    // becomes "Items.[new]". Each later part equal to the key is replaced, so "a.1.b.1" with "1"
    // gives "a.[new].b.[new]". The first part is the property's own name and stays.
    std::vector<std::string> parts = SplitPath(path);
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (parts[i] == key)
            parts[i] = "[new]";
    return JoinPath(parts);
}

// ---------------------------------------------------------------- item kinds

int SpinPrecision(SpinParams const& spin)
{
    // "%.Nf" or "%0.Nf" and nothing else.
    char const* f = spin.format.c_str();
    // "%.3f" gives 3 and "%0.1f" gives 1, while "%d", "%5.2f" and an empty text fall back to 2.
    // Each test returns before the pointer could move past the end of the text. Only one digit is
    // read, so "%.12f" also gives 2.
    if (*f++ != '%')
        return 2;
    if (*f == '0')
        ++f;
    if (*f++ != '.')
        return 2;
    if (*f < '0' || *f > '9')
        return 2;
    const int digits = *f++ - '0';
    return std::strcmp(f, "f") == 0 ? digits : 2;
}

void ComboLabels::Add(std::string const& label, std::int32_t value)
{
    // A repeated label replaces the earlier value.
    map[label] = value;
}

std::optional<std::int32_t> ComboLabels::Find(std::string const& label) const
{
    auto it = map.find(label);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

void SplitComboOption(std::string const& option, bool labelsOnly, std::string& label, std::string& value)
{
    // "Red|3" gives the label "Red" and the value "3"; only the first bar splits. Without a bar,
    // or with labelsOnly, the whole text is the label and the value is "-1".
    const std::size_t bar = labelsOnly ? std::string::npos : option.find('|');
    if (bar == std::string::npos)
    {
        label = option;
        value = "-1";
        return;
    }
    label = option.substr(0, bar);
    value = option.substr(bar + 1);
}

void SortRows(std::vector<Row>& rows, bool deep)
{
    // Captions compare as unsigned bytes, so bytes above 127 come after ASCII. "10" sorts before
    // "2", which is why NumberCaption pads, and "[new]" sorts after digits because '[' has the
    // higher code. Rows with equal captions keep their order.
    std::stable_sort(rows.begin(), rows.end(), [](Row const& a, Row const& b) {
        return std::lexicographical_compare(a.caption.begin(), a.caption.end(), b.caption.begin(), b.caption.end(),
                                            [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
    });
    if (deep)
        for (Row& r : rows)
            SortRows(r.children, true);
}

// Gives the three angles in radians. The angle-axis input becomes a quaternion first and the axis
// is used as given, without being normalised. With w = 1 about (1, 0, 0), roll comes out as 1 and
// the others as 0.
void QuaternionRowAngles(double w, double x, double y, double z, double& roll, double& pitch, double& yaw)
{
    // The rotation of angle w about the axis (x, y, z).
    const double half = w * 0.5, s = std::sin(half);
    const double qw = std::cos(half), qx = s * x, qy = s * y, qz = s * z;
    const double sp = 2 * qw * qy - 2 * qx * qz;
    // c is the size of the cosine of the pitch. Small values are forced to 0, so c is either 0 or
    // above about 0.03 and the divisions below stay well conditioned; fabs covers a slightly
    // negative result from rounding.
    const double c = std::fabs(1 - sp * sp) > 0.001 ? std::sqrt(std::fabs(1 - sp * sp)) : 0.0;
    if (std::fabs(c) > 0.001)
    {
        roll = std::atan2((2 * qx * qw + 2 * qz * qy) / c, (1 - 2 * qx * qx - 2 * qy * qy) / c);
        yaw = std::atan2((2 * qx * qy + 2 * qw * qz) / c, (1 - 2 * qy * qy - 2 * qz * qz) / c);
    }
    else
    {
        // With the pitch near 90 degrees up or down, roll and yaw turn about the same line and
        // cannot be separated. Yaw is set to 0 and roll takes the whole turn.
        roll = std::atan2(2 * qx * qw - 2 * qz * qy, 1 - 2 * qx * qx - 2 * qz * qz);
        yaw = std::atan2(0.0, 1.0);
    }
    pitch = std::atan2(sp, c);
}

// ---------------------------------------------------------------- reading rows

namespace
{
// Tables nest as deep as scripts make them (and may hold themselves): a
// table already on the way down, or deeper than this, shows without its
// entries.
constexpr int kMaxDepth = 32;
// Tables shared many times over multiply the rows: past this many rows no
// table's entries are read.
constexpr int kMaxRows = 5000;
// A combo's options are read up to this count (an "n" field may claim
// any size).
constexpr int kMaxOptions = 4096;

bool StartsWith(std::string const& s, char const* prefix)
{
    // A text shorter than the prefix compares as different, so no length test is needed.
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string ValueText(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
    {
        std::size_t length = 0;
        lua_pushvalue(L, index); // lua_tolstring changes numbers in place
        char const* s = lua_tolstring(L, -1, &length);
        std::string out(s, length);
        lua_pop(L, 1);
        return out;
    }
    return {};
}

std::string Format(char const* format, double a, double b = 0, double c = 0)
{
    // Formats use one to three of the numbers, and arguments a format does not use are ignored.
    // All are doubles, so the formats must use floating-point conversions even for whole numbers.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

double NumberField(lua_State* L, int table, char const* name)
{
    lua_getfield(L, table, name);
    // A missing field or one that is not a number counts as 0; a string that reads as a number is
    // accepted.
    const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    return v;
}

int IntField(lua_State* L, int table, char const* name)
{
    return LuaNumberToInt32(NumberField(L, table, name));
}

// A raw string field of the table at index, or nothing.
std::optional<std::string> StringField(lua_State* L, int table, char const* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, table);
    std::optional<std::string> out;
    // Only a real string counts here; a number gives nothing, although ValueText could convert it.
    if (lua_type(L, -1) == LUA_TSTRING)
        out = ValueText(L, -1);
    lua_pop(L, 1);
    return out;
}

std::string NumberCaption(PropertyKey const& key)
{
    if (!key.isNumber)
        return key.text;
    char buffer[24];
    // 7 becomes "07", so keys from 0 to 99 come out in numeric order from the byte-wise sort.
    std::snprintf(buffer, sizeof buffer, "%02d", LuaNumberToInt32(key.number));
    return buffer;
}

// The state of one read. The methods share the Lua stack, and a method that pushes on success
// leaves nothing behind on failure. The set onPath holds the addresses of the tables now being
// walked, and rows counts nested rows over the whole read and not per table.
struct Reader
{
    lua_State* L;
    std::string objectName;
    int object; // absolute index of the object table
    ErrorSink errors;
    std::unordered_set<void const*> onPath;
    int rows = 0;

    // Replaces the table on the top by its raw field of that name when the
    // field is a table (true); otherwise pops it (false).
    bool IntoTableField(std::string const& name)
    {
        if (lua_istable(L, -1))
        {
            lua_pushlstring(L, name.data(), name.size());
            lua_rawget(L, -2);
            lua_remove(L, -2);
            if (lua_istable(L, -1))
                return true;
        }
        lua_pop(L, 1);
        return false;
    }

    // Pushes s_Editor[path] of the table at index when it is a table; false
    // (nothing pushed) otherwise.
    bool PushDescription(int table, std::string const& path)
    {
        lua_pushvalue(L, table);
        // The full dotted path is one key of s_Editor, not a walk through nested tables.
        // IntoTableField pops on failure, so the chain can stop at either step with the stack as
        // it was.
        return IntoTableField("s_Editor") && IntoTableField(path);
    }

    // The template that describes the table at index: its "n_name" field
    // names, after its first character, a global table. Pushes the
    // template's "s_Editor" when it is a table.
    bool PushTemplateEditor(int container)
    {
        const std::optional<std::string> n = StringField(L, container, "n_name");
        // The empty check is needed because substr(1) throws on an empty string. A field "xDoor"
        // leads to the global table "Door".
        if (!n || n->empty())
            return false;
        PushGlobal(L, n->substr(1));
        return IntoTableField("s_Editor");
    }

    bool PushEditorEntry(int editor, std::string const& key)
    {
        lua_pushlstring(L, key.data(), key.size());
        lua_rawget(L, editor);
        if (lua_istable(L, -1))
            return true;
        lua_pop(L, 1);
        return false;
    }

    // The template route: the container's template's s_Editor[key] (or
    // [key + ".[new]"]); with newRowOnly only the latter.
    bool PushTemplateDescription(int container, std::string const& key, bool newRowOnly)
    {
        if (!PushTemplateEditor(container))
            return false;
        const int editor = lua_gettop(L);
        bool found = !newRowOnly && PushEditorEntry(editor, key);
        if (!found)
            found = PushEditorEntry(editor, key + ".[new]");
        // On success the entry lies above the editor table, and removing the table from beneath
        // leaves just the entry. On failure only the table is there to pop.
        if (found)
            lua_remove(L, editor);
        else
            lua_pop(L, 1);
        return found;
    }

    // Calls the function named by a dotted list of names from the table at
    // `from` (the globals when 0) with the argument at argIndex; reads the
    // option table it leaves in "tmp_tab" and sets that back to nil.
    // Pushes the option table (or nil).
    void PushOptionsFromFunction(std::string const& name, int from, int argIndex)
    {
        // Both from and argIndex must be absolute or pseudo indices, because values are pushed
        // before they are used.
        const int top = lua_gettop(L);
        if (from == 0)
            lua_pushvalue(L, LUA_GLOBALSINDEX);
        else
            lua_pushvalue(L, from);
        // "Lists.Doors" looks up Lists in the starting table and then Doors in the result. A step
        // through something that is not a table ends with nil, which is reported below as an
        // undefined function.
        for (std::string const& part : SplitPath(name))
        {
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                lua_pushnil(L);
                break;
            }
            lua_getfield(L, -1, part.c_str());
            lua_remove(L, -2);
        }
        if (lua_isfunction(L, -1))
        {
            lua_pushvalue(L, argIndex);
            // No results are asked for, since the function hands over its list through the global
            // "tmp_tab".
            if (lua_pcall(L, 1, 0, 0) != 0)
            {
                // An error value need not be a string, and lua_tostring then gives null; the fixed
                // text stands in for it.
                if (errors)
                    errors(L, lua_tostring(L, -1) ? lua_tostring(L, -1) : "error in a combo option function");
                lua_settop(L, top);
            }
        }
        else
        {
            if (errors)
                errors(L, ("the combo option function \"" + name + "\" is not defined").c_str());
            lua_settop(L, top);
        }
        // Exactly one value is pushed above top on every route, failures included, and callers
        // count on that.
        lua_settop(L, top);
        lua_getglobal(L, "tmp_tab");
        // Cleared after each use, so a function that sets no list does not pick up the options of
        // the combo before it.
        lua_pushnil(L);
        lua_setglobal(L, "tmp_tab");
    }

    // Fills a combo row's options from the description at desc. For a number
    // value the label map is filled and the current label chosen.
    void FillCombo(Row& row, int desc, int functionTable, int functionArg, bool numberValue, double number,
                   std::string const* functionName)
    {
        const int top = lua_gettop(L);
        // Any value other than nil in the third slot means that the options are plain labels in
        // which a bar has no meaning. The second slot is either the list itself or the name of a
        // function that makes it.
        lua_rawgeti(L, desc, 3);
        const bool labelsOnly = !lua_isnil(L, -1);
        lua_pop(L, 1);
        lua_rawgeti(L, desc, 2);
        if (lua_type(L, -1) == LUA_TSTRING)
        {
            const std::string name = functionName ? *functionName : ValueText(L, -1);
            // The name is popped first so that the function's list takes its place on top, where
            // the table test below expects it.
            lua_pop(L, 1);
            PushOptionsFromFunction(name, functionTable, functionArg);
        }
        if (lua_istable(L, -1))
        {
            const int options = lua_gettop(L);
            const int count = std::min(luaL_getn(L, options), kMaxOptions);
            for (int i = 1; i <= count; ++i)
            {
                lua_rawgeti(L, options, i);
                const bool usable = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER;
                const std::string text = usable ? ValueText(L, -1) : std::string();
                lua_pop(L, 1);
                // An entry that is neither string nor number is skipped and does not end the list.
                if (!usable)
                    continue;
                std::string label, value;
                SplitComboOption(text, labelsOnly, label, value);
                row.options.push_back(label);
                if (numberValue)
                {
                    // With the number 1, the option "On|1" makes "On" the shown value. Text that
                    // is no number reads as 0. If several options share the value, the last one in
                    // the list is shown; if none matches, the value stays empty.
                    const std::int32_t v = std::int32_t(std::strtol(value.c_str(), nullptr, 10));
                    row.labels.Add(label, v);
                    if (double(v) == number)
                        row.value = label;
                }
            }
        }
        lua_settop(L, top);
        // Sorting cannot break the link between label and number, because that link is kept in
        // row.labels and not in the position.
        std::sort(row.options.begin(), row.options.end(), [](std::string const& a, std::string const& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
        });
    }

    // Reads the description at desc into the row's kind; false for a kind
    // that makes no row.
    bool ApplyDescription(Row& row, int desc, PropertyKey const& key, int valueIndex, bool fromTemplate, int container)
    {
        // A description is an array: the kind's name first, then its parameters, which are a table
        // or, for a combo, possibly a function name.
        lua_rawgeti(L, desc, 1);
        const std::string kind = lua_type(L, -1) == LUA_TSTRING ? ValueText(L, -1) : std::string();
        lua_pop(L, 1);
        lua_rawgeti(L, desc, 2);
        // The parameters stay on the stack at this index until the pop at the end, because both
        // lambdas read through it. Missing parameters give an empty text or 0.
        const int params = lua_gettop(L);
        auto param = [&](int i) {
            std::string s;
            if (lua_istable(L, params))
            {
                lua_rawgeti(L, params, i);
                s = ValueText(L, -1);
                lua_pop(L, 1);
            }
            return s;
        };
        auto numberParam = [&](int i) {
            float v = 0;
            if (lua_istable(L, params))
            {
                lua_rawgeti(L, params, i);
                v = lua_isnumber(L, -1) ? LuaNumberToFloat(lua_tonumber(L, -1)) : 0.0f;
                lua_pop(L, 1);
            }
            return v;
        };
        bool made = true;
        const bool isNumber = lua_type(L, valueIndex) == LUA_TNUMBER;
        if (kind == "TextEdit")
        {
            row.kind = RowKind::Plain;
            // The extra row keeps its "[new]" caption; other rows get the padded form of their
            // key.
            if (!row.isNewRow)
                row.caption = NumberCaption(key);
        }
        else if (kind == "BrowseEdit")
        {
            row.kind = RowKind::BrowseEdit;
            row.browse.pattern = param(1);
            row.browse.folder = param(2);
            if (lua_istable(L, params))
            {
                lua_rawgeti(L, params, 3);
                row.browse.stripExtension = lua_toboolean(L, -1) != 0;
                lua_pop(L, 1);
            }
        }
        else if (kind == "SpinEdit")
        {
            row.kind = RowKind::SpinEdit;
            // Without a parameter table the format has two decimals, and the limits and the step
            // are all 0.
            row.spin.format = lua_istable(L, params) ? param(1) : std::string("%0.2f");
            row.spin.minimum = numberParam(2);
            row.spin.maximum = numberParam(3);
            row.spin.step = numberParam(4);
        }
        else if (kind == "ComboBox")
        {
            row.kind = RowKind::ComboBox;
            if (!row.isNewRow)
                row.caption = NumberCaption(key);
            // The option function: a name with "self." is a method of the
            // object; a template's function gets the template's table.
            int from = 0, arg = object;
            std::string name;
            if (lua_type(L, params) == LUA_TSTRING)
            {
                name = ValueText(L, params);
                // "self.GetDoors" becomes "GetDoors", looked up in the object's own table. Each
                // "self." in the name is removed, not just the first.
                if (name.find("self.") != std::string::npos)
                {
                    std::string rest;
                    for (std::size_t i = 0; i < name.size();)
                        if (name.compare(i, 5, "self.") == 0)
                            i += 5;
                        else
                            rest += name[i++];
                    from = object;
                    name = rest;
                }
                else if (fromTemplate && container)
                    arg = container;
            }
            // A null name tells FillCombo to use the second slot as it stands, which is the case
            // when that slot holds the list.
            FillCombo(row, desc, from, arg, isNumber, row.number, name.empty() ? nullptr : &name);
        }
        else
            made = false;
        lua_pop(L, 1);
        return made;
    }

    std::optional<Row> Plain(int valueIndex, PropertyKey const& key, std::string const& path, KeyPath const& keys,
                             int container, bool newRow)
    {
        const std::string k = newRow ? std::string("[new]") : key.Text();
        // Keys with these prefixes give no row. Value does not apply "n_" to tables, so a table
        // under such a key can still appear.
        if (StartsWith(k, "_") || StartsWith(k, "s_") || StartsWith(k, "n_"))
            return std::nullopt;
        Row row;
        row.caption = k;
        row.path = path;
        row.keys = keys;
        row.isNewRow = newRow;
        const int type = lua_type(L, valueIndex);
        if (type == LUA_TSTRING)
            row.value = ValueText(L, valueIndex);
        else if (type == LUA_TNUMBER)
            row.number = LuaNumberToFloat(lua_tonumber(L, valueIndex));
        else if (type == LUA_TBOOLEAN)
            row.boolean = lua_toboolean(L, valueIndex) != 0;

        const int top = lua_gettop(L);
        bool fromTemplate = false;
        int templateContainer = 0;
        // The object's own description wins, first for the exact path and then for the "[new]"
        // form that covers all entries of an array. Only nested values, whose path has a dot, go
        // on to the template.
        bool found = PushDescription(object, path) || PushDescription(object, NewRowPath(path, k));
        if (!found && path.find('.') != std::string::npos)
        {
            // The template of the table that holds the value; for the
            // "[new]" row, of the table that holds the array.
            if (!newRow && container)
            {
                templateContainer = container;
                found = PushTemplateDescription(container, k, false);
            }
            else if (newRow && keys.size() >= 2)
            {
                // For the extra row the keys lead to the array itself, so all but the last lead to
                // the table that holds it: with {"A", "B"} the array is A.B and the template is
                // that of A. The pushed table stays on the stack, because ApplyDescription may
                // pass it to an option function.
                PushAt(L, object, keys, keys.size() - 1);
                templateContainer = lua_gettop(L);
                if (lua_istable(L, templateContainer))
                    found = PushTemplateDescription(templateContainer, keys.back().Text(), false);
            }
            fromTemplate = found;
        }
        if (!found)
        {
            // Without a description the Lua type decides between Bool, Number and Plain. Functions
            // and other types give no row, and neither does a "[new]" row, whose value here is the
            // array.
            lua_settop(L, top);
            if (type == LUA_TBOOLEAN)
                row.kind = RowKind::Bool;
            else if (type == LUA_TNUMBER)
            {
                row.kind = RowKind::Number;
                row.value = Format("%g", row.number);
            }
            else if (type == LUA_TSTRING && !newRow)
                row.kind = RowKind::Plain;
            else
                return std::nullopt;
            return row;
        }
        const bool made = ApplyDescription(row, lua_gettop(L), key, valueIndex, fromTemplate, templateContainer);
        lua_settop(L, top);
        if (!made)
            return std::nullopt;
        if (newRow)
        {
            // The extra row stands for an entry that does not exist yet, so nothing taken from the
            // array may show in it.
            row.value.clear();
            row.number = 0;
        }
        // Comes after the reset above, so that a "[new]" spin row shows "0.00".
        if (row.kind == RowKind::SpinEdit)
            row.value = Format("%.2f", row.number);
        return row;
    }

    std::optional<Row> Value(int valueIndex, PropertyKey const& key, std::string const& path, KeyPath const& keys,
                             int container, int depth)
    {
        // Made absolute because the pushes below would shift a relative index: with 7 values on
        // the stack, -1 becomes 7.
        if (valueIndex < 0)
            valueIndex = lua_gettop(L) + 1 + valueIndex;
        if (!lua_istable(L, valueIndex))
            return Plain(valueIndex, key, path, keys, container, false);
        const std::string k = key.Text();
        if (StartsWith(k, "_") || StartsWith(k, "s_"))
            return std::nullopt;
        // A table with a metatable gives no row. The metatable is pushed only when there is one,
        // so the pop belongs inside the branch.
        if (lua_getmetatable(L, valueIndex))
        {
            lua_pop(L, 1);
            return std::nullopt;
        }
        Row row;
        row.caption = k;
        row.path = path;
        row.keys = keys;
        const std::string cls = StringField(L, valueIndex, "_Class").value_or("");
        // The key's name alone marks a reference. Its entries are not read, so the walk does not
        // go on into the table it holds, and this must be tested before the classes below.
        if (StartsWith(k, "Obj") || StartsWith(k, "r_"))
        {
            row.value = "{Reference}";
            return row;
        }
        if (cls == "Vector")
        {
            row.value = Format("%.4f %.4f %.4f", NumberField(L, valueIndex, "X"), NumberField(L, valueIndex, "Y"),
                               NumberField(L, valueIndex, "Z"));
            return row;
        }
        if (cls == "Color")
        {
            row.kind = RowKind::Colour;
            row.red = std::uint8_t(IntField(L, valueIndex, "R"));
            row.green = std::uint8_t(IntField(L, valueIndex, "G"));
            row.blue = std::uint8_t(IntField(L, valueIndex, "B"));
            row.value = Format("%.0f %.0f %.0f", row.red, row.green, row.blue);
            return row;
        }
        if (cls == "Quaternion")
        {
            double roll, pitch, yaw;
            QuaternionRowAngles(NumberField(L, valueIndex, "W"), NumberField(L, valueIndex, "X"),
                                NumberField(L, valueIndex, "Y"), NumberField(L, valueIndex, "Z"), roll, pitch, yaw);
            // The factor turns radians into degrees, so a quarter turn shows as 90.00.
            row.value = Format("%.2f %.2f %.2f", roll * 57.29578, pitch * 57.29578, yaw * 57.29578);
            return row;
        }
        row.isTable = true;
        row.value = "{...}";
        const int top = lua_gettop(L);
        // The last part of the path is this table's key, so "Items.3" is looked up as
        // "Items.[new]". A top-level path has no later part and is looked up unchanged.
        bool found = PushDescription(object, NewRowPath(path, k));
        if (!found && keys.size() >= 2 && container)
            found = PushTemplateDescription(container, k, false);
        if (found)
        {
            const int desc = lua_gettop(L);
            lua_rawgeti(L, desc, 1);
            const bool combo = lua_type(L, -1) == LUA_TSTRING && ValueText(L, -1) == "ComboBox";
            lua_pop(L, 1);
            if (combo)
            {
                row.kind = RowKind::ComboBox;
                row.caption = NumberCaption(key);
                row.value.clear();
                FillCombo(row, desc, 0, object, false, 0, nullptr);
                // A table shown as a combo is identified by its "n_name". A name that is not among
                // the options leaves the value empty, and the table's entries are still read as
                // children.
                const std::string current = StringField(L, valueIndex, "n_name").value_or("");
                if (std::find(row.options.begin(), row.options.end(), current) != row.options.end())
                    row.value = current;
            }
        }
        lua_settop(L, top);

        void const* self = lua_topointer(L, valueIndex);
        // Each level below holds a few values on the Lua stack.
        if (depth >= kMaxDepth || onPath.count(self) || rows >= kMaxRows || !lua_checkstack(L, 24))
            return row;
        onPath.insert(self);
        bool allNumbers = true;
        // nil starts the walk. lua_next needs the previous key on top, so each turn ends by
        // popping only the value.
        lua_pushnil(L);
        while (lua_next(L, valueIndex))
        {
            PropertyKey childKey;
            // One key that is not a number rules out the "[new]" row. An empty table keeps the
            // flag, so a described empty array can still offer its first entry.
            if (lua_type(L, -2) != LUA_TNUMBER)
                allNumbers = false;
            if (ReadKey(L, -2, childKey))
            {
                // Each row carries the complete key path from the object, which is what lets
                // ReadRow find its entry again later.
                KeyPath childKeys = keys;
                childKeys.push_back(childKey);
                if (std::optional<Row> child =
                        Value(-1, childKey, path + "." + childKey.Text(), childKeys, valueIndex, depth + 1))
                {
                    ++rows;
                    row.children.push_back(std::move(*child));
                }
            }
            lua_pop(L, 1);
        }
        // Removed on the way up, so a table reached by two separate branches is expanded in both;
        // only a table inside itself is cut off.
        onPath.erase(self);
        SortRows(row.children, false); // each child sorted its own rows
        if (allNumbers)
        {
            // The extra row that appends to the array.
            const std::string newPath = path + ".[new]";
            bool described = PushDescription(object, newPath);
            if (!described && keys.size() >= 2 && container)
                described = PushTemplateDescription(container, k, true);
            // Only the existence of the description mattered here. Plain looks it up again, so the
            // stack goes back to its height before the search.
            lua_settop(L, top);
            if (described)
                if (std::optional<Row> extra = Plain(valueIndex, key, newPath, keys, container, true))
                {
                    // The row is passed the array's own keys, since its entry has no key yet;
                    // isNewRow marks the difference.
                    row.children.push_back(std::move(*extra));
                    SortRows(row.children, false);
                }
        }
        return row;
    }
};
} // namespace

ObjectView ReadObject(lua_State* L, std::string const& objectName, ErrorSink errors)
{
    ObjectView view;
    if (!lua_checkstack(L, 24))
        return view;
    const int top = lua_gettop(L);
    PushGlobal(L, objectName);
    // Anything but nil counts as existing, so a global that is not a table gives exists = true
    // with empty lists.
    view.exists = !lua_isnil(L, -1);
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return view;
    }
    Reader reader{L, objectName, lua_gettop(L), errors, {}};
    // With the object itself already on the path, a member that points back to it shows as a table
    // without entries instead of starting the whole walk again.
    reader.onPath.insert(lua_topointer(L, reader.object));
    lua_pushnil(L);
    // lua_next visits only the table's own entries, so what the object gets through an __index
    // does not appear.
    while (lua_next(L, reader.object))
    {
        PropertyKey key;
        if (ReadKey(L, -2, key))
        {
            const std::string k = key.Text();
            const int type = lua_type(L, -1);
            Row row;
            row.caption = k;
            row.keys = {key};
            row.path = k;
            // Applies to the rows built here. Rows under Properties come from the reader instead
            // and keep their own setting.
            row.readOnly = true;
            // Tested before the "_" prefix, which would otherwise put both names among the
            // temporaries.
            if (k == "_Name" || k == "_Class")
            {
                row.value = ValueText(L, -1);
                view.main.push_back(std::move(row));
            }
            else if (StartsWith(k, "_") || StartsWith(k, "s_"))
            {
                if (type == LUA_TNUMBER)
                    row.value = Format("%g", lua_tonumber(L, -1));
                else if (type == LUA_TSTRING)
                    row.value = ValueText(L, -1);
                else if (type == LUA_TBOOLEAN)
                    row.value = lua_toboolean(L, -1) ? "true" : "false";
                else if (type != LUA_TTABLE)
                    row.value = "???";
                // Tables under these prefixes, "s_Editor" among them, appear in no list.
                if (type != LUA_TTABLE)
                    view.temporaries.push_back(std::move(row));
            }
            else if (type == LUA_TFUNCTION)
            {
                row.value = "{lua func}";
                view.functions.push_back(std::move(row));
            }
            else if (std::optional<Row> made = reader.Value(-1, key, k, {key}, reader.object, 1))
                view.properties.push_back(std::move(*made));
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    // Temporaries and functions are not sorted and stay in the order of lua_next, which Lua leaves
    // unspecified.
    SortRows(view.main, false);
    SortRows(view.properties, false); // their rows are sorted already
    return view;
}

std::optional<Row> ReadRow(lua_State* L, std::string const& objectName, KeyPath const& keys, std::string const& path,
                           bool newRow, ErrorSink errors)
{
    // Without keys there is no last key to read, and keys.size() - 1 below would wrap around.
    if (keys.empty() || !lua_checkstack(L, 24))
        return std::nullopt;
    const int top = lua_gettop(L);
    PushGlobal(L, objectName);
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return std::nullopt;
    }
    Reader reader{L, objectName, lua_gettop(L), errors, {}};
    reader.onPath.insert(lua_topointer(L, reader.object));
    // Pushes the table that holds the entry and not the entry itself: for {"Items", 3} that is
    // Items. It serves as the container for the template lookup.
    PushAt(L, reader.object, keys, keys.size() - 1);
    const int container = lua_gettop(L);
    std::optional<Row> row;
    if (lua_istable(L, container))
    {
        // For a "[new]" row the last key leads to the array, which Plain then treats as the value.
        // Otherwise Value reads the entry, with the number of keys as its depth; ReadObject starts
        // at 1 with one key, so the depth limit falls at the same place in both.
        keys.back().Push(L);
        lua_rawget(L, container);
        if (newRow)
            row = reader.Plain(lua_gettop(L), keys.back(), path, keys, container, true);
        else
            row = reader.Value(-1, keys.back(), path, keys, container, int(keys.size()));
    }
    lua_settop(L, top);
    return row;
}

// ---------------------------------------------------------------- typed values

bool ReadTypedNumber(std::string const& text, double& value)
{
    // The whole text must be one finite number; spaces or tabs may follow it. "2.5 " is accepted,
    // while an empty text, "2.5x" and "1e999" are refused, and value is then left unchanged.
    char const* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    if (end == s)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // The last test catches a zero byte inside the string, where strtod stops although more text
    // follows.
    if (*end != '\0' || !std::isfinite(v) || end != s + text.size())
        return false;
    value = v;
    return true;
}

bool ReadThreeNumbers(std::string const& text, double out[3])
{
    char const* s = text.c_str();
    // Each number is read from where the one before it ended, and text after the third is ignored.
    // On "1 x 3" the result is false with out[0] already set, so out counts only when the result
    // is true.
    for (int i = 0; i < 3; ++i)
    {
        char* end = nullptr;
        const double v = std::strtod(s, &end);
        if (end == s || !std::isfinite(v))
            return false;
        out[i] = v;
        s = end;
    }
    return true;
}

// ---------------------------------------------------------------- browse paths

namespace
{
std::vector<std::string> Components(std::filesystem::path const& p)
{
    std::vector<std::string> out;
    for (auto const& part : p)
    {
        const std::string s = part.string();
        // Root, "." and the empty part left by a trailing slash are dropped, so that two spellings
        // of a folder give the same list.
        if (!s.empty() && s != "/" && s != ".")
            out.push_back(s);
    }
    return out;
}

bool SameName(std::string const& a, std::string const& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

// Whether `inside` starts with every component of `base` (letter case
// ignored, as the data tree's paths are); the rest goes to `rest`.
bool Under(std::vector<std::string> const& inside, std::vector<std::string> const& base, std::vector<std::string>& rest)
{
    // At least one part must be left over, so the base folder itself does not count as inside.
    // Comparing whole parts keeps "Data2" from passing as "Data".
    if (inside.size() <= base.size())
        return false;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (!SameName(inside[i], base[i]))
            return false;
    rest.assign(inside.begin() + long(base.size()), inside.end());
    return true;
}
} // namespace

bool BrowseResult(std::string const& chosen, std::string const& root, BrowseParams const& params, std::string& result,
                  std::string& why)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string folder = params.folder;
    // Only the copy is changed; the refusal message shows the folder as the description spells it.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // Both sides are made absolute with "." and ".." resolved before they are compared, because
    // the comparison looks only at names.
    const fs::path rootPath = fs::weakly_canonical(fs::absolute(root, ec), ec);
    const fs::path file = fs::weakly_canonical(fs::absolute(chosen, ec), ec);
    const fs::path data = fs::weakly_canonical(rootPath / "Data", ec);
    const fs::path base = fs::weakly_canonical(rootPath / folder, ec);
    std::vector<std::string> rest, ignored;
    if (ec || !Under(Components(file), Components(data), ignored))
    {
        why = "The file must be inside the data folder: " + chosen;
        return false;
    }
    // The rest is the path relative to the description's folder: with the folder "Data/Sounds",
    // the file "Data/Sounds/doors/open.wav" leaves "doors" and "open.wav".
    if (!Under(Components(file), Components(base), rest))
    {
        why = "The file must be inside " + params.folder + ": " + chosen;
        return false;
    }
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i)
    {
        if (i)
            out += '/';
        // Joined with forward slashes on every platform.
        out += rest[i];
    }
    if (params.stripExtension)
    {
        const std::size_t dot = out.rfind('.');
        const std::size_t slash = out.rfind('/');
        // Only a dot in the file name counts: "doors/open.wav" becomes "doors/open", while
        // "v1.2/open" keeps its folder's dot.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            out.erase(dot);
    }
    // Assigned only on success; after a refusal result is untouched and why holds the reason.
    result = out;
    return true;
}
} // namespace PropertyItems
