#include "Menu/LoadingScreen.h"

#include <chrono>

namespace
{
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

void LoadingScreen::Activate(bool on, int, String, bool) { Active = on; }

void LoadingScreen::Progress(int steps, bool redraw)
{
    if (!Active || OverallSteps == 0)
        return;
    DoneSteps += steps;
    Percent += static_cast<float>(steps) * PercentPerStep;
    if (Percent > 100.0f)
        Percent = 100.0f;
    const double now = Now();
    if (redraw || Percent - m_drawnPercent > 0.09f || now - m_drawnTime > 0.02)
    {
        m_drawnPercent = Percent;
        m_drawnTime = now;
        ++Draws;
        Draw();
    }
}

void LoadingScreen::SetLoadingText(char const* text, bool redraw)
{
    Text = String(text ? text : "");
    if (redraw)
        Progress(0, true);
}
