#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Text/String.h"
#include "Hud/Overlays/ClassSelector.h"

class Texture;

// A picture button of the map-select screen: normal, highlighted and
// pressed pictures with a short cross-fade, an optional glow pulse, a
// description shown while under the mouse, and the left-button click of
// the menu items (pressed on the press, accepted on a release over it).
// Positions are in the 1024 x 768 virtual screen.
class MapButton
{
public:
    explicit MapButton(String const& buttonName);
    ~MapButton();
    MapButton(MapButton const&) = delete;
    MapButton& operator=(MapButton const&) = delete;

    void SetTextures(char const* normal, char const* lit, char const* pressedName);
    void SetGlowTexture(char const* name);
    void SetPosition(int px, int py)
    {
        x = px;
        y = py;
    }
    void SetDescPosition(int px, int py)
    {
        descX = px;
        descY = py;
    }

    void UpdateScale();
    void CalcPosition();
    void CalcSize();
    // Under the mouse (pixels, bounds included); plays the light-on sound
    // once when the mouse comes over an enabled button.
    bool CheckIfUnderMouse(int mx, int my);
    // Press of the left button: pressed when under the mouse and enabled.
    // Release over a pressed, enabled button with an action: accept sound,
    // true (the caller starts the action).
    bool SendEvent(int event, int key);
    void Render();
    void RenderDesc();

    String name, description, action, lightOnSound, acceptSound;
    bool disabled = false, pressed = false, underMouse = false;
    int x = 0, y = 0, descX = 80, descY = 680;
    int screenX = 0, screenY = 0, width = 0, height = 0;
    Texture *normal = nullptr, *lit = nullptr, *pressedPicture = nullptr, *glow = nullptr;

private:
    float sx = 1, sy = 1;
    bool lightPlayed = false, hover = false;
    double fadeStart = 0, lastTime = 0, fadeDuration = 1.0;
    double glowUpdate = 0, glowFull = 0;
    int glowDirection = 0, glowAlpha = 0;
};

// One level of the map: its map, label, picture, card condition, card index
// and state (1 open, 2 finished, 3 not available, 0 plain).
struct MapLevelInfo
{
    String mapName, label, pictureName, cardCondition;
    Texture* picture = nullptr;
    int cardIndex = 1;
    int state = 0;
};

// The full-screen chapter and level chooser: five chapters of up to twelve
// levels on a dial of six positions (ten with the add-on layout), chapter
// buttons, the play crystal (fades into the loading screen and starts the
// level), the card button and the main-menu button.
class MapSelectScreen
{
public:
    static constexpr int Chapters = 5;
    static constexpr int LevelsPerChapter = 12;

    MapSelectScreen();
    virtual ~MapSelectScreen();
    MapSelectScreen(MapSelectScreen const&) = delete;
    MapSelectScreen& operator=(MapSelectScreen const&) = delete;

    virtual void Activate(bool show);
    // A key event (MenuEvent); true when consumed, and only while shown.
    virtual bool SendEvent(int event, int key, void* data);
    void Render();

    // Chapter 1 to 5; false (nothing added) for another chapter or a full
    // one.
    bool AddLevel(int chapter, MapLevelInfo const& level);
    // 0-based; negative values become 0, a chapter above 4 becomes 4 and a
    // level above 11 becomes 11.
    void SetCurrentLevel(int level, int chapter);
    void NextLevel();
    void Reset();
    void Release();
    bool IsBuilt() const;
    void SetCursorTexture(int hotX, int hotY, String const& name, unsigned flags);
    void SetBackground(String const& name, unsigned flags);

    int GetCurrentLevel() const { return currentLevel; }
    int GetChapter() const { return chapter; }
    int GetSelectedChapter() const { return selectedChapter; }
    int GetTargetLevel() const { return targetLevel; }
    int GetStartedLevel() const { return startedLevel; }
    float GetDialAngle() const { return dialAngle; }
    float GetTargetAngle() const { return targetAngle; }
    bool Fading() const { return fadeStart > 0; }
    MapLevelInfo const* Level(int chapterIndex, int level) const;
    MapLevelInfo const* CurrentLevelInfo() const { return Level(chapter, currentLevel); }
    int LevelCount(int chapterIndex) const
    {
        return chapterIndex >= 0 && chapterIndex < Chapters ? counts[chapterIndex] : 0;
    }
    String const& StartedCardCondition() const { return startedCardCondition; }
    MapButton* FindButton(char const* buttonName) const;
    MapButton* PlayButton() const { return play; }

    // The play statement of a level: the map name is taken from the screen
    // when it runs (the level being started is the current one then), so
    // no name from the map list ever becomes script text.
    static char const* PlayLine();
    // The clock the dial and the fade run on (engine seconds); tests may
    // replace it.
    static double (*Clock)();

    bool Active = false; // the screen is shown

private:
    void Build();
    MapButton* AddButton(char const* buttonName);
    void UpdateButtons();
    void DrawDial();
    void DrawLevelInfo();
    void PreparePlay();
    int Slots() const { return addOn ? 10 : 6; }
    float SlotAngle(int level) const;
    void PlaySlide(int distance);

    Texture* background = nullptr;
    bool cursorVisible = false;
    int hotX = 0, hotY = 0;
    Texture* cursor = nullptr;
    int chapter = 0, selectedChapter = 0, currentLevel = 0, startedLevel = 0;
    String startedCardCondition;
    MapButton *card = nullptr, *mainMenu = nullptr, *play = nullptr;
    std::vector<std::unique_ptr<MapButton>> all;
    std::vector<MapButton*> chapterButtons, chapterSelButtons, levelButtons, levelLitButtons, questionButtons;
    Texture* dial = nullptr;
    float dialAngle = 0, targetAngle = 0, startAngle = 0;
    double fadeStart = 0;
    Texture* fade = nullptr;
    int targetLevel = 0;
    std::unique_ptr<MapLevelInfo> levels[Chapters][LevelsPerChapter];
    int counts[Chapters] = {};
    int lastKey = -1;
    bool addOn = false;
    bool escapeDown = false;
    bool turning = false;
    int turnDirection = 0;
    double turnStart = 0;
    bool started = false;
    OverlayMouse mouse;
};
