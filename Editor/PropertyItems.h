#pragma once

// The property inspector's rules that need no window: how a script object
// (a global Lua table) is read into rows of the Properties grid, which item
// kind each value gets from the editor descriptions the scripts attach
// ("s_Editor"), the typed keys that lead from the object to each row, the
// combo item's label map, spin steps, the browse item's path rule and the
// reading of typed numbers. The Properties pane turns the rows into grid
// properties; the write-back (WriteBack.h) uses the keys.
//
// Every key keeps its Lua type: a string key "3D" stays the string "3D",
// a number key 3 stays the number 3. Tables are walked by those keys,
// never by re-reading a caption.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct lua_State;

namespace PropertyItems
{
// ---------------------------------------------------------------- keys

struct PropertyKey
{
    bool isNumber = false;
    double number = 0;
    std::string text;

    static PropertyKey Name(std::string name);
    static PropertyKey Index(double index);

    // The key as a path component: the string itself, an integral number
    // in "%d" form, another number in "%.17g" form.
    std::string Text() const;
    // The number key as an integer when it is one (and in int range).
    bool IsInteger() const;
    void Push(lua_State* L) const;
    bool operator==(PropertyKey const& other) const;
};
using KeyPath = std::vector<PropertyKey>;

// Reads the key on the stack at index (a string or a number); false for
// keys of other types, which make no row.
bool ReadKey(lua_State* L, int index, PropertyKey& key);

// Pushes the value at the end of the keys, starting from the table at
// index (raw reads); nil when a step meets a value that is no table.
// Returns true when every step but the last stood on a table.
bool PushAt(lua_State* L, int tableIndex, KeyPath const& keys, std::size_t count);

// The global table named by name (a raw field of the globals); pushes it
// or nil.
void PushGlobal(lua_State* L, std::string const& name);

// ---------------------------------------------------------------- property paths

// A property path is the description key of a property: its key texts
// from the object down, joined with ".", the array row of any element
// written "[new]" (Points.[new]).
std::vector<std::string> SplitPath(std::string const& path);
std::string JoinPath(std::vector<std::string> const& components);
// The path with every component after the first that equals key replaced
// by "[new]": the description that serves every element of an array.
std::string NewRowPath(std::string const& path, std::string const& key);

// ---------------------------------------------------------------- item kinds

enum class RowKind
{
    Plain,      // a text (read-only rows, strings, TextEdit, tables, vectors, ...)
    Bool,
    Colour,
    Number,     // "%g"
    SpinEdit,
    BrowseEdit,
    ComboBox,
};

struct SpinParams
{
    std::string format = "%0.2f";
    float minimum = 0, maximum = 0, step = 0;
};

// The digits after the point that the spin item's format shows ("%.3f",
// "%0.1f"); 2 for any other format.
int SpinPrecision(SpinParams const& spin);

struct BrowseParams
{
    std::string pattern; // "*.tga"
    std::string folder;  // relative to the parent of the data folder
    bool stripExtension = false;
};

// The combo item's label map: a pair added later wins for the same label.
class ComboLabels
{
public:
    void Add(std::string const& label, std::int32_t value);
    std::optional<std::int32_t> Find(std::string const& label) const;
    bool Empty() const { return map.empty(); }

private:
    std::unordered_map<std::string, std::int32_t> map;
};

// Splits a combo option text: the label is the part before the first "|"
// (the whole text with labelsOnly); the value text the part after it, or
// "-1" when there is none.
void SplitComboOption(std::string const& option, bool labelsOnly, std::string& label, std::string& value);

// A row of the grid, read from the live tables.
struct Row
{
    RowKind kind = RowKind::Plain;
    std::string caption;
    std::string value;  // the text shown
    bool readOnly = false;
    bool isNewRow = false; // the "[new]" row of an array
    bool isTable = false;  // a nested table (its entries are the children)
    std::string path;      // property path (description key)
    KeyPath keys;          // from the object to the value; for a "[new]" row to the array
    double number = 0;
    bool boolean = false;
    std::uint8_t red = 0, green = 0, blue = 0;
    SpinParams spin;
    BrowseParams browse;
    std::vector<std::string> options; // combo labels, sorted
    ComboLabels labels;
    std::vector<Row> children;
};

// Sorts rows by caption, byte by byte, ascending; recursive with deep.
void SortRows(std::vector<Row>& rows, bool deep);

// The four categories of one object.
struct ObjectView
{
    bool exists = false; // the global is not nil
    std::vector<Row> main, properties, temporaries, functions;
};

// Errors of the option functions of combo descriptions: the message, as
// the script host would report it.
using ErrorSink = void (*)(lua_State* L, char const* message);

// Reads the global of that name into rows. A table gives its rows; any
// other value (or none) only the empty categories.
ObjectView ReadObject(lua_State* L, std::string const& objectName, ErrorSink errors);

// Reads one value (at the end of keys from the object) into a row, as the
// pane's rebuild of a container or of a dependent sibling does; path is
// its property path. A "[new]" row is asked for with newRow and the keys
// of its array. Nothing when the value makes no row.
std::optional<Row> ReadRow(lua_State* L, std::string const& objectName, KeyPath const& keys, std::string const& path,
                           bool newRow, ErrorSink errors);

// The rotation of angle w (radians) about the axis (x, y, z) as roll,
// pitch and yaw in radians.
void QuaternionRowAngles(double w, double x, double y, double z, double& roll, double& pitch, double& yaw);

// ---------------------------------------------------------------- typed values

// A typed number: the whole text (blanks around it allowed) read by strtod,
// finite only.
bool ReadTypedNumber(std::string const& text, double& value);
// Three typed numbers separated by blanks (text after the third is
// ignored); finite only.
bool ReadThreeNumbers(std::string const& text, double out[3]);

// ---------------------------------------------------------------- browse paths

// The text a chosen file writes back: its path relative to the base folder
// (root + "/" + folder, the folder relative to the parent of the data
// folder), with "/" separators and, with the strip flag, without its
// extension. Refused (false, why set) for a file outside the data tree
// (root + "/Data") or outside the base folder. Paths are compared after
// resolving "." and ".." and symbolic links; letter case is kept.
bool BrowseResult(std::string const& chosen, std::string const& root, BrowseParams const& params, std::string& result,
                  std::string& why);
} // namespace PropertyItems
