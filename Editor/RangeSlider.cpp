/*
 * Draws a two-handled range control and turns mouse and arrow-key input into changes of the range
 * its model holds. The model owns the values and computes the pixel layout from the current client
 * size; painting, hit testing, dragging and key steps ask it for that layout afresh, so no handle
 * position is stored here. Input goes to the model, whose notice comes back through SendChange to
 * the parent window. A drag spans several events and lives in m_dragging, m_target and m_offset,
 * set on the press and used until release or loss of the mouse capture.
 */
#include "Editor/RangeSlider.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>

wxDEFINE_EVENT(EVT_RANGE_CHANGED, wxCommandEvent);

CRangeSlider::CRangeSlider(wxWindow* parent, wxWindowID id, wxPoint const& pos, wxSize const& size, bool horizontal)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS)
{
    m_model.SetHorizontal(horizontal);
    m_model.SetNotice([this](int code) { SendChange(code); });
    // wxAutoBufferedPaintDC requires this style. OnPaint covers the whole client area itself,
    // which is why each Refresh passes false and skips the background erase.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CRangeSlider::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CRangeSlider::OnLeftDown, this);
    // The second press of a quick double click arrives as this event instead of a left-down, so
    // without this binding it would start no drag.
    Bind(wxEVT_LEFT_DCLICK, &CRangeSlider::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CRangeSlider::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CRangeSlider::OnLeftUp, this);
    Bind(wxEVT_KEY_DOWN, &CRangeSlider::OnKeyDown, this);
    // The capture is already gone here, so only the drag state is reset; ReleaseMouse must not be
    // called.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_dragging = false;
        Refresh(false);
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh(false);
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        Refresh(false);
        e.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Refresh(false);
        e.Skip();
    });
}

void CRangeSlider::SetMinMax(double a, double b)
{
    m_model.SetMinMax(a, b);
    Refresh(false);
}

void CRangeSlider::SetRange(double a, double b)
{
    m_model.SetRange(a, b);
    Refresh(false);
}

void CRangeSlider::SetLeft(double x)
{
    m_model.SetLeft(x);
    Refresh(false);
}

void CRangeSlider::SetRight(double x)
{
    m_model.SetRight(x);
    Refresh(false);
}

void CRangeSlider::SetInverted(bool inverted)
{
    m_model.SetInverted(inverted);
    Refresh(false);
}

void CRangeSlider::SetVisibleRange(double a, double b)
{
    m_model.SetVisibleRange(a, b);
    Refresh(false);
}

void CRangeSlider::SetShowVisibleRange(bool show)
{
    if (m_model.SetShowVisibleRange(show))
        Refresh(false);
}

void CRangeSlider::SendChange(int code)
{
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    wxCommandEvent event(EVT_RANGE_CHANGED, GetId());
    event.SetEventObject(this);
    event.SetInt(code);
    // ProcessEvent runs the parent's handler before it returns, so the model's notice is still on
    // the call stack while the handler works. Going through GetEventHandler also reaches handlers
    // pushed onto the parent.
    parent->GetEventHandler()->ProcessEvent(event);
}

int CRangeSlider::Length() const
{
    const wxSize s = GetClientSize();
    return m_model.IsHorizontal() ? s.x : s.y;
}

int CRangeSlider::Thickness() const
{
    const wxSize s = GetClientSize();
    return m_model.IsHorizontal() ? s.y : s.x;
}

namespace
{
// A rectangle given along the track (a) and across it (b), as the corners
// (a0, b0) included and (a1, b1) excluded.
wxRect Oriented(bool horizontal, int a0, int b0, int a1, int b1)
{
    // Ends before their starts collapse to an empty rectangle. With arrow width 10 and both
    // handles at 20, the painted bar would run from 31 to 30 and becomes width 0.
    if (a1 < a0)
        a1 = a0;
    if (b1 < b0)
        b1 = b0;
    return horizontal ? wxRect(a0, b0, a1 - a0, b1 - b0) : wxRect(b0, a0, b1 - b0, a1 - a0);
}

wxPoint OrientedPoint(bool horizontal, int a, int b) { return horizontal ? wxPoint(a, b) : wxPoint(b, a); }
} // namespace

void CRangeSlider::Rectangles(wxRect& leftArrow, wxRect& rightArrow, wxRect& bar) const
{
    // Both layout positions leave out the left arrow's width, hence the extra w for the right
    // arrow. With w = 10, left = 20 and right = 50, the arrows cover pixels 20-29 and 60-69 and
    // the bar 31-58; equal positions put the arrows side by side.
    const RangeSliderModel::Layout l = m_model.LayoutFor(Length(), Thickness());
    const int h = Thickness(), w = l.arrow;
    const bool hz = m_model.IsHorizontal();
    leftArrow = Oriented(hz, l.left, 0, l.left + w, h);
    rightArrow = Oriented(hz, l.right + w, 0, l.right + 2 * w, h);
    bar = Oriented(hz, l.left + w + 1, 0, l.right + w - 1, h);
}

