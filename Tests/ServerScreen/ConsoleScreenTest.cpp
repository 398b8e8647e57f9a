// The server console in curses mode, on a pseudo-terminal of the test: the
// screen side (Server/ConsoleScreen.cpp) and the editing rules
// (Server/Console.cpp) are the program's own, compiled into this test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Platform/Window/MessageBox.h"
#include "Server/Console.cpp"
#include "Server/ConsoleScreen.cpp"

namespace
{
// A pseudo-terminal of 80 x 24; the test reads what was drawn on it.
struct Terminal
{
    int master = -1, slave = -1;
    Terminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        ioctl(slave, TIOCSWINSZ, &size);
    }
    ~Terminal()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
    // Everything written to the terminal so far.
    std::string Drawn() const
    {
        std::string out;
        char b[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN))
        {
            const ssize_t n = read(master, b, sizeof(b));
            if (n <= 0)
                break;
            out.append(b, size_t(n));
        }
        return out;
    }
};

struct CursesConsole : ::testing::Test
{
    void SetUp() override
    {
        // The fault is checked in a forked child that keeps this folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "consolescreenXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::filesystem::current_path(dir);
        ASSERT_GE(terminal.slave, 0) << "no pseudo-terminal";
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
    }
    std::string Log() const
    {
        std::ifstream in(dir / "memory.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // In the child: the console on the terminal, with the server's box
    // handler, as GHServer starts it.
    void StartOnTerminal()
    {
        dup2(terminal.slave, STDIN_FILENO);
        dup2(terminal.slave, STDOUT_FILENO);
        setenv("TERM", "xterm", 1);
        SetMessageBoxServerProcess(true);
        SetMessageBoxHandler(CursConsole::BoxHandler);
        GCursConsole.Init();
        if (!GCursConsole.IsCursesMode())
        {
            std::fprintf(stderr, "curses did not start\n");
            std::_Exit(3);
        }
    }
    Terminal terminal;
    std::filesystem::path previous;
    std::filesystem::path dir;
};

// A damaged guard of a console block shows the "Memory Assert Failed!" box,
// whose line goes among the message lines and pushes out the oldest. When
// that oldest line is the damaged block, the server still stops once, at
// the first fault, with the box on the screen and the finding in
// memory.log.
TEST_F(CursesConsole, ADamagedGuardStopsTheServerOnceWithItsBox)
{
    struct Case
    {
        char const* what;
        std::function<void(CursConsole&)> damage;
        char const* finding;
        char const* onScreen;  // on the terminal, or null
        char const* onStderr;  // a box that went to standard error, or ""
    };
    const Case cases[] = {
        {"a write past the oldest message line, found when a new line pushes it out",
         [](CursConsole& c)
         {
             c.AddLine(String("abc"));
             const_cast<char*>(c.lines.Text(0))[4] = 'x';
             for (int i = 0; i < c.lineLimit; ++i)
                 c.AddLine(String("more"));
         },
         "because of an overrun:", "Memory Assert Failed!", ""},
        {"a write before the oldest message line",
         [](CursConsole& c)
         {
             c.AddLine(String("abc"));
             const_cast<char*>(c.lines.Text(0))[-1] = 'x';
             for (int i = 0; i < c.lineLimit; ++i)
                 c.AddLine(String("more"));
         },
         "because of an underrun:", "Memory Assert Failed!", ""},
        {"a damaged history entry whose box pushes out a damaged oldest line: the second box goes to stderr",
         [](CursConsole& c)
         {
             c.AddLine(String("abc"));
             const_cast<char*>(c.lines.Text(0))[4] = 'x';
             for (int i = 1; i < c.lineLimit; ++i)
                 c.AddLine(String("more"));
             c.AddHistory(String("a"));
             c.AddHistory(String(""));
             const_cast<char*>(c.history.Text(1))[-1] = 'x';
             c.AddHistory(String("b"));
         },
         "because of an underrun:", nullptr, "Memory Assert Failed!: 12"},
    };
    for (Case const& k : cases)
    {
        SCOPED_TRACE(k.what);
        std::filesystem::remove(dir / "memory.log");
        terminal.Drawn();
        EXPECT_EXIT(
            {
                StartOnTerminal();
                k.damage(GCursConsole);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGTRAP), k.onStderr);
        const std::string log = Log();
        EXPECT_NE(log.find(std::string("[!] A memory allocation unit was corrupt ") + k.finding), std::string::npos)
            << log;
        const size_t first = log.find("[!] A memory allocation unit was corrupt");
        if (!k.onStderr[0])
        {
            EXPECT_EQ(log.find("[!] A memory allocation unit was corrupt", first + 1), std::string::npos)
                << "one fault, found once\n"
                << log;
        }
        if (k.onScreen)
        {
            const std::string drawn = terminal.Drawn();
            EXPECT_NE(drawn.find(k.onScreen), std::string::npos) << "the box on the screen";
            EXPECT_NE(drawn.find("[any key]"), std::string::npos) << "the box on the screen";
        }
    }
}
} // namespace
