// The editor's log control against appending each piece to the text
// control at once: 100,000 short pieces into a read-only text control. Needs
// a display (run under xvfb-run); without one both benchmarks are skipped.
#include <cstdlib>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/stc/stc.h>

#include "Bench/BenchPeers.h"
#include "Editor/LogView.h"

namespace
{
// Both benchmarks share one toolkit start and one frame, and each iteration gets a fresh control,
// created and destroyed with the timer paused so that only the appending is measured. StartToolkit
// must succeed before NewControl is called, because a window needs a started wxApp.
constexpr int kPieces = 100000;
char const* const kPiece = "INFO: one short piece\n";

bool StartToolkit()
{
    // -1 means not tried yet, 0 failed and 1 running; the second benchmark reuses the first one's
    // result.
    static int started = -1;
    if (started < 0)
    {
        started = 0;
        char const* display = std::getenv("DISPLAY");
        if (display && *display)
        {
            // Static because wxWidgets may keep these argument pointers after wxEntryStart
            // returns.
            static int argc = 1;
            static char name[] = "BenchLogView";
            static char* argv[] = {name, nullptr};
            wxApp::SetInstance(new wxApp);
            started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit() ? 1 : 0;
        }
    }
    return started == 1;
}

wxStyledTextCtrl* NewControl()
{
    // Made on the first call and shared by later ones; it parents every control.
    static wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(800, 400));
    frame->Show();
    auto* c = new wxStyledTextCtrl(frame, wxID_ANY, wxDefaultPosition, wxSize(800, 400));
    c->SetReadOnly(true);
    return c;
}

void LogViewPieces(benchmark::State& state)
{
    if (!StartToolkit())
        return state.SkipWithError("no display: run under xvfb-run");
    for (auto _ : state)
    {
        state.PauseTiming();
        wxStyledTextCtrl* c = NewControl();
        state.ResumeTiming();
        {
            // The inner scope ends the log's life before its control is destroyed, and inside the
            // timed part.
            CLogView log(c);
            for (int i = 0; i < kPieces; ++i)
                log.Append(kPiece, true);
            // No event loop runs here, so queued events must be delivered by hand.
            wxTheApp->ProcessPendingEvents();
            if (log.PendingSize())
                log.Flush(true);
        }
        benchmark::DoNotOptimize(c->GetLength());
        state.PauseTiming();
        c->Destroy();
        state.ResumeTiming();
    }
}

void AppendTextPieces(benchmark::State& state)
{
    if (!StartToolkit())
        return state.SkipWithError("no display: run under xvfb-run");
    for (auto _ : state)
    {
        state.PauseTiming();
        wxStyledTextCtrl* c = NewControl();
        state.ResumeTiming();
        for (int i = 0; i < kPieces; ++i)
        {
            // Scintilla ignores text changes while read-only, so each piece has to lift the flag.
            c->SetReadOnly(false);
            c->AppendText("INFO: one short piece\r\n");
            c->SetReadOnly(true);
        }
        benchmark::DoNotOptimize(c->GetLength());
        state.PauseTiming();
        c->Destroy();
        state.ResumeTiming();
    }
}
} // namespace

// Three fixed iterations append 300,000 pieces in all.
BENCHMARK(LogViewPieces)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AppendTextPieces)->Unit(benchmark::kMillisecond)->Iterations(3);
GH_BENCH_PEER(LogViewPieces, AppendTextPieces);
