// The multiplayer rows of KMENU that leave the menu: web links, and the
// ports a game start is given.

#include "MenuFixture.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Window/WebLink.h"

namespace
{
TEST(WebLinks, OnlyWebLinksWithoutControlCharactersOrBlanks)
{
    struct Case
    {
        char const* url;
        bool ok;
    } const cases[] = {
        {"https://example.org", true},      {"http://example.org/a?b=c", true}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},     {"https://", false},                {"https://a b", false},
        {"https://a\nb", false},            {"http://a\x01", false},            {"http://a\x7f", false},
        {"", false},                        {"ftp://example.org", false},       {" https://example.org", false},
        {"HTTPS://example.org", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.ok, IsOpenableWebLink(c.url)) << c.url;
    EXPECT_FALSE(IsOpenableWebLink(nullptr));
}

// Puts a script named xdg-open in a temporary directory at the front of PATH, so a started link
// leaves its arguments in a file and no browser opens. PATH and DISPLAY belong to the whole
// process and are put back in TearDown.
class LaunchUrl : public menutest::MenuFixture
{
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        char pattern[] = "/tmp/ghurlXXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        dir = mkdtemp(pattern) ? pattern : "";
        ASSERT_FALSE(dir.empty());
        // A stand-in opener that writes down its arguments, one a line.
        std::ofstream(dir + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> " << dir
                                          << "/opened.tmp; done\nmv " << dir << "/opened.tmp " << dir << "/opened\n";
        // Without the execute bit the search through PATH would pass over the script.
        std::filesystem::permissions(dir + "/xdg-open", std::filesystem::perms::owner_all);
        char const* path = std::getenv("PATH");
        savedPath = path ? path : "";
        char const* display = std::getenv("DISPLAY");
        savedDisplay = display ? display : "";
        hadDisplay = display != nullptr;
        // The old PATH stays behind the new directory because the script itself needs mv.
        setenv("PATH", (dir + ":" + savedPath).c_str(), 1);
        setenv("DISPLAY", ":77", 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        // A variable that was absent is removed again, since an empty DISPLAY is not the same as
        // none.
        if (hadDisplay)
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        MenuFixture::TearDown();
    }
    // The opener's arguments, once it has finished (10 s at most).
    std::string Opened()
    {
        // The script renames opened.tmp to opened as its last step, so once the file exists it is
        // complete. After a timeout the stream does not open and the result is empty.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(dir + "/opened") && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        std::ifstream f(dir + "/opened");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string dir, savedPath, savedDisplay;
    bool hadDisplay = false;
};

TEST_F(LaunchUrl, AWebLinkStartsTheOpenerWithExactlyThatArgument)
{
    Run("KMENU.LaunchURL('file:///etc/passwd') KMENU.LaunchURL('https://a b') KMENU.LaunchURL('')");
    // A shell would split this at the semicolon and the bar and expand the $(x); as one argument
    // it arrives unchanged.
    Run("KMENU.LaunchURL('https://example.org/?q=a;b|c$(x)')");
    EXPECT_EQ("https://example.org/?q=a;b|c$(x)\n", Opened()) << "one argument, no shell, nothing refused started";

    // Without a display nothing starts.
    unsetenv("DISPLAY");
    EXPECT_FALSE(OpenWebLink("https://example.org"));
}

class GameStarts : public menutest::MenuFixture
{
};

TEST_F(GameStarts, PortsOutsideTheirRangeAreRefusedBeforeAnythingHappens)
{
    // Replaces the script's own NewLevel with a counter, which shows whether a start got as far as
    // leaving the level.
    Run("Game.left = 0 function Game:NewLevel() Game.left = Game.left + 1 end");
    // Ports end at 65535, so 65536 is the first value too high.
    for (char const* call : {"KMENU.StartServer('', '', 'DM_Sacred', '', 70000)",
                             "KMENU.StartServer('', '', 'DM_Sacred', '', -1)",
                             "KMENU.JoinServer('', '', '', '127.0.0.1', 65536)"})
    {
        EXPECT_EQ("false", Eval(call)) << call;
    }
    EXPECT_EQ("0", Eval("Game.left")) << "no level was left";
    EXPECT_FALSE(menu->loadingScreen.Active);
    EXPECT_EQ(EngineStateLocalGame, GEngine->state);
}
} // namespace
