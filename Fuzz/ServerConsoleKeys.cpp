// The server console's line editor under arbitrary key sequences, message
// texts and replaced lines, at a screen width chosen by the input. Checks
// that the cursor, the window over the line and the visible part stay
// inside the line, and that the message list and the history keep their
// limits. The curses screen is replaced by a fixed-size one.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Server/Console.cpp"

namespace
{
int gWidth = 79;
int gRows = 24;

void Require(bool ok, char const* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "console invariant broken: %s\n", what);
        std::abort();
    }
}
} // namespace

void CursConsole::Init() {}
void CursConsole::Shutdown() {}
int CursConsole::Width() const { return gWidth; }
int CursConsole::Rows() const { return gRows; }
bool CursConsole::Update() { return true; }
void CursConsole::Draw() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (std::freopen("/dev/null", "w", stdout), true);
    (void)quiet;
    if (size < 2)
        return 0;
    gWidth = 12 + data[0] % 100;
    gRows = 3 + data[1] % 40;
    static int const kKeys[] = {8, 10, 258, 259, 260, 261, 338, 339, 330, 127, 263, 9};
    constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

    CursConsole c;
    for (size_t i = 2; i < size; ++i)
    {
        const uint8_t b = data[i];
        if (b < kKeyCount)
        {
            c.HandleKey(kKeys[b]);
        }
        else if ((b == 0x10 || b == 0x11) && i + 1 < size)
        {
            // A message or a replaced line of the next byte's length,
            // with a line break in it when the length is odd.
            const int n = data[++i];
            String text("");
            for (int k = 0; k < n; ++k)
                text += (n % 2 && k == n / 2) ? '\n' : char('a' + k % 26);
            if (b == 0x10)
                c.AddLine(text);
            else
                c.SetCurrText(text);
        }
        else
        {
            c.HandleKey(b);
        }
        c.FitVisible();
        c.ExecutePending();

        const int n = c.line.Len();
        Require(c.cursor >= 0 && c.cursor <= n, "cursor inside the line");
        Require(c.windowStart >= 0 && c.windowStart <= (n > 0 ? n : 0), "window start inside the line");
        Require(c.visible.Len() <= gWidth, "visible part fits the width");
        Require(c.lines.Size() <= 100, "at most 100 message lines");
        Require(c.history.Size() <= 200, "at most 200 history entries");
        Require(c.historyIndex >= -2 && c.historyIndex < (c.history.Size() > 0 ? c.history.Size() : 1),
                "history index names an entry or a browsing state");
        for (int k = 0; k < c.lines.Size(); ++k)
            Require(c.lines[k].Len() > 0 && c.lines[k].Len() <= gWidth, "message lines are non-empty and fit");
    }
    return 0;
}
