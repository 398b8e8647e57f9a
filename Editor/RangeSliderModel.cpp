/*
 * Keeps a slider's limits and picked ends consistent and turns pixel moves into values. Setting
 * the limits or the ends runs Normalise, which pulls the ends back inside the limits and sends a
 * notice for each correction. Drag and Step do their own clamping and send a single notice at the
 * end. All of this relies on min <= max and left <= right holding beforehand.
 */
#include "Editor/RangeSliderModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

void RangeSliderModel::SetMinMax(double a, double b)
{
    if (a > b)
        std::swap(a, b);
    if (m_inverted)
    {
        // Negation reverses the order, so the larger bound becomes the minimum: 2 and 8 are stored
        // as -8 and -2.
        m_min = -b;
        m_max = -a;
    }
    else
    {
        m_min = a;
        m_max = b;
    }
    Normalise();
}

void RangeSliderModel::SetRange(double a, double b)
{
    if (a > b)
        a = b;
    if (m_inverted)
    {
        m_left = -b;
        m_right = -a;
    }
    else
    {
        m_left = a;
        m_right = b;
    }
    Normalise();
}

void RangeSliderModel::SetLeft(double x)
{
    m_left = std::min(x, m_right);
    Normalise();
}

void RangeSliderModel::SetRight(double x)
{
    m_right = std::max(x, m_left);
    Normalise();
}

void RangeSliderModel::SetInverted(bool inverted)
{
    if (inverted == m_inverted)
        return;
    const double left = m_left, right = m_right, min = m_min, max = m_max;
    const double start = m_visibleStart, end = m_visibleEnd;
    // Negating and swapping keeps each pair ordered and the picked range inside the limits, so
    // Normalise isn't needed: [2, 5] in [0, 10] becomes [-5, -2] in [-10, 0].
    m_left = -right;
    m_right = -left;
    m_min = -max;
    m_max = -min;
    m_visibleStart = -end;
    m_visibleEnd = -start;
    m_inverted = inverted;
}

void RangeSliderModel::SetVisibleRange(double a, double b)
{
    if (m_inverted)
    {
        const double t = a;
        a = -b;
        b = -t;
    }
    if (a > b)
        std::swap(a, b);
    m_visibleStart = std::clamp(a, m_min, m_max);
    m_visibleEnd = std::clamp(b, m_min, m_max);
}

bool RangeSliderModel::SetShowVisibleRange(bool show)
{
    if (show == m_showVisible)
        return false;
    m_showVisible = show;
    return true;
}

void RangeSliderModel::Normalise()
{
    // With limits [0, 10], ends 12 and 15 pass this first block; the second lowers right to 10 and
    // sends 1, then lowers left to 10 and sends 0.
    if (m_min > m_left)
    {
        m_left = m_min;
        Notify(0);
        if (m_left > m_right)
        {
            m_right = m_left;
            Notify(1);
        }
    }
    if (m_right > m_max)
    {
        m_right = m_max;
        Notify(1);
        if (m_left > m_right)
        {
            m_left = m_right;
            Notify(0);
        }
    }
}

int RangeSliderModel::Pixel(double value, int track) const
{
    if (!HasScale(track))
        return 0;
    // Adding 0.5 before the cut to int rounds to the nearest pixel; the clamp keeps the conversion
    // within int's range.
    const double p = (value - m_min) / (m_max - m_min) * track + 0.5;
    return int(std::clamp(p, -1e9, 1e9));
}

RangeSliderModel::Layout RangeSliderModel::LayoutFor(int length, int thickness) const
{
    Layout l;
    l.arrow = thickness * 3 / 4;
    l.track = length - 2 * l.arrow;
    l.left = Pixel(m_left, l.track);
    l.right = Pixel(m_right, l.track);
    if (m_showVisible && m_right > m_visibleStart && m_visibleEnd > m_left)
    {
        l.band = true;
        // The track starts one arrow in from the control's start, hence the added arrow.
        l.bandStart = std::max(l.left + l.arrow, l.arrow + Pixel(m_visibleStart, l.track));
        l.bandEnd = std::min(l.arrow + Pixel(m_visibleEnd, l.track), l.arrow + l.right);
    }
    return l;
}

bool RangeSliderModel::Drag(int target, int p, int arrow, int track)
{
    if (!HasScale(track))
        return false;
    const double r = m_max - m_min;
    int code = 0;
    if (target == 0)
    {
        m_left = double(p - arrow / 2) / track * r + m_min;
        if (m_right <= m_left)
            m_left = m_right;
        if (m_min >= m_left)
            m_left = m_min;
        code = 0;
    }
    else if (target == 1)
    {
        const double before = m_right;
        // The right handle lies beyond the left one, so its centre is 3/2 arrows past its track
        // position: with arrow 14, 21 is taken off.
        m_right = double(p - 3 * arrow / 2) / track * r + m_min;
        if (m_left >= m_right)
            m_right = m_left;
        if (m_right >= m_max)
            m_right = m_max;
        code = m_right != before ? 1 : 0;
    }
    else
    {
        const double d = m_right - m_left;
        const double e = double(p - arrow) / track * r;
        m_right = e + m_min + d / 2;
        m_left = e + m_min - d / 2;
        // At a limit both ends move together, so the bar keeps its width d.
        if (m_min >= m_left)
        {
            m_left = m_min;
            m_right = m_min + d;
        }
        if (m_right >= m_max)
        {
            m_right = m_max;
            m_left = m_max - d;
        }
        code = 2;
    }
    Notify(code);
    return true;
}

bool RangeSliderModel::Step(bool increase, bool shift, int track)
{
    if (!HasScale(track))
        return false;
    const double step = (m_max - m_min) / track;
    if (!(step > 0) || !std::isfinite(step))
        return false;
    // The ends snap to whole steps: in [0, 10] on a track of 100, left 2.04 is step 20 and an
    // increase gives 2.1.
    const long a = std::lround((m_left - m_min) / step);
    const long b = std::lround((m_right - m_min) / step);
    const long d = increase ? 1 : -1;
    const long na = shift ? a : a + d;
    const long nb = b + d;
    // Shift+decrease on an empty range would put right below left: the
    // range stays where it is.
    if (na >= 0 && nb <= track && na <= nb)
    {
        m_left = na * step + m_min;
        m_right = nb * step + m_min;
    }
    Notify(shift ? 0 : 2);
    return true;
}
