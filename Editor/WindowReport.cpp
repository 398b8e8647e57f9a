/*
 * Keeps a text file in step with the places of the shown windows. StartWindowReport sets up one
 * repeating timer if the environment asks for it; each tick builds the whole text by walking the
 * window trees depth first and compares it with the text written last. The file is touched on a
 * difference alone.
 */
#include "Editor/WindowReport.h"

#include <cstdio>
#include <cstdlib>

#include <wx/aui/auibook.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

namespace
{
// Blanks would split the name into several fields for a reader of the line, and an empty name
// would drop one, hence "_" and "-".
std::string Name(wxWindow* w)
{
    std::string name = w->GetName().ToStdString();
    for (char& c : name)
        if (c == ' ' || c == '\t' || c == '\n')
            c = '_';
    return name.empty() ? "-" : name;
}

void Line(std::string& text, char const* key, std::string const& name, wxRect const& r)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, " %d %d %d %d\n", r.x, r.y, r.width, r.height);
    text += key;
    text += ' ';
    text += name;
    text += buffer;
}

void Describe(wxWindow* w, std::string& text, int depth)
{
    // Windows nest a few levels deep; the bound only guards the walk.
    if (depth > 64 || !w->IsShownOnScreen())
        return;
    Line(text, std::to_string(w->GetId()).c_str(), Name(w), w->GetScreenRect());
    if (auto* book = dynamic_cast<wxAuiNotebook*>(w))
        for (size_t i = 0; i < book->GetPageCount(); ++i)
        {
            wxAuiTabCtrl* tabs = nullptr;
            int at = -1;
            // A split notebook has several tab strips; FindTab gives the one holding the page and
            // the page's index in it.
            if (!book->FindTab(book->GetPage(i), &tabs, &at) || !tabs || !tabs->IsShownOnScreen())
                continue;
            wxRect r = tabs->GetPage(size_t(at)).rect;
            if (r.IsEmpty())
                continue;
            // The tab's rectangle is relative to its strip, while the report uses screen
            // positions.
            r.SetPosition(tabs->ClientToScreen(r.GetPosition()));
            Line(text, "tab", Name(book->GetPage(i)), r);
        }
    for (wxWindow* child : w->GetChildren())
        Describe(child, text, depth + 1);
}

class WindowReport : public wxTimer
{
public:
    explicit WindowReport(std::string file) : path(std::move(file)) {}

    void Notify() override
    {
        const std::string text = WindowReportText();
        if (text == written)
            return;
        const std::string temporary = path + ".part";
        std::FILE* out = std::fopen(temporary.c_str(), "w");
        if (!out)
            return;
        const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        // fclose writes out what is still buffered, so its result counts as well. The text is
        // remembered after a successful rename only; a failed attempt is repeated at the next
        // tick.
        if (std::fclose(out) == 0 && ok && std::rename(temporary.c_str(), path.c_str()) == 0)
            written = text;
        else
            std::remove(temporary.c_str());
    }

private:
    std::string path, written;
};

// Made once, kept for the run: the toolkit's timers must not be destroyed
// after the toolkit is.
WindowReport* gReport = nullptr;
} // namespace

std::string WindowReportText()
{
    std::string text;
    for (wxWindow* top : wxTopLevelWindows)
        Describe(top, text, 0);
    return text;
}

void StartWindowReport()
{
    char const* file = std::getenv("KILNEDITOR_WINDOW_REPORT");
    // A second call keeps the timer that is already running.
    if (!file || !*file || gReport)
        return;
    gReport = new WindowReport(file);
    gReport->Start(100);
}
