#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"

class Texture;

// The loading screen embedded in the KilnMenu. Loading blocks the frame
// loop, so the screen draws and presents its own frames: once when it is
// switched on, then whenever the loader reports progress. A frame shows the
// background, the cycle of full-screen pictures (icons 1 and up) with their
// voice-overs and letters fading in and out, the progress picture of icon 0
// revealed with the percentage, the bottom bar filling, the band of the
// current tip (its text is the scripts' "HUD_ShowTip") and the caption
// naming the level.
//
// A picture, letter or voice-over file that is missing or damaged is
// reported once with an "ERROR:" line naming it; the screen goes on without
// it. The pictures stay loaded for the life of the screen (a texture given
// back while a level is in left the level drawn black on the second render
// device), so each file is read, and reported, once.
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
    // Quiet turns the voice-overs and letters off.
    virtual void Activate(bool on, int kind, String text, bool quiet);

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
    // The picture cycle, the progress picture, the debug line, the letters,
    // the tip band, the level-name hook and the bottom bar.
    void DrawProgress();
    // Plays the current icon's voice-over (stopping the one playing); its
    // length in whole seconds + 3 becomes the icon's display time.
    void PlayVoiceSound();
    int CurrentIcon() const { return currentIcon; }
    int HighestIconShown() const { return highestIcon; }
    int LetterLevel(int index) const { return index >= 0 && index < TableSize ? icons[index].fade : 0; }
    int LetterDirection(int index) const { return index >= 0 && index < TableSize ? icons[index].fadeDir : 0; }
    float DisplayTime(int index) const { return index >= 0 && index < TableSize ? icons[index].displayTime : 0; }
    bool HasPicture(int index) const { return index >= 0 && index < TableSize && icons[index].picture; }
    int VoiceSound() const { return voiceSound; }
    bool VoiceAndLetters() const { return voiceAndLetters; }

    // The engine clock in seconds (tests set their own).
    static double (*Clock)();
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
        // From the screen's picture store, not owned.
        Texture* picture = nullptr;
        Texture* mask = nullptr;
        Texture* letterPicture = nullptr;
        int fade = 0;            // 0 to 255
        signed char fadeDir = 0; // +1 in, -1 out, 0 idle
    };
    struct Picture
    {
        String name;
        Texture* texture; // null: missing or damaged, reported
    };
    struct Tip
    {
        String text;
        int a = 0, b = 0;
    };
    void Cleanup();
    uint8_t Threshold() const;
    bool LetterFading() const;
    void DrawLetter(int index);
    void StopVoice();
    // The texture of a picture file from the store, loading it the first time.
    Texture* LoadPicture(String const& name, char const* what);

    float m_drawnPercent = 0.0f;
    double m_drawnTime = 0.0;
    bool m_fadeFrames = false; // Progress draws a letter's fade to its end
    int m_fadeSteps = 0;       // fade steps taken by the letters drawn
    Texture* background = nullptr;
    Texture* bar = nullptr;
    Texture* barMask = nullptr;
    Icon icons[TableSize];
    Tip tips[TableSize];
    int iconCount = 0, tipCount = 0, currentTip = 0;
    double tipTimer = -9999.0;
    String levelName;
    DynamicArray<Picture> pictures;
    int highestIcon = 0;
    double iconTimer = 0.0;
    int currentIcon = 0;
    bool iconStarted = false;
    int voiceSound = -1;
    bool voiceAndLetters = true;
};
