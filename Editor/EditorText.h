#pragma once

// The level editor's text rules that need no window: reading script-error
// texts for the script editor, number fields with range labels, object and
// level names, the editor's command-line options, the dedicated server's
// command line, and the log control's pending text. The windows of the
// editor use these; the unit tests and fuzz targets call them directly.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace EditorText
{
// ---------------------------------------------------------------- script errors

// Where a script error points: the file to open and the line to go to.
struct ScriptLocation
{
    bool found = false;
    std::string file; // as the script editor gets it after "-open:"
    std::string line; // decimal digits
    std::string why;  // when not found: what was missing
};

// Reads "<chunk prefix>file"]:line: text" (a chunk named by its file) or
// "file:line: text" (the prefix "." goes before the file). The line must be
// decimal digits and the file must exist (fileExists decides); otherwise
// nothing is found and why says what was wrong.
ScriptLocation LocateScriptError(std::string const& message,
                                 std::function<bool(std::string const&)> const& fileExists);

// The argument vector that opens the location in the script editor.
std::vector<std::string> ScriptEditorArguments(ScriptLocation const& at);

// ---------------------------------------------------------------- number fields

enum class NumberRead
{
    Number,   // a finite number (or 0 for a text that holds none)
    NotFinite // "nan", "inf" and the like: refused
};

// The field text as a float: leading blanks and tabs skipped, the number
// that follows converted (0 when there is none), at most 31 characters
// read.
NumberRead ReadNumberField(std::string const& text, float& value);

// Checks x against a range label such as "Speed [0, 10)" or "(-inf, 5]".
// Returns true when valid; otherwise message holds the refusal.
bool CheckRangeLabel(double x, std::string const& label, std::string& message);

// ---------------------------------------------------------------- names

// A script name: the first character between 'A' and 'z' (the editor's
// long-standing test) and the whole name of the form [A-Za-z_][A-Za-z0-9_]*,
// so that it can only ever be a name.
bool IsValidScriptName(std::string const& name);

// The level-naming dialog's check: "" when the name may be saved, else
// the refusal ("Project already exist! ..." when folderExists says the
// level folder is there, "Please enter a valid name." for a name that is
// no script name).
std::string CheckNewLevelName(std::string const& name,
                              std::function<bool(std::string const&)> const& folderExists);
// The new-object dialog's check: "" or the refusal.
std::string CheckNewObjectName(std::string const& name, std::function<bool(std::string const&)> const& inUse);

// Blanks (spaces, tabs, line breaks) trimmed at both ends.
std::string Trim(std::string const& text);

// ---------------------------------------------------------------- command line

struct EditorOptions
{
    bool dedicated = false;
    bool start = false;
    bool hasScript = false;
    std::string script;                    // the text after "-script "
    std::string configFile = "config.ini"; // "-cfg name.ini"
    std::string scriptsPack = "lscripts.pak"; // "-lscripts name.pak"
};

// Reads the options from the whole command line as one text.
EditorOptions ReadEditorOptions(std::string const& commandLine);

// The command line as one text, the arguments joined by single spaces.
std::string JoinArguments(int argc, char const* const* argv);

// A map or level name that can go onto the engine's command line.
bool IsServerMapName(std::string const& name);

struct ServerStart
{
    std::string firstMap;
    int port = 3455;
    bool local = false;
    std::string networkInterface; // chosen entry; empty for none
};

// "+dedicatedserver +map %s +port %d" [" +private"] [" +interface " ip].
// The map must be one of existingLevels and a server map name; the
// interface one of the gathered addresses (and longer than 5 characters
// to be used at all). Returns false with why when refused.
bool BuildServerCommandLine(ServerStart const& start, std::vector<std::string> const& existingLevels,
                            std::vector<std::string> const& addresses, std::string& commandLine,
                            std::string& why);

// ---------------------------------------------------------------- resolution list

// "1280x720" -> "1280X720".
std::string ResolutionSetting(std::string const& entry);
// The first entry that begins with the setting (X read as x, case ignored),
// or -1.
int FindResolutionEntry(std::vector<std::string> const& entries, std::string const& setting);

// ---------------------------------------------------------------- command bars

// The bars the profile's "CommandBars" section keeps, each under its name:
// the "Standard Bar" and the "Pathfinding Bar" with the docking manager's
// record of the bar ("name=Pathfinding Bar;caption=...;state=...;dir=1;
// layer=10;row=1;..."; the Standard Bar also as the older 0 or 1, shown or
// hidden), and the "Status Bar" with 0 or 1.
extern char const* const kCommandBarNames[3];

// Checks a bar's docking record before the docking manager reads it: only
// the keys the manager writes, each once, numbers that are whole and in
// range (a side from 1 to 4), and the bar's own name. Returns "" when the
// record may be read, else why not.
std::string CheckBarRecord(std::string const& bar, std::string const& record);

// Checks the profile's docking layout ("NormalLayout4", the docking
// manager's "layout2|record|record|...|dock_size(side,layer,row)=size|"
// text) before the manager reads it: every pane record as
// CheckBarRecord checks a bar's (a side from 1 to 5, the middle being 5),
// every dock size whole and in range, and the pane named viewPane (the
// engine's view) present, shown, docked in the middle and covered by no
// maximised pane. Returns "" when the layout may be read, else why not.
std::string CheckLayout(std::string const& layout, std::string const& viewPane);
// The docking manager's state bits a layout record keeps.
constexpr long kPaneFloating = 1L << 0, kPaneHidden = 1L << 1, kPaneMaximized = 1L << 16;

// Checks the whole section (its entries as name and text): "" when every
// entry names one of the bars and holds what that bar keeps, else why not
// (the first fault found).
std::string CheckCommandBars(std::vector<std::pair<std::string, std::string>> const& entries);

// ---------------------------------------------------------------- key handler helpers

// The H key's overlay byte: 0 -> 3 -> 9 -> 1 -> 0 ...
std::uint8_t NextOverlayByte(std::uint8_t value);
// One demo speed step: up from below 1 adds 0.1, else 1; down from 1 or
// below subtracts 0.1, else 1; the new speed is kept only in [0.5, 4].
float StepDemoSpeed(float speed, bool up);

// ---------------------------------------------------------------- pane hosts

// The vertical offset of a tall pane dragged inside its host: at least
// clipHeight - dialogHeight + 1 and at most -1 (so a pane shorter than its
// host stays at -1).
int ClampInnerOffset(int offset, int clipHeight, int dialogHeight);

// ---------------------------------------------------------------- profiler

// "Bytes sent: %d %s\n" with one "O" for each full 1000 bytes.
std::string ByteCounterLine(char const* what, std::int64_t bytes);

// ---------------------------------------------------------------- log control

// Where the caret stands inside a selection (start, end): true when it is
// nearer the start, so that the selection keeps the caret on its side when
// it is restored. Full positions, whatever the text's length.
bool CaretNearerStart(std::int64_t start, std::int64_t end, std::int64_t caret);

// The pending text of a log control, appended from any thread. Append
// returns true when the caller must post the flush message (no flush is
// posted yet and the control has a window).
class LogPending
{
public:
    bool Append(std::string const& text, bool convertLineBreaks, bool hasWindow);
    // A copy of the pending text; clears the posted flag.
    std::string Take();
    // Removes the first n characters (the ones a flush inserted).
    void Consume(std::size_t n);
    bool Posted() const;
    std::size_t Size() const;

private:
    mutable std::mutex lock;
    std::string pending;
    bool posted = false;
};

// "\n" -> "\r\n" everywhere (the output panes' own line breaks).
std::string WithCarriageReturns(std::string const& text);
} // namespace EditorText
