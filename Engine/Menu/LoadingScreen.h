#pragma once

#include "Core/Text/String.h"

// The loading screen embedded in the KilnMenu.
class LoadingScreen
{
public:
    virtual ~LoadingScreen() = default;
    // Switching it on loads its textures and lets the scripts fill its icons
    // and tips.
    virtual void Activate(bool on, int kind, String text, bool flag);

    // Advances by steps of the overall count: nothing unless the screen is
    // active and expects steps. Draws again when the percentage moved by
    // more than 0.09, more than 0.02 s passed since the last drawing, or
    // redraw asks for it.
    void Progress(int steps, bool redraw);
    // Replaces the text; with redraw the screen is drawn at once.
    void SetLoadingText(char const* text, bool redraw);

    bool Active = false;
    int OverallSteps = 0;
    float PercentPerStep = 0.0f;
    String Text;
    int DoneSteps = 0;
    float Percent = 0.0f;
    int Draws = 0; // times the screen was drawn

protected:
    // Draws the screen; the menu's drawing comes with the menus.
    virtual void Draw() {}

private:
    float m_drawnPercent = 0.0f;
    double m_drawnTime = 0.0;
};
