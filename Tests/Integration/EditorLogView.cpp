// The editor's log control on a real text control (needs a display: run
// under xvfb-run). Text shows at once while the user watches the end; while
// the user reads older text it waits for the control's timer and leaves the
// view and the selection where they were.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/stc/stc.h>

#include "Editor/LogView.h"

namespace
{
// Starts wxWidgets once for the suite, then gives each test its own frame, control and event loop.
// The tests drive that loop by hand, since no main loop runs here.
class LogViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // An unset or empty DISPLAY leaves started false, so each test is skipped instead of
        // trying to open a window.
        char const* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        // wxEntryStart takes argc by reference; static storage keeps it and the array valid after
        // this function returns.
        static int argc = 1;
        static char name[] = "EditorLogViewTests";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }

    void SetUp() override
    {
        if (!started)
            GTEST_SKIP() << "no display";
        frame = new wxFrame(nullptr, wxID_ANY, "log", wxDefaultPosition, wxSize(400, 200));
        control = new wxStyledTextCtrl(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 200));
        frame->Show();
        loop = new wxGUIEventLoop;
        activator = new wxEventLoopActivator(loop);
        // Lets the loop handle the events of showing the window before the test body touches the
        // control.
        Run(std::chrono::milliseconds(100));
    }

    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, when these pointers are still null.
        if (!started)
            return;
        // The activator refers to the loop, so it goes first. The control is a child of the frame
        // and goes with it.
        delete activator;
        delete loop;
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
    }

    // Dispatches events for a while, or until done() holds.
    template <class Done>
    bool RunUntil(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            wxTheApp->ProcessPendingEvents();
            // Tested before the wait, so a condition that already holds returns without
            // dispatching from the loop.
            if (done())
                return true;
            // Waits at most 20 ms for an event, so a quiet loop still rechecks done() and the
            // deadline.
            loop->DispatchTimeout(20);
        }
        // Catches a condition that came true during the last dispatch.
        return done();
    }
    void Run(std::chrono::milliseconds d)
    {
        RunUntil([] { return false; }, d);
    }

    static inline bool started = false;
    wxFrame* frame = nullptr;
    wxStyledTextCtrl* control = nullptr;
    wxGUIEventLoop* loop = nullptr;
    wxEventLoopActivator* activator = nullptr;
};

std::string ManyLines(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "line " + std::to_string(i) + "\n";
    return s;
}
} // namespace

TEST_F(LogViewTest, ShowsAtOnceWhileTheUserWatchesTheEnd)
{
    // A local, so it is destroyed before TearDown destroys the control.
    CLogView log(control, 500);
    log.Append("a\nb", true);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(control->GetText().ToStdString(), "a\r\nb");
    EXPECT_FALSE(log.TimerRunning());
    EXPECT_EQ(log.PendingSize(), 0u);
}

TEST_F(LogViewTest, WaitsForTheTimerWhileTheUserReadsOlderText)
{
    CLogView log(control, 500);
    log.Append(ManyLines(200), false);
    wxTheApp->ProcessPendingEvents();
    // The first batch must be out, or the later pending size could not be put down to the new text
    // alone.
    ASSERT_EQ(log.PendingSize(), 0u);
    // The user goes back to the top and selects a word.
    control->SetFirstVisibleLine(0);
    control->SetSelection(5, 7);
    const long anchor = control->GetAnchor(), caret = control->GetCurrentPos();
    log.Append("newer text\n", false);
    wxTheApp->ProcessPendingEvents();
    EXPECT_GT(log.PendingSize(), 0u);
    EXPECT_TRUE(log.TimerRunning());
    ASSERT_TRUE(RunUntil([&] { return log.PendingSize() == 0; }));
    EXPECT_NE(control->GetText().ToStdString().find("newer text"), std::string::npos);
    EXPECT_EQ(control->GetFirstVisibleLine(), 0);
    EXPECT_EQ(control->GetAnchor(), anchor);
    EXPECT_EQ(control->GetCurrentPos(), caret);
    EXPECT_FALSE(log.TimerRunning());
}

TEST_F(LogViewTest, BackwardSelectionKeepsItsCaretAtTheStart)
{
    CLogView log(control, 500);
    log.Append(ManyLines(50), false);
    wxTheApp->ProcessPendingEvents();
    // Anchor 40 and caret 10 select the same range as 10 to 40; checking both ends separately
    // shows that they were not swapped.
    control->SetAnchor(40);
    control->SetCurrentPos(10); // selected from right to left
    log.Append("more\n", false);
    ASSERT_TRUE(log.Flush(true));
    EXPECT_EQ(control->GetAnchor(), 40);
    EXPECT_EQ(control->GetCurrentPos(), 10);
}

TEST_F(LogViewTest, TextWithoutAControlWaitsForOne)
{
    CLogView log(nullptr, 500);
    log.Append("early ", false);
    // With no control the flush reports false and the text stays queued, ahead of what is appended
    // later.
    EXPECT_FALSE(log.Flush(false));
    log.Attach(control);
    log.Append("late", false);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(control->GetText().ToStdString(), "early late");
}