void CRangeSlider::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const bool hz = m_model.IsHorizontal();
    const wxSize size = GetClientSize();
    const int h = Thickness();
    const RangeSliderModel::Layout l = m_model.LayoutFor(Length(), h);
    const int w = l.arrow;

    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);

    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    auto arrow = [&](int start, int target, int tipFrom, int tipTo) {
        const wxRect r = Oriented(hz, start, 0, start + w, h);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(face));
        dc.DrawRectangle(r);
        // The handle being dragged loses its bevel and so looks pressed. Handles of two pixels or
        // less have no room for one.
        if (!(m_dragging && m_target == target) && r.width > 2 && r.height > 2)
        {
            const wxRect in = wxRect(r).Deflate(1);
            dc.SetPen(wxPen(light));
            dc.DrawLine(in.GetLeft(), in.GetTop(), in.GetRight(), in.GetTop());
            dc.DrawLine(in.GetLeft(), in.GetTop(), in.GetLeft(), in.GetBottom());
            dc.SetPen(wxPen(shadow));
            // DrawLine leaves out its end point, so the extra pixel closes the corner.
            dc.DrawLine(in.GetRight(), in.GetTop(), in.GetRight(), in.GetBottom() + 1);
            dc.DrawLine(in.GetLeft(), in.GetBottom(), in.GetRight() + 1, in.GetBottom());
        }
        // The triangle points from its base (tipFrom) to its tip (tipTo).
        const wxPoint tri[3] = {OrientedPoint(hz, tipFrom, h / 3), OrientedPoint(hz, tipFrom, 2 * h / 3),
                                OrientedPoint(hz, tipTo, h / 2)};
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.DrawPolygon(3, tri);
    };
    // Both triangles point towards the bar: the left tip lies at the higher coordinate, the right
    // one at the lower.
    arrow(l.left, 0, l.left + w / 3, l.left + 2 * w / 3);
    arrow(l.right + w, 1, l.right + 5 * w / 3, l.right + 4 * w / 3);

    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    const wxRect bar = Oriented(hz, l.left + w + 1, 1, l.right + w, h - 1);
    dc.DrawRectangle(bar);
    // Painted after the white bar so that the band shows on top of it.
    if (l.band)
    {
        dc.SetBrush(wxBrush(wxColour(255, 255, 150)));
        dc.DrawRectangle(Oriented(hz, l.bandStart, 1, l.bandEnd, h - 1));
    }
    if (HasFocus() && bar.width > 6 && bar.height > 6)
        wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(bar).Deflate(3));
}

void CRangeSlider::OnLeftDown(wxMouseEvent& event)
{
    SetFocus();
    Refresh(false);
    // A further press during a drag must not capture the mouse again or replace the target and
    // offset.
    if (m_dragging)
        return;
    wxRect leftArrow, rightArrow, bar;
    Rectangles(leftArrow, rightArrow, bar);
    const wxPoint p = event.GetPosition();
    wxRect grabbed;
    if (leftArrow.Contains(p))
        m_target = 0, grabbed = leftArrow;
    else if (rightArrow.Contains(p))
        m_target = 1, grabbed = rightArrow;
    else if (bar.Contains(p))
        m_target = 2, grabbed = bar;
    else
        return;
    // Remembering the distance from the centre keeps the handle from jumping to the pointer. An
    // arrow over 20-29 has its centre at 25; pressed at 27 the offset is 2, and moving to 40 asks
    // the model for centre 38.
    const wxPoint centre(grabbed.x + grabbed.width / 2, grabbed.y + grabbed.height / 2);
    m_offset = p - centre;
    m_dragging = true;
    CaptureMouse();
}

void CRangeSlider::OnMotion(wxMouseEvent& event)
{
    if (!m_dragging)
        return;
    const wxPoint at = event.GetPosition();
    const int p = m_model.IsHorizontal() ? at.x - m_offset.x : at.y - m_offset.y;
    const RangeSliderModel::Layout l = m_model.LayoutFor(Length(), Thickness());
    if (m_model.Drag(m_target, p, l.arrow, l.track))
        Refresh(false);
}

void CRangeSlider::OnLeftUp(wxMouseEvent&)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    // ReleaseMouse may only be called by the window that holds the capture.
    if (HasCapture())
        ReleaseMouse();
    Refresh(false);
}

void CRangeSlider::OnKeyDown(wxKeyEvent& event)
{
    if (event.ControlDown())
    {
        // Skipped keys stay available to other handlers and default processing.
        event.Skip();
        return;
    }
    const int key = event.GetKeyCode();
    const bool hz = m_model.IsHorizontal();
    // Up decreases on a vertical track because window y coordinates grow downwards.
    const int decrease = hz ? WXK_LEFT : WXK_UP;
    const int increase = hz ? WXK_RIGHT : WXK_DOWN;
    if (key != decrease && key != increase)
    {
        event.Skip();
        return;
    }
    const RangeSliderModel::Layout l = m_model.LayoutFor(Length(), Thickness());
    if (m_model.Step(key == increase, event.ShiftDown(), l.track))
        Refresh(false);
}
