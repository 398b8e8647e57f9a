#pragma once

// The write-back of a changed Properties row into the live script object.
//
// A value typed into the grid changes the object in place: a copy of the
// object is taken with the scripts' Clone, the value is stored (numbers
// read by strtod, finite only; texts as string values; "&Name" a copy of
// the global table Name; "-remove-" / "-insert-" through table.remove and
// table.insert), and the object's Apply gets the copy. Everything goes
// through the Lua API: no typed text is ever run as Lua. The first script
// error stops the write-back; the pane then shows the whole object again.

#include <cstdint>
#include <functional>
#include <string>

#include "Editor/PropertyItems.h"

struct lua_State;

namespace PropertyItems
{
struct EditTarget
{
    std::string objectName;
    KeyPath keys;          // to the edited value; for the "[new]" row, to its array
    bool newRow = false;
    RowKind kind = RowKind::Plain;
    ComboLabels const* labels = nullptr; // a combo row's label map
    std::uint8_t red = 0, green = 0, blue = 0; // a colour row's colour
    // Whether the edited row's parent shows a row captioned so (the
    // dependent refresh touches only a sibling that is shown).
    std::function<bool(std::string const&)> hasSibling;
};

enum class WriteOutcome
{
    NotFound,    // no object of that name: nothing ran
    Ignored,     // a "[new]" row given nothing to add
    Written,     // the statements ran (a value that changes nothing included)
    Refused,     // the typed value was refused; the object got Apply unchanged
    ScriptError, // a script call failed; the rest did not run
};

struct WriteBackResult
{
    WriteOutcome outcome = WriteOutcome::Written;
    std::string message;    // the box text, the refusal or the script error
    bool structural = false; // elements were inserted or removed
    KeyPath container;      // the table whose rows to rebuild; empty: the whole object
    KeyPath written;        // where the value went (the new index after an append)
    bool dependent = false; // a sibling row depends on the edited one
    std::string dependentCaption;
    KeyPath dependentKeys;
    std::string dependentPath;
};

WriteBackResult WriteBack(lua_State* L, EditTarget const& target, std::string const& text);
} // namespace PropertyItems
