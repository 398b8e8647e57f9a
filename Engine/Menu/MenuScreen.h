#pragma once

#include <cstdint>
#include <vector>

#include "Core/Text/String.h"
#include "Net/Listing/ServerQuery.h"
#include "Menu/MenuItem.h"

class Texture;
class MenuItemScroller;

// The kinds of screen background; only a picture (1) has an effect.
enum MenuBGType : int
{
    MenuBGPicture = 1,
};

// The one menu page shown at a time. The scripts empty it and fill it again
// for every page; it owns its items, lays them out and draws them in fixed
// passes, decides the single item under the mouse, routes events to the
// items and runs what the items ask of the scripts once the pass is over.
//
// Deferred script work: an item never runs Lua while the screen walks its
// items, because the statement may clear the screen (KMENU.ClearScreen)
// and delete the item that asked. Item actions, the scripts' own
// statements, are queued with Defer; calls into the script-side KilnMenu
// table with an item's name are queued with DeferMethod, which passes the
// name and the value as call arguments, never as Lua source. The queue runs
// in order once Render or SendEvent has finished walking the items.
class MenuScreen
{
public:
    MenuScreen() = default;
    MenuScreen(MenuScreen const&) = delete;
    MenuScreen& operator=(MenuScreen const&) = delete;
    virtual ~MenuScreen();

    // ---------------------------------------------------------------- factories
    MenuItem* AddTextButton(String const& name, String const& text, String const& desc);
    MenuItem* AddCheckbox(String const& name, String const& text, String const& desc);
    MenuItem* AddTextButtonEx(String const& name, String const& text, String const& desc, String const& value);
    MenuItem* AddSlider(String const& name, String const& text, String const& desc, int min, int max, bool fraction,
                        int value, int sliderWidth, int controlWidth);
    MenuItem* AddSliderImage(String const& name, String const& text, String const& desc, int min, int max,
                             bool fraction, int value, int sliderWidth, int controlWidth);
    // Description before text, unlike the other factories.
    MenuItem* AddSliderEx(String const& name, String const& desc, String const& text, int controlWidth);
    MenuItem* AddScroller(String const& name, String const& text, String const& desc, int min, int max, int value,
                          int height);
    MenuItem* AddList(String const& name, bool header);
    MenuItem* AddWeaponList(String const& name, bool header);
    MenuItem* AddBorder(String const& name);
    MenuItem* AddTabGroup(String const& name);
    MenuItem* AddNumRange(String const& name, String const& text, String const& desc, int min, int max, int value);
    MenuItem* AddStaticText(String const& name, String const& text);
    MenuItem* AddImageButtonEx(String const& name, String const& text, String const& desc, int first);
    MenuItem* AddImageButton(String const& name, String const& text, String const& desc, String const& normal,
                             String const& highlighted, String const& pressed);
    MenuItem* AddPlayerModel(String const& name);
    MenuItem* AddServerList(String const& name, String const& text, String const& desc, bool lan, bool favourites);
    // Appends an item made elsewhere (the kinds of other libraries); the
    // screen owns it from then on.
    MenuItem* Append(MenuItem* item);

    // ---------------------------------------------------------------- input items
    // Key rows, edits, pickers, the save list and the map table
    // (MenuScreenInput.cpp).
    MenuItem* AddKeyControl(String const& name, String const& text, String const& three, String const& four,
                            String const& five, String const& six, String const& seven, String const& eight);
    MenuItem* AddSimpleKeyConf(String const& name, String const& shown, String const& english, int message);
    MenuItem* AddTextEdit(String const& name, String const& text, String const& desc, int maxLength,
                          String const& edit);
    MenuItem* AddPassword(String const& name, String const& text, String const& desc, int maxLength,
                          String const& edit);
    MenuItem* AddNumEdit(String const& name, String const& text, String const& desc, int maxLength,
                         String const& edit, bool zeroUnlimited);
    MenuItem* AddKeyList(String const& name, bool header);
    MenuItem* AddLoadSave(String const& name, bool header);
    MenuItem* AddMapTable(String const& name);
    MenuItem* AddColorPicker(String const& name, String const& text, String const& desc);
    MenuItem* AddCharPicker(String const& name, String const& text, String const& desc);
    // Every edit in edit mode accepts its text (OnEnter).
    void AcceptActiveTextEdit();
    // Every key row holding the key (English name) in a column loses it.
    void ClearKeyConfig(String const& english);
    // Whether a simple key item holds the key code.
    bool IsKeyInUse(int key) const;
    // Every simple key item holding the key code is emptied.
    void ClearKey(int key);
    // The scroller's range from the visible key rows and the rows that fit.
    void UpdateKeyConfig();

