/*
 * Checks how message box flags turn into buttons and a default answer, and which route a box
 * takes: printed to stderr in a server process, or passed to an installed handler. The flag tests
 * are tables of cases run through one loop. The server flag and the handler are process-wide, so
 * tests that set them put them back before they end. Environment does the same for the variables
 * that decide whether there is a display.
 */
#include "Platform/Window/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct DefaultCase
{
    unsigned flags;
    int answer;
};

TEST(WindowMessageBox, DefaultAnswerFollowsButtonSetAndDefaultButton)
{
    // The flags combine a button set, a default button and display options. Topmost and the error
    // icon leave the answer as it was, and a second default button on a box with only OK still
    // answers OK.
    DefaultCase const cases[] = {
        {MessageBoxOk, MessageBoxAnswerOk},
        {MessageBoxOk | MessageBoxDefaultButton2, MessageBoxAnswerOk},
        {MessageBoxOkCancel, MessageBoxAnswerOk},
        {MessageBoxOkCancel | MessageBoxDefaultButton2, MessageBoxAnswerCancel},
        {MessageBoxAbortRetryIgnore, MessageBoxAnswerAbort},
        {MessageBoxAbortRetryIgnore | MessageBoxDefaultButton2, MessageBoxAnswerRetry},
        {MessageBoxAbortRetryIgnore | MessageBoxDefaultButton3, MessageBoxAnswerIgnore},
        {MessageBoxYesNoCancel | MessageBoxDefaultButton3, MessageBoxAnswerCancel},
        {MessageBoxYesNo, MessageBoxAnswerYes},
        {MessageBoxYesNo | MessageBoxDefaultButton2 | MessageBoxTopmost, MessageBoxAnswerNo},
        {MessageBoxRetryCancel | MessageBoxIconError, MessageBoxAnswerRetry},
        {0xE, MessageBoxAnswerOk}, // unknown button set behaves as OK
    };
    for (auto const& c : cases)
        EXPECT_EQ(MessageBoxDefaultAnswer(c.flags), c.answer) << std::hex << c.flags;
}

TEST(WindowMessageBox, ServerProcessPrintsCaptionAndTextAndNeverBlocks)
{
    SetMessageBoxServerProcess(true);
    // Capturing starts before both calls, so err holds the two boxes in order.
    testing::internal::CaptureStderr();
    int answer = ShowMessageBox("Tried something", "ERROR", MessageBoxYesNo | MessageBoxDefaultButton2);
    int nullAnswer = ShowMessageBox(nullptr, nullptr, MessageBoxOk);
    std::string err = testing::internal::GetCapturedStderr();
    // The flag outlasts the test; left set, it would keep the later handler test from reaching its
    // handler.
    SetMessageBoxServerProcess(false);
    EXPECT_EQ(answer, MessageBoxAnswerNo);
    EXPECT_EQ(nullAnswer, MessageBoxAnswerOk);
    // The format is caption, colon, space, text and newline. Null strings print as empty, which
    // leaves ": " for the second box.
    EXPECT_EQ(err, "ERROR: Tried something\n: \n");
}
TEST(WindowMessageBox, ButtonsGoLeftToRightWithTheDefaultAnswerOnTheDefaultButton)
{
    struct Case
    {
        unsigned flags;
        std::vector<std::string> labels;
        std::vector<int> answers;
        int defaultIndex;
    };
    // A default button beyond the last one falls back to the last: YesNo with DefaultButton3 gives
    // index 1, the No button.
    Case const cases[] = {
        {MessageBoxOk, {"OK"}, {MessageBoxAnswerOk}, 0},
        {MessageBoxOkCancel | MessageBoxDefaultButton2, {"OK", "Cancel"}, {MessageBoxAnswerOk, MessageBoxAnswerCancel}, 1},
        {MessageBoxAbortRetryIgnore | MessageBoxTopmost | MessageBoxForeground,
         {"Abort", "Retry", "Ignore"},
         {MessageBoxAnswerAbort, MessageBoxAnswerRetry, MessageBoxAnswerIgnore},
         0},
        {MessageBoxYesNoCancel | MessageBoxDefaultButton3,
         {"Yes", "No", "Cancel"},
         {MessageBoxAnswerYes, MessageBoxAnswerNo, MessageBoxAnswerCancel},
         2},
        {MessageBoxYesNo | MessageBoxDefaultButton3, {"Yes", "No"}, {MessageBoxAnswerYes, MessageBoxAnswerNo}, 1},
        {MessageBoxRetryCancel, {"Retry", "Cancel"}, {MessageBoxAnswerRetry, MessageBoxAnswerCancel}, 0},
        {0xE, {"OK"}, {MessageBoxAnswerOk}, 0},
    };
    for (auto const& c : cases)
    {
        const MessageBoxButtons b = MessageBoxButtonsOf(c.flags);
        // Fatal on a mismatch, because the loop runs to b.count and would index past the expected
        // vectors.
        ASSERT_EQ(b.count, int(c.labels.size())) << std::hex << c.flags;
        for (int i = 0; i < b.count; ++i)
        {
            EXPECT_EQ(b.labels[i], c.labels[i]) << std::hex << c.flags;
            EXPECT_EQ(b.answers[i], c.answers[i]) << std::hex << c.flags;
        }
        EXPECT_EQ(b.defaultIndex, c.defaultIndex) << std::hex << c.flags;
        // Ties the two functions together: the button marked as default must carry the answer
        // given when no box is shown.
        EXPECT_EQ(b.answers[b.defaultIndex], MessageBoxDefaultAnswer(c.flags)) << std::hex << c.flags;
    }
}

