/*
 * Moves log text from any thread into a styled text control without disturbing a user who is
 * reading it. Append collects the text in pending and posts an event; the handler runs on the
 * control's thread and tries a gentle Flush, and if that is refused a timer forces one after the
 * period. Flush puts the pending text in as one piece and restores the caret, selection and scroll
 * position when the user was not at the end. COutputDlg wraps such a log in a window of its own.
 */
#include "Editor/LogView.h"

#include <wx/sizer.h>
#include <wx/stc/stc.h>

namespace
{
wxDEFINE_EVENT(EVT_LOG_FLUSH, wxThreadEvent);

// FromUTF8 gives an empty string for invalid UTF-8. The bytes are then taken one by one as
// characters, so the message still appears.
wxString ToDisplay(std::string const& text)
{
    wxString s = wxString::FromUTF8(text.c_str(), text.size());
    if (s.empty() && !text.empty())
        s = wxString::From8BitData(text.c_str(), text.size());
    return s;
}
} // namespace

CLogView::CLogView(wxStyledTextCtrl* c, int periodMs) : timer(this, TimerId), period(periodMs)
{
    Bind(EVT_LOG_FLUSH, &CLogView::OnFlushPosted, this, FlushMessage);
    Bind(wxEVT_TIMER, &CLogView::OnTimer, this, TimerId);
    if (c)
        Attach(c);
}

CLogView::~CLogView()
{
    // The timer and the queued flush events both lead back to this object, so both are ended
    // before its members go.
    timer.Stop();
    DeletePendingEvents();
}

bool CLogView::Attach(wxStyledTextCtrl* c)
{
    if (!c || c == control)
        return false;
    control = c;
    control->SetReadOnly(true);
    control->SetEOLMode(wxSTC_EOL_CRLF);
    control->SetUndoCollection(false);
    // Text that waited for a window is shown with the next append.
    return true;
}

void CLogView::Append(std::string const& text, bool convert)
{
    // wxQueueEvent may be called from any thread; the control itself is not touched here.
    if (pending.Append(text, convert, control != nullptr))
        wxQueueEvent(this, new wxThreadEvent(EVT_LOG_FLUSH, FlushMessage));
}

void CLogView::OnFlushPosted(wxThreadEvent&)
{
    // A timer that is already running is left alone. Starting it again with each message would
    // keep pushing the forced flush back.
    if (!Flush(false) && !timer.IsRunning())
        timer.Start(period);
}

void CLogView::OnTimer(wxTimerEvent&)
{
    // While no control is attached Flush fails, and the timer keeps trying.
    if (Flush(true))
        timer.Stop();
}

void CLogView::Insert(std::string const& text)
{
    // The control ignores insertions while it is read-only, also those made by the program.
    control->SetReadOnly(false);
    control->InsertText(control->GetLength(), ToDisplay(text));
    control->SetReadOnly(true);
}

bool CLogView::Flush(bool force)
{
    if (!control)
        return false;
    const std::string text = pending.Take();
    const std::size_t copied = text.size();
    if (copied == 0)
        return true;
    const long anchor = control->GetAnchor();
    const long caret = control->GetCurrentPos();
    const long length = control->GetLength();
    const int lines = control->GetLineCount();
    const int first = control->GetFirstVisibleLine();
    const bool seesEnd = first + control->LinesOnScreen() >= lines;
    if (anchor == length && caret == length && seesEnd)
    {
        Insert(text);
        control->GotoPos(control->GetLength());
        // Consumes just the amount that was inserted, not whatever is pending by now.
        pending.Consume(copied);
        return true;
    }
    if (!force)
        return false;
    updating = true;
    control->Freeze();
    long selAnchor = anchor, selCaret = caret;
    if (anchor != caret)
    {
        const long start = anchor < caret ? anchor : caret;
        const long end = anchor < caret ? caret : anchor;
        const bool nearStart = EditorText::CaretNearerStart(start, end, caret);
        selAnchor = nearStart ? end : start;
        selCaret = nearStart ? start : end;
    }
    Insert(text);
    // The text went in at the end, so the positions saved before still name the same characters.
    control->SetAnchor(selAnchor);
    control->SetCurrentPos(selCaret);
    control->SetFirstVisibleLine(first);
    control->Thaw();
    updating = false;
    pending.Consume(copied);
    return true;
}

void AppendToLogControl(CLogView& log, std::string const& text)
{
    wxStyledTextCtrl* c = log.Control();
    if (!c)
    {
        log.Append(EditorText::WithCarriageReturns(text), false);
        return;
    }
    c->Freeze();
    log.Append(EditorText::WithCarriageReturns(text), false);
    // Append only queues the flush, so this scrolls the text already present. Seeing the end is
    // one of the conditions for Flush to insert at once.
    c->LineScroll(0, c->GetLineCount());
    c->Thaw();
}

COutputDlg::COutputDlg(wxWindow* owner)
    : wxDialog(owner, 240, "Output", wxDefaultPosition, wxSize(432 * 2, 90 * 2),
               wxCAPTION | wxRESIZE_BORDER | wxCLOSE_BOX)
{
    auto* edit = new wxStyledTextCtrl(this, 1198);
    edit->SetWrapMode(wxSTC_WRAP_WORD);
    edit->SetMarginWidth(1, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(edit, 1, wxEXPAND);
    SetSizer(sizer);
    log.Attach(edit);
}

void COutputDlg::AddText(std::string const& text) { AppendToLogControl(log, text); }