    // ---------------------------------------------------------------- page
    // Deletes every item and the background; the argument has no effect.
    void Clear(bool);
    // The first item of that name (case-sensitive), or null.
    MenuItem* FindItem(String const& name) const;
    MenuItem* FindItem(char const* name) const;
    int ItemCount() const { return int(items.size()); }
    MenuItem* Item(int i) const { return items[i]; }
    void SetBackground(char const* name, MenuBGType kind);
    Texture* GetBackground() const { return background; }
    void SetMenuWidth(int w) { menuWidth = w; }
    int GetMenuWidth() const { return menuWidth; }
    void SetTopPos(int y) { topPos = y; }
    int GetTopPos() const { return topPos; }
    void SetItemsFadeLength(int n) { itemsFadeLength = n; }
    int GetItemsFadeLength() const { return itemsFadeLength; }
    void SetShowItemsFrame(int n) { showItemsFrame = n; }
    int GetShowItemsFrame() const { return showItemsFrame; }
    void SetMovieLoop(int start, int end)
    {
        movieLoopStart = start;
        movieLoopEnd = end;
        movieLoop = true;
    }
    bool HasMovieLoop() const { return movieLoop; }
    // No movie is ever attached to the screen: these do nothing.
    virtual void UpdateMovie();
    void StopMovie() {}
    bool PlayingMovie() const { return false; }
    bool PlayingExitMovie() const { return playingExitMovie; }
    // Without a movie the menu cursor is hidden and the action runs (after
    // the pass, as every statement an item asks for).
    void PlayExitMovie(int start, int end, String const& action);
    void Activate() {}
    // For the next `seconds` every event is swallowed.
    void SetWaitTime(float seconds);
    void SetItemsDrawShadow(bool on);
    void SetItemAction(String const& a) { pendingAction = a; }
    String const& GetItemAction() const { return pendingAction; }
    void SetActiveTextEdit(bool on) { activeTextEdit = on; }
    bool GetActiveTextEdit() const { return activeTextEdit; }
    void SetScroller(MenuItemScroller* s) { scroller = s; }
    MenuItemScroller* GetScroller() const { return scroller; }
    void SetFirstShown(int n) { firstShown = n; }
    // The server picked in the browser (a copy; null clears it) and its map.
    void SetSelectedServer(ServerRecord const* server, String const& map)
    {
        selectedServer = server ? *server : ServerRecord();
        selectedMap = map;
    }
    ServerRecord const& GetSelectedServer() const { return selectedServer; }
    String const& GetSelectedMapName() const { return selectedMap; }
    int GetFirstShown() const { return firstShown; }

    virtual void Render();
    virtual bool SendEvent(MenuEvent event, int key, void* data);

    // ---------------------------------------------------------------- deferred script work
    // A statement of the scripts' own (an item's action) to run after the pass.
    void Defer(String const& statement);
    // KilnMenu:<method>(name[, value]) after the pass, the name and the value
    // passed as call arguments.
    void DeferMethod(char const* method, String const& name);
    void DeferMethod(char const* method, String const& name, int value);
    // Runs what was deferred, in order; also what the statements defer in
    // turn.
    void RunDeferred();
    // KilnMenu:<method>(name) at once, in a protected call (an error goes to
    // the script host's "_ALERT"); nothing without the script host or the
    // method.
    static void CallFrontEnd(char const* method, String const& name);
    bool InPass() const { return passDepth > 0; }

    // The engine clock the wait time and the blinking use; tests replace it.
    static double (*Clock)();

private:
    struct Deferred
    {
        String statement; // empty for a method call
        const char* method = nullptr;
        String name;
        bool hasValue = false;
        int value = 0;
    };
    void Run(Deferred const& d);
    void RenderKind(bool (*pick)(MenuItem const*));

    std::vector<MenuItem*> items;
    Texture* background = nullptr;
    int32_t itemsFadeLength = 0;
    int32_t showItemsFrame = 0;
    int32_t movieLoopStart = 0, movieLoopEnd = 0;
    bool movieLoop = false;
    int32_t menuWidth = 0;
    int32_t topPos = 160;
    bool playingExitMovie = false;
    String exitAction;
    String pendingAction;
    bool activeTextEdit = false;
    float waitTime = 0.0f;
    double waitStart = 0.0;
    int32_t firstShown = 0;
    MenuItemScroller* scroller = nullptr;
    ServerRecord selectedServer;
    String selectedMap;
    std::vector<Deferred> deferred;
    int passDepth = 0;
};
