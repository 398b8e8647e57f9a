#pragma once

// A control that picks a sub-range [left, right] of a value range
// [min, max]: two arrow handles and the bar between them are dragged with
// the mouse, or moved one pixel at a time with the arrow keys (Shift moves
// only the right end). Whenever the range changes the control sends
// EVT_RANGE_CHANGED to its parent at once (not queued): the event's int is
// the change code (0 left changed, 1 right changed, 2 both moved) and its
// event object is the control. The handler may call the control's setters.
//
// In inverted mode every stored value is mirrored (left = -right and so on):
// its users negate the values they read.

#include <wx/control.h>
#include <wx/event.h>

#include "Editor/RangeSliderModel.h"

wxDECLARE_EVENT(EVT_RANGE_CHANGED, wxCommandEvent);

class CRangeSlider : public wxControl
{
public:
    CRangeSlider(wxWindow* parent, wxWindowID id, wxPoint const& pos = wxDefaultPosition,
                 wxSize const& size = wxSize(120, 16), bool horizontal = true);

    void SetMinMax(double a, double b);
    void SetRange(double a, double b);
    void SetLeft(double x);
    void SetRight(double x);
    void SetInverted(bool inverted);
    void SetVisibleRange(double a, double b);
    void SetShowVisibleRange(bool show);

    double GetMin() const { return m_model.GetMin(); }
    double GetMax() const { return m_model.GetMax(); }
    double GetLeft() const { return m_model.GetLeft(); }
    double GetRight() const { return m_model.GetRight(); }
    double GetVisibleRangeStart() const { return m_model.GetVisibleRangeStart(); }
    double GetVisibleRangeEnd() const { return m_model.GetVisibleRangeEnd(); }
    bool GetShowVisibleRange() const { return m_model.GetShowVisibleRange(); }
    bool IsInverted() const { return m_model.IsInverted(); }
    bool IsHorizontal() const { return m_model.IsHorizontal(); }
    bool IsDragging() const { return m_dragging; }

    bool AcceptsFocus() const override { return true; }

protected:
    wxSize DoGetBestSize() const override { return wxSize(120, 16); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void SendChange(int code);
    // Length along the track and thickness across it, in pixels.
    int Length() const;
    int Thickness() const;
    // The arrows' and the bar's rectangles as last laid out.
    void Rectangles(wxRect& leftArrow, wxRect& rightArrow, wxRect& bar) const;

    RangeSliderModel m_model;
    bool m_dragging = false;
    int m_target = 0;
    wxPoint m_offset;
};
