#pragma once

#include "Core/Text/String.h"

class Texture;

// The loading screen embedded in the KilnMenu. Loading blocks the frame
// loop, so the screen draws and presents its own frames: once when it is
// switched on, then whenever the loader reports progress. A frame shows the
// background, the bottom bar filling with the percentage, the band of the
// current tip (its text is the scripts' "HUD_ShowTip") and the caption
// naming the level. The picture cycle, its voice-overs and letters are not
// drawn: the icon records are kept and counted only.
class LoadingScreen
{
public:
    static constexpr int TableSize = 30;

    LoadingScreen() = default;
    LoadingScreen(LoadingScreen const&) = delete;
    LoadingScreen& operator=(LoadingScreen const&) = delete;
    virtual ~LoadingScreen();

    // Switching on loads the textures, lets the scripts fill the icons and
    // tips, takes the exact name of the level's folder for a level named
    // like a multiplayer map, and draws one frame; switching off releases
    // and resets everything. The loading text is emptied either way.
    virtual void Activate(bool on, int kind, String text, bool flag);

    // Advances by steps of the overall count: nothing unless the screen is
    // active and expects steps. Draws again when the percentage moved by
    // more than 0.09, more than 0.02 s passed since the last drawing, or
    // redraw asks for it.
    void Progress(int steps, bool redraw);
    // Replaces the text; with redraw the screen is drawn at once.
    void SetLoadingText(char const* text, bool redraw);
    // The steps from the current target up to target are worth percent
    // percent together. A target equal to the current one would divide by
    // nothing: it is ignored.
    void SetOverall(int target, float percent);
    int GetOverall() const { return OverallSteps; }
    int GetProgress() const { return DoneSteps; }
    // Icon and tip records, indexes 0 to 29; index 0 restarts the count
    // (a negative tip index empties the tips). An index outside the table,
    // or a record past the 30th, is refused (false) and not counted.
    bool SetIcon(int index, int x, int y, String const& texture, String const& voice, String const& letter,
                 float displayTime, float letterX, float letterY, String const& letterTexture, float letterWidth,
                 float letterHeight);
    bool SetLoadingTip(int index, int a, int b, String const& text);
    int IconCount() const { return iconCount; }
    int TipCount() const { return tipCount; }
    String const& LevelName() const { return levelName; }

    // Draws and presents one frame in the active view; false when there is
    // none or the device refused the frame. Without continue mode nothing
    // is drawn (true) unless the screen is active with its background.
    bool Render(bool continueMode);
    // The frame's contents between the device's Lock and Unlock.
    void DrawFrame(bool continueMode);
    // The tip band, the level-name hook and the bottom bar.
    void DrawProgress();
    // Holds the last frame until a key goes down, then switches off.
    void ContinueAfterLoading();

    bool Active = false;
    int OverallSteps = 0;
    float PercentPerStep = 0.0f;
    String Text;
    int DoneSteps = 0;
    float Percent = 0.0f;
    int Draws = 0; // frames drawn through Progress

protected:
    // Draws the screen from Progress (the frame of Render(false)).
    virtual void Draw();

private:
    struct Icon
    {
        int x = 0, y = 0;
        String texture, voice, letter, letterTexture;
        float displayTime = 0, letterX = 0, letterY = 0, letterWidth = 0, letterHeight = 0;
    };
    struct Tip
    {
        String text;
        int a = 0, b = 0;
    };
    void Cleanup();
    uint8_t Threshold() const;

    float m_drawnPercent = 0.0f;
    double m_drawnTime = 0.0;
    Texture* background = nullptr;
    Texture* bar = nullptr;
    Texture* barMask = nullptr;
    Icon icons[TableSize];
    Tip tips[TableSize];
    int iconCount = 0, tipCount = 0, currentTip = 0;
    double tipTimer = -9999.0;
    String levelName;
};
