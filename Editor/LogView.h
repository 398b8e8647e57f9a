#pragma once

// The log control of the editor's read-only output panes. Text appended from
// any thread is collected under a lock; the control's own thread inserts it
// in one piece: at once when the user watches the end of the text,
// otherwise at most once each period, leaving the view and the selection
// where the user put them.

#include <string>

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/timer.h>

#include "Editor/EditorText.h"

class wxStyledTextCtrl;

class CLogView : public wxEvtHandler
{
public:
    static constexpr int FlushMessage = 1524; // the user message base plus 500
    static constexpr int TimerId = 4711;

    explicit CLogView(wxStyledTextCtrl* control = nullptr, int periodMs = 500);
    ~CLogView() override;
    CLogView(CLogView const&) = delete;
    CLogView& operator=(CLogView const&) = delete;

    // Detaches from the current control when it is another one and takes
    // the new one (its text becomes read-only and unlimited).
    bool Attach(wxStyledTextCtrl* control);
    wxStyledTextCtrl* Control() const { return control; }

    // Any thread. With conversion each line feed gets a carriage return
    // before it.
    void Append(std::string const& text, bool convertLineBreaks);

    // The control's thread: inserts what is pending. Without force it
    // gives up (and the text stays pending) while the user looks
    // elsewhere. True when the text went in.
    bool Flush(bool force);
    bool TimerRunning() const { return timer.IsRunning(); }
    std::size_t PendingSize() const { return pending.Size(); }

private:
    void OnFlushPosted(wxThreadEvent& event);
    void OnTimer(wxTimerEvent& event);
    void Insert(std::string const& text);

    wxStyledTextCtrl* control = nullptr;
    EditorText::LogPending pending;
    wxTimer timer;
    int period;
    bool updating = false;
};

// Appends one piece the way the editor's panes do: "\n" becomes "\r\n",
// redrawing off, the text through the log control, scrolled to the end.
void AppendToLogControl(CLogView& log, std::string const& text);

// The dedicated server's separate "Output" window (dialog 240).
class COutputDlg : public wxDialog
{
public:
    explicit COutputDlg(wxWindow* owner);
    void AddText(std::string const& text);
    CLogView& Log() { return log; }

private:
    CLogView log;
};
