#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Text/String.h"
#include "Hud/Overlays/ClassSelector.h"
#include "Menu/MenuItemImageButton.h"

class Texture;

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
    MenuItemImageButton* FindButton(char const* buttonName) const;
    MenuItemImageButton* PlayButton() const { return play; }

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
    MenuItemImageButton* AddButton(char const* buttonName);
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
    MenuItemImageButton *card = nullptr, *mainMenu = nullptr, *play = nullptr;
    std::vector<std::unique_ptr<MenuItemImageButton>> all;
    std::vector<MenuItemImageButton*> chapterButtons, chapterSelButtons, levelButtons, levelLitButtons, questionButtons;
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