// Restores the variables a case changed.
class Environment
{
public:
    // A null value removes the variable, which is a different case from setting it to an empty
    // string.
    void Set(char const* name, char const* value)
    {
        char const* old = std::getenv(name);
        // The old value is copied before the change, since setenv may invalidate the pointer
        // getenv returned. The flag had tells an unset variable from an empty one.
        saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment()
    {
        // Undone in reverse, so a name set twice ends with the value it had before the first Set.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
    }

private:
    struct Saved
    {
        std::string name, value;
        bool had;
    };
    std::vector<Saved> saved;
};

TEST(WindowMessageBox, ADisplayIsThereOnlyWithAnX11OrWaylandDisplayAndARealVideoDriver)
{
    struct Case
    {
        char const* display;
        char const* wayland;
        char const* driver;
        bool server;
        bool shown;
    };
    // Empty display names count as none. The offscreen and dummy drivers, or a server process,
    // give no display even when DISPLAY is set.
    Case const cases[] = {
        {nullptr, nullptr, nullptr, false, false}, {"", "", nullptr, false, false},
        {":7", nullptr, nullptr, false, true},     {nullptr, "wayland-0", nullptr, false, true},
        {":7", nullptr, "x11", false, true},       {":7", nullptr, "offscreen", false, false},
        {":7", nullptr, "dummy", false, false},    {":7", nullptr, nullptr, true, false},
    };
    for (auto const& c : cases)
    {
        // Made inside the loop, so one case's variables are restored before the next case sets its
        // own.
        Environment env;
        env.Set("DISPLAY", c.display);
        env.Set("WAYLAND_DISPLAY", c.wayland);
        env.Set("SDL_VIDEODRIVER", c.driver);
        SetMessageBoxServerProcess(c.server);
        EXPECT_EQ(MessageBoxHasDisplay(), c.shown)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
            << (c.driver ? c.driver : "-") << " " << c.server;
        SetMessageBoxServerProcess(false);
    }
}

std::string gHandled;
// Answers Ignore, which an OK box does not offer, so the test can tell that the answer came from
// here. Null caption or text must arrive as empty strings, because both are used to build a
// std::string.
int Handler(char const* text, char const* caption, unsigned flags)
{
    gHandled += std::string(caption) + "|" + text + "|" + std::to_string(flags & MessageBoxButtonMask) + ";";
    return MessageBoxAnswerIgnore;
}

TEST(WindowMessageBox, AnInstalledHandlerShowsTheBoxesAndGivesTheAnswer)
{
    SetMessageBoxHandler(Handler);
    testing::internal::CaptureStderr();
    const int a = ShowMessageBox("Pack or directory not found:", "../data/x.pak", MessageBoxOk | MessageBoxTopmost);
    const int b = ShowMessageBox(nullptr, nullptr, MessageBoxAbortRetryIgnore);
    const std::string err = testing::internal::GetCapturedStderr();
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(a, MessageBoxAnswerIgnore);
    EXPECT_EQ(b, MessageBoxAnswerIgnore);
    // gHandled gathers both calls. Masking drops Topmost, leaving 0 for the OK box, and 2 is the
    // AbortRetryIgnore set.
    EXPECT_EQ(gHandled, "../data/x.pak|Pack or directory not found:|0;||2;");
    EXPECT_EQ(err, "") << "the handler reports the box itself";
    testing::internal::CaptureStderr();
    // With the handler removed, the server process prints the box and gives the default answer
    // again.
    SetMessageBoxServerProcess(true);
    EXPECT_EQ(ShowMessageBox("back", "Layer", MessageBoxOk), MessageBoxAnswerOk);
    SetMessageBoxServerProcess(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Layer: back\n");
}
} // namespace
