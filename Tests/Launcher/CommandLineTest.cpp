// The launcher's arguments reach the engine's parser as one text: a word of
// the user's shell that holds a blank stays one token.
#include <gtest/gtest.h>

#include <vector>

#include "Launcher/LauncherGame.h"
#include "System/CommandLine.h"

namespace
{
EngineCommandLine Parse(std::vector<char const*> arguments)
{
    arguments.insert(arguments.begin(), "Grimhold");
    const std::string line = LauncherCommandLine(int(arguments.size()), arguments.data());
    EngineCommandLine parsed;
    std::vector<ScriptFieldAssignment> assignments;
    ParseEngineCommandLine(line.c_str(), parsed, assignments);
    return parsed;
}

TEST(LauncherCommandLine, AShellWordWithABlankStaysOneToken)
{
    struct Case
    {
        std::vector<char const*> arguments;
        char const* name;
        char const* map;
    };
    const Case cases[] = {
        {{"+name", "Big Bob", "+map", "DM_Yard"}, "Big Bob", "DM_Yard"},
        {{"+name", "Bob"}, "Bob", ""},
        // Already in quotes (a shell that passed them on): not quoted twice.
        {{"+name", "\"Big Bob\""}, "Big Bob", ""},
        {{"+name", "'Al'"}, "Al", ""},
        // Two words of the shell stay two tokens.
        {{"+name", "Big", "Bob"}, "Big", ""},
    };
    for (Case const& c : cases)
    {
        const EngineCommandLine parsed = Parse(c.arguments);
        EXPECT_EQ(parsed.playerName, c.name) << c.arguments[1];
        EXPECT_EQ(parsed.mapName, c.map) << c.arguments[1];
    }
}

TEST(LauncherCommandLine, JoinsWithSingleBlanks)
{
    std::vector<char const*> arguments = {"Grimhold", "+connect", "127.0.0.1:3455", "+password", "a b"};
    EXPECT_EQ(LauncherCommandLine(int(arguments.size()), arguments.data()),
              "+connect 127.0.0.1:3455 +password \"a b\"");
    EXPECT_EQ(LauncherCommandLine(1, arguments.data()), "");
}
} // namespace
