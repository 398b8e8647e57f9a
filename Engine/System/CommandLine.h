#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The engine command line: switches that start with a plus sign, separated
// by blanks; a stretch in double quotes stays one token (quotes included).
// Unknown words ("-game", "editorgame", ...) are ignored, as is a switch
// that needs a value but is the last token.
//
// Parsing fills an EngineCommandLine that starts from the engine object's
// defaults and lists what the menu scripts must learn as typed assignments
// to script table fields. Text values stay data: they are handed to the
// script host as string values, never spliced into script source.

// What the command line decides. Defaults are those of a new engine object.
struct EngineCommandLine
{
    bool connect = false;         // "+connect" was given
    bool dedicated = false;       // "+dedicatedserver"
    bool playback = false;        // "+playrecording"
    bool privateServer = false;   // "+private"
    std::string host;             // server to join
    std::string playerName;
    std::string password;
    std::string interfaceAddress; // network interface for the dedicated server
    std::string recordingName;
    bool recordingNameSet = false; // the recording name starts as "no text"
    std::string mapName;
    int32_t connectionSpeed = 255; // 0..3, 255 = none given
    uint16_t port = 3455;
    double minFrameTime = 0.0;
    int32_t hardwareClass = 0;     // 0 none, 2..6 from "+hwclass"
};

// One assignment of a script table field: Table.Field := a string value or
// an integer value.
struct ScriptFieldAssignment
{
    std::string table;
    std::string field;
    bool isText = false;
    std::string text;
    int32_t number = 0;

    bool operator==(const ScriptFieldAssignment&) const = default;
};

// Tokenises and parses one command line (null counts as empty) into out and
// appends the script assignments, in command-line order, to assignments.
void ParseEngineCommandLine(char const* commandLine, EngineCommandLine& out,
                            std::vector<ScriptFieldAssignment>& assignments);

// The C runtime's decimal reading: leading white space, optional sign,
// digits; no digits gives 0. Values beyond 32 bits saturate instead of
// overflowing.
int32_t CommandLineAtoi(char const* text);
