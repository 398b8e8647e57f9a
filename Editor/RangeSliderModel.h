#pragma once

// The state and rules of the range slider, free of windows: the value range
// [min, max], the picked sub-range [left, right], the highlight band, the
// inverted mode, and what a drag or an arrow key does to them in pixels of
// the track. CRangeSlider draws it and feeds it the mouse and the keys; the
// unit tests drive it directly.
//
// Every change that corrects left or right calls the notice function with a
// change code: 0 left changed, 1 right changed, 2 both moved.

#include <functional>

class RangeSliderModel
{
public:
    using Notice = std::function<void(int code)>;

    // Where the handles and the bar sit for a control of the given length
    // and thickness (pixels along and across the track).
    struct Layout
    {
        int arrow = 0;  // the size of each arrow handle: 3/4 of the thickness
        int track = 0;  // the control's length minus two arrows
        int left = 0;   // pixel position of left on the track
        int right = 0;  // pixel position of right on the track
        int bandStart = 0, bandEnd = 0; // the highlight band, pixels from the control's start
        bool band = false;              // whether the band is drawn
    };

    void SetNotice(Notice notice) { m_notice = std::move(notice); }

    // The pair ordered, then mirrored when inverted.
    void SetMinMax(double a, double b);
    // a brought down to b when it is larger; mirrored when inverted.
    void SetRange(double a, double b);
    void SetLeft(double x);
    void SetRight(double x);
    // Mirrors every stored value when the flag changes.
    void SetInverted(bool inverted);
    void SetVisibleRange(double a, double b);
    // Returns whether the flag changed (the control then redraws).
    bool SetShowVisibleRange(bool show);
    void SetHorizontal(bool horizontal) { m_horizontal = horizontal; }

    double GetMin() const { return m_min; }
    double GetMax() const { return m_max; }
    double GetLeft() const { return m_left; }
    double GetRight() const { return m_right; }
    double GetVisibleRangeStart() const { return m_visibleStart; }
    double GetVisibleRangeEnd() const { return m_visibleEnd; }
    bool GetShowVisibleRange() const { return m_showVisible; }
    bool IsInverted() const { return m_inverted; }
    bool IsHorizontal() const { return m_horizontal; }

    // An empty value range (max = min) or a control with no room for a track
    // has no pixel scale: both handles sit at 0 and drags and keys are
    // ignored.
    bool HasScale(int track) const { return track > 0 && m_max > m_min; }

    Layout LayoutFor(int length, int thickness) const;

    // A drag of target 0 (left arrow), 1 (right arrow) or 2 (the bar) to
    // pointer position p along the track (the grabbed part's centre), with
    // the layout's arrow size and track length. Sends the move's notice and
    // returns true, or returns false when the slider has no scale.
    bool Drag(int target, int p, int arrow, int track);

    // An arrow key: decrease (Left, or Up when vertical) or increase, with
    // Shift moving only the right end. Moves by one pixel of the track when
    // that keeps both ends on it; then notifies (code 0 with Shift, else 2)
    // whether or not it moved. Returns false, and does nothing, when one
    // pixel is no positive step.
    bool Step(bool increase, bool shift, int track);

private:
    void Normalise();
    void Notify(int code)
    {
        if (m_notice)
            m_notice(code);
    }
    int Pixel(double value, int track) const;

    double m_min = 0, m_max = 1;
    double m_left = 0, m_right = 1;
    double m_visibleStart = 0, m_visibleEnd = 0;
    bool m_showVisible = false;
    bool m_horizontal = true;
    bool m_inverted = false;
    Notice m_notice;
};
