/*
 * Runs the level map: a dial of numbered level buttons, chapter keys, and a play button that fades
 * into the chosen level. Activate builds or releases everything, and Build has the script fill the
 * level lists before it checks the current choice. SendEvent and NextLevel set only the wanted
 * place (selectedChapter, targetLevel, targetAngle). DrawDial, called from Render, turns the dial
 * there and then makes it the shown place (chapter, currentLevel). Pressing play just starts a
 * fade; Render hands the play action to the input system about a second later. All times come from
 * Clock.
 */
#include "Hud/Overlays/MapSelectScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Audio/MilesEngine.h"
#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Script/Script.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"

namespace
{
constexpr float TwoPi = 6.2831855f;

// Null when the engine or its graphics are not up, so callers test the result before use.
HUD* Hud() { return GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr; }
KilnMenu* Menu() { return GEngine && GEngine->graphics ? GEngine->graphics->menu : nullptr; }

// Offers an event to one of the screen's buttons. A menu item that takes a
// click leaves its action on the front-end page for the page to run; the
// buttons here are not on that page, so the action is taken back and the
// screen starts it itself.
bool Offer(MenuItemImageButton* b, int event, int key)
{
    if (!b || !b->SendEvent(MenuEvent(event), key, nullptr))
        return false;
    if (KilnMenu* menu = Menu())
        if (menu->screen.GetItemAction() == b->GetAction())
            menu->screen.SetItemAction(String());
    return true;
}
InputSystem* Input() { return GEngine ? GEngine->input : nullptr; }
// Turns a String without a character buffer into "", so the result can go straight to strcmp and
// to "%s" formats.
char const* C(String const& s) { return s.AsChar() ? s.AsChar() : ""; }

double EngineClock() { return GEngine ? GEngine->driver.GetTickCount() : 0.0; }

void MousePixels(int& mx, int& my)
{
    // Without an input system the position reads as 0, 0 instead of being left unset.
    mx = my = 0;
    if (InputSystem* in = Input())
        in->GetMousePosition(mx, my);
}

// Reads TXT[table][key] from the script globals. A script that is not initialized, or an entry
// that is not a string, gives an empty text, so a missing translation shows as nothing.
String MenuText(char const* table, char const* key)
{
    if (!GScript.Initialized())
        return String("");
    ScriptObject v = GScript.Globals()["TXT"][table][key];
    return v.IsString() ? String(v.GetString()) : String("");
}

// True only for a real boolean true in the script; a missing entry or a value of another type
// counts as false.
bool ScriptBool(char const* table, char const* key)
{
    if (!GScript.Initialized())
        return false;
    ScriptObject v = GScript.Globals()[table][key];
    return v.IsBool() && v.GetBool();
}

// The default comes back both when the script is not initialized and when the entry is not a
// number.
int ScriptInt(char const* table, char const* key, int def)
{
    if (!GScript.Initialized())
        return def;
    ScriptObject v = GScript.Globals()[table][key];
    return v.IsNumber() ? v.GetInt() : def;
}

// Filled by Build and read back while drawing, which saves a script lookup per frame. It is one
// file-wide copy, so all screens share it, and Release leaves it alone.
struct ScreenTexts
{
    String chapterWord, levelWord, levelHint, chapterHint, notAvailable;
} gTexts;

} // namespace

// Both the dial turn and the fade measure time through this pointer, so replacing it drives them
// together.
double (*MapSelectScreen::Clock)() = EngineClock;

// ---------------------------------------------------------------- the screen

MapSelectScreen::MapSelectScreen() = default;

MapSelectScreen::~MapSelectScreen() { Release(); }

// The script run when a level starts: it stores the current level's name before switching to the
// map and posting the message. PreparePlay puts this line on the play button or takes it off.
char const* MapSelectScreen::PlayLine()
{
    return "Lev._Name = KMENU.MapGetCurrLevelName(); KMENU.SwitchToMap(false); EDITOR.PostMessage(1,0)";
}

// Null for a chapter or level outside the filled part of the table, so callers may pass unchecked
// indices as long as they test the result.
MapLevelInfo const* MapSelectScreen::Level(int c, int l) const
{
    if (c < 0 || c >= Chapters || l < 0 || l >= counts[c])
        return nullptr;
    return levels[c][l].get();
}

// Takes the chapter counted from 1 and refuses one out of range or already full. The level is
// copied, and the copy gets its own picture, which Release unloads.
bool MapSelectScreen::AddLevel(int chapterNumber, MapLevelInfo const& level)
{
    if (chapterNumber < 1 || chapterNumber > Chapters)
        return false;
    const int c = chapterNumber - 1;
    if (counts[c] >= LevelsPerChapter)
        return false;
    auto info = std::make_unique<MapLevelInfo>(level);
    info->picture = LoadOverlayTexture(C(level.pictureName), 0);
    // Levels are packed from index 0, so every entry below counts[c] is non-null. UpdateButtons,
    // SendEvent and Render rely on this when they dereference entries without a test.
    levels[c][counts[c]++] = std::move(info);
    return true;
}

// Spreads the slots evenly over a full circle in radians: with six slots, level 1 lies at 1/6 *
// 6.283 = 1.047 and level 3 at 3.142.
float MapSelectScreen::SlotAngle(int level) const { return float(level) / float(Slots()) * TwoPi; }

// Jumps without animation: current and target values are set alike, so DrawDial finds nothing to
// turn. The level is clamped to the table size and not to the number of listed levels; Build falls
// back to level 0 of chapter 0 if it is not listed.
void MapSelectScreen::SetCurrentLevel(int level, int chapterIndex)
{
    level = std::clamp(level, 0, LevelsPerChapter - 1);
    chapterIndex = std::clamp(chapterIndex, 0, Chapters - 1);
    currentLevel = targetLevel = startedLevel = level;
    chapter = selectedChapter = chapterIndex;
    dialAngle = startAngle = targetAngle = SlotAngle(level);
    turning = false;
}

// Picks the sound by how many slots the dial travels, ignoring direction and stopping at 5: a
// distance of -2 plays slide2, and 7 plays slide5.
void MapSelectScreen::PlaySlide(int distance)
{
    if (KilnMenu* menu = Menu())
        menu->PlayMenuSound(C(String::Sprintf("menu/mapselect/slide%d", std::min(std::abs(distance), 5))), false);
}

// Moves the target to the level after the started one, passing over levels in state 3. Only the
// target changes here; DrawDial makes it current once the dial arrives.
void MapSelectScreen::NextLevel()
{
    const int listed = LevelCount(chapter);
    // Every level in state 3 would never stop the search: one pass over
    // the chapters at most.
    for (int pass = 0; pass < Chapters * LevelsPerChapter + 1; ++pass)
    {
        // The end of the chapter is judged from startedLevel against the shown chapter's count.
        // With 6 levels, startedLevel 2 and targetLevel 2 give target 3, while startedLevel 5
        // moves on to level 0 of the next chapter, index 4 wrapping to 0.
        if (startedLevel + 1 < listed)
        {
            targetLevel = listed > 0 ? (targetLevel + 1) % listed : 0;
        }
        else
        {
            targetLevel = 0;
            selectedChapter = selectedChapter >= 4 ? 0 : selectedChapter + 1;
        }
        // A chapter without levels ends the sequence, and the choice returns to the very first
        // level.
        if (LevelCount(selectedChapter) == 0)
        {
            selectedChapter = 0;
            targetLevel = 0;
        }
        MapLevelInfo const* l = Level(selectedChapter, targetLevel);
        if (!l || l->state != 3)
            break;
        // The skipped level counts as the started one for the next pass, so the end-of-chapter
        // test advances with the search.
        startedLevel = targetLevel;
    }
    if (targetLevel != currentLevel)
    {
        PlaySlide(targetLevel - currentLevel);
        targetAngle = SlotAngle(targetLevel);
        startAngle = dialAngle;
        // Clearing the flag makes DrawDial begin a fresh turn from startAngle, even if an earlier
        // turn was still under way.
        turning = false;
    }
    UpdateButtons();
}

void MapSelectScreen::Reset()
{
    chapter = selectedChapter = currentLevel = startedLevel = 0;
    dialAngle = 0;
    fadeStart = 0;
    targetAngle = startAngle = 0;
    targetLevel = 0;
    turning = false;
    UpdateButtons();
}

// The button lists and the card, mainMenu and play pointers refer to objects owned by all, so they
// are emptied along with it and nothing is left dangling. Levels go too, which is why each showing
// has to fill them again.
void MapSelectScreen::Release()
{
    chapterButtons.clear();
    chapterSelButtons.clear();
    levelButtons.clear();
    levelLitButtons.clear();
    questionButtons.clear();
    all.clear();
    card = mainMenu = play = nullptr;
    UnloadOverlayTexture(background);
    UnloadOverlayTexture(fade);
    UnloadOverlayTexture(cursor);
    UnloadOverlayTexture(dial);
    for (int c = 0; c < Chapters; ++c)
    {
        for (auto& l : levels[c])
        {
            // The picture is unloaded while the record still exists, since the record holds the
            // pointer to it.
            if (l)
                UnloadOverlayTexture(l->picture);
            l.reset();
        }
        counts[c] = 0;
    }
}

// SendEvent refuses input until this holds, so it can use the buttons without testing for a
// half-made screen.
bool MapSelectScreen::IsBuilt() const
{
    if (all.size() < 2)
        return false;
    for (auto const& b : all)
        if (!b)
            return false;
    return true;
}

void MapSelectScreen::SetCursorTexture(int x, int y, String const& name, unsigned flags)
{
    UnloadOverlayTexture(cursor);
    cursor = LoadOverlayTexture(C(name), flags);
    hotX = x;
    hotY = y;
}

void MapSelectScreen::SetBackground(String const& name, unsigned flags)
{
    UnloadOverlayTexture(background);
    background = LoadOverlayTexture(C(name), flags);
}

// Searches in creation order for an exact, case-sensitive name such as "Level3" or "Chapter2Sel";
// null when there is none.
MenuItemImageButton* MapSelectScreen::FindButton(char const* buttonName) const
{
    for (auto const& b : all)
        if (std::strcmp(C(b->name), buttonName) == 0)
            return b.get();
    return nullptr;
}

void MapSelectScreen::Activate(bool show)
{
    Active = show;
    // Read before anything is built, because the background, the slot positions and the presence
    // of chapter keys all depend on it.
    addOn = ScriptBool("Game", "AddOn");
    const bool onyx = ScriptBool("Cfg", "OnyxEdition");
    if (show)
    {
        if (!cursor)
            SetCursorTexture(0, 0, "HUD/kursor", 0);
        cursorVisible = true;
        SetBackground(addOn ? (onyx ? "HUD/Map/MapAddOn_onyx" : "HUD/Map/MapAddOn")
                            : (onyx ? "HUD/Map/Map_onyx" : "HUD/Map/Map"),
                      0);
        mouse.Show();
        if (GEngine && GEngine->sound)
            GEngine->sound->SetRoom(0, true);
        // Build only appends to the button and level lists, so they must be empty at this point;
        // Release on hiding sees to that.
        Build();
    }
    else
    {
        cursorVisible = false;
        Release();
        mouse.Hide();
        // The pause is lifted in both places that hold it, the engine's game object and the
        // script's Game table.
        if (GEngine && GEngine->game)
            GEngine->game->paused = false;
        if (GScript.Initialized())
            GScript.DoString("Game.Paused = false");
        lastKey = -1;
        escapeDown = false;
        // Ends the fade and re-arms the start, so the next showing accepts events and can launch a
        // level again.
        fadeStart = 0;
        started = false;
    }
}

// Gives a button the common look and stores it in all, which owns it. The returned pointer stays
// valid as the list grows, because only the owning pointers move. Creation order also matters:
// Render gives the hover to the first button in the list that is under the mouse.
MenuItemImageButton* MapSelectScreen::AddButton(char const* buttonName)
{
    auto b = std::make_unique<MenuItemImageButton>();
    b->SetName(String(buttonName));
    b->SetAlign(MenuAlignCentre);
    b->SetBigFont("timesbd", 14);
    b->SetSmallFont("timesbd", 26);
    b->SetColors(0xFFFFBA7A, 0xFFFFBA7A, 0xFFFFBA7A, 0xFFFFBA7A);
    all.push_back(std::move(b));
    return all.back().get();
}

void MapSelectScreen::Build()
{
    // The level lists must be filled before the current choice is checked against them and before
    // UpdateButtons reads the states.
    if (GScript.Initialized())
        GScript.DoString("Levels_FillMap()");
    gTexts.chapterWord = MenuText("Menu", addOn ? "Cinderfall" : "Chapter");
    gTexts.levelWord = MenuText("Menu", "Level");
    gTexts.levelHint = MenuText("Menu", "SelectLevel");
    gTexts.chapterHint = MenuText("Menu", "SelectChapter");
    gTexts.notAvailable = HUD::PrepareString(MenuText("Menu", "LevelNotAvailable"));

    // Button positions clockwise from the top, one per dial slot: six for the normal board, ten
    // for the add-on.
    static constexpr int six[6][2] = {{240, 80}, {383, 161}, {383, 324}, {239, 409}, {100, 324}, {100, 161}};
    static constexpr int ten[10][2] = {{240, 80},  {338, 110}, {399, 192}, {399, 294}, {340, 377},
                                       {242, 409}, {145, 379}, {82, 294},  {82, 192},  {142, 110}};
    const int n = Slots();
    for (int i = 1; i <= n; ++i)
    {
        const int px = addOn ? ten[i - 1][0] : six[i - 1][0], py = addOn ? ten[i - 1][1] : six[i - 1][1];
        MenuItemImageButton* b = AddButton(C(String::Sprintf("Level%d", i)));
        b->SetTextures(C(String::Sprintf("HUD/Map/cyferka%d_normalna", i)),
                       C(String::Sprintf("HUD/Map/cyferka%d_swiec", i)),
                       C(String::Sprintf("HUD/Map/cyferka%d_swiec", i)));
        b->SetLightOnSound("menu/mapselect/option-light-on");
        b->SetDesc(gTexts.levelHint, 0);
        b->SetPosition(px, py);
        levelButtons.push_back(b);
        // Each slot gets three buttons in one place: the number, its lit form and a question mark.
        // The number is created first, so it wins the hover, even in a slot where Render draws the
        // question mark.
        MenuItemImageButton* litButton = AddButton(C(String::Sprintf("LevelSel%d", i)));
        const String litName = String::Sprintf("HUD/Map/cyferka%d_swiec", i);
        litButton->SetTextures(C(litName), C(litName), C(litName));
        litButton->SetPosition(px, py);
        levelLitButtons.push_back(litButton);
        MenuItemImageButton* q = AddButton(C(String::Sprintf("Question%d", i)));
        q->SetTextures("HUD/Map/question", "HUD/Map/question", "HUD/Map/question");
        q->SetPosition(!addOn && i == 4 ? 242 : px, py);
        questionButtons.push_back(q);
    }

    card = AddButton("Card");
    card->SetDesc(MenuText("Menu", "GoToBlackBoard"), 0);
    card->SetTextures("HUD/Map/karta_czysta", "HUD/Map/karta_swiec", "HUD/Map/karta_wcisnieta");
    card->SetPosition(753, 589);
    card->SetAction("KMENU.SwitchToBoard()");
    card->SetLightOnSound("menu/mapselect/card-light-on");
    card->SetAcceptSound("menu/mapselect/card-accept");
    // Difficulty 0 blocks the way to the card board and explains it in the hint. The default of -1
    // keeps the card enabled when the script has no number there.
    if (ScriptInt("Game", "Difficulty", -1) == 0)
    {
        card->Disable();
        card->SetDesc(MenuText("MenuDesc", "BlackBoardNotDaydream"), 0);
    }

    mainMenu = AddButton("Pent");
    mainMenu->SetDesc(MenuText("Menu", "GoToMainMenu"), 0);
    mainMenu->SetTextures("HUD/Map/pentagra_czysty", "HUD/Map/pentagra_swiec", "HUD/Map/pentagra_wcisniety");
    mainMenu->SetPosition(835, 583);
    mainMenu->SetAction("KMENU.SwitchToMenu()");
    mainMenu->SetLightOnSound("menu/mapselect/pent-light-on");
    mainMenu->SetAcceptSound("menu/mapselect/pent-accept");

    // The remembered place may no longer be listed: with 3 levels in the chapter, a currentLevel
    // of 3 is past the end. Everything then falls back to level 0 of chapter 0, the dial angles
    // included, so no turn starts.
    if (LevelCount(chapter) == 0 || currentLevel >= LevelCount(chapter))
    {
        chapter = selectedChapter = currentLevel = startedLevel = targetLevel = 0;
        dialAngle = startAngle = targetAngle = 0;
    }

    play = AddButton("Crystal");
    play->SetDesc(MenuText("Menu", "PlayLevel"), 0);
    play->SetTextures("HUD/Map/krysztal_zgaszony", "HUD/Map/krysztal_swiecacy", "HUD/Map/krysztal_wcisniety");
    play->SetGlowTexture("HUD/Map/krysztal_swiecacy");
    play->SetPosition(198, 201);
    play->SetAction(PlayLine());
    play->SetLightOnSound("menu/mapselect/sign_pact-light-on");
    play->SetAcceptSound("menu/mapselect/option-sign_pact");

    // Only the normal board has chapter keys. With the add-on both lists stay empty, so the loops
    // over them in SendEvent and Render do nothing.
    if (!addOn)
    {
        static constexpr int keys[5][2] = {{176, 118}, {320, 170}, {267, 310}, {129, 300}, {125, 165}};
        for (int i = 1; i <= 5; ++i)
        {
            MenuItemImageButton* b = AddButton(C(String::Sprintf("Chapter%d", i)));
            const String red = String::Sprintf("HUD/Map/klawisz%d_czysty_czerwony", i);
            b->SetTextures(C(String::Sprintf("HUD/Map/klawisz%d_czysty", i)), C(red), C(red));
            b->SetGlowTexture(C(red));
            b->SetLightOnSound("menu/mapselect/option-light-on");
            b->SetAcceptSound("menu/mapselect/chapter-accept");
            b->SetDesc(gTexts.chapterHint, 0);
            b->SetPosition(keys[i - 1][0], keys[i - 1][1]);
            chapterButtons.push_back(b);
            MenuItemImageButton* s = AddButton(C(String::Sprintf("Chapter%dSel", i)));
            const String sel = String::Sprintf("HUD/Map/klawisz%d_wcisniety", i);
            s->SetTextures(C(sel), C(sel), C(sel));
            s->SetPosition(keys[i - 1][0], keys[i - 1][1]);
            chapterSelButtons.push_back(s);
        }
    }
    // Runs after the last AddButton so that it reaches every button, replacing the colours set
    // there and putting all hints in one spot.
    for (auto const& b : all)
    {
        b->SetColors(0, 0, 0, 0xFFD60017);
        b->SetDescPos(80, 680);
    }
    UnloadOverlayTexture(dial);
    dial = LoadOverlayTexture(addOn ? "HUD/Map/okienko_addon" : "HUD/Map/okienko", 0);
    UpdateButtons();
}

// Chooses textures from the level states: chapter keys by how far the chapters are finished,
// number buttons by the selected chapter's levels. It must be called again whenever
// selectedChapter changes, since the number buttons are shared by all chapters.
void MapSelectScreen::UpdateButtons()
{
    if (!addOn && chapterButtons.size() == 5)
    {
        // Counts the chapters so far whose last level is not in state 2, stopping at 2. Last-level
        // states 2, 2, 1, 0, 0 give u = 0, 0, 1, 2, 2: the first two keys turn red, the third gets
        // the red glow, and the rest stay plain.
        int u = 0;
        for (int c = 0; c < Chapters; ++c)
        {
            const int i = c + 1;
            MenuItemImageButton* b = chapterButtons[size_t(c)];
            MenuItemImageButton* s = chapterSelButtons[size_t(c)];
            // An empty chapter looks the same in every button state, has no hint, and leaves u
            // unchanged for the chapters after it.
            if (counts[c] == 0)
            {
                const String plain = String::Sprintf("HUD/Map/klawisz%d_czysty", i);
                b->SetTextures(C(plain), C(plain), C(plain));
                b->SetGlowTexture(nullptr);
                b->SetDesc("", 0);
                continue;
            }
            if (levels[c][counts[c] - 1]->state != 2)
                u = std::min(u + 1, 2);
            if (u == 0)
            {
                const String red = String::Sprintf("HUD/Map/klawisz%d_czysty_czerwony", i);
                const String selRed = String::Sprintf("HUD/Map/klawisz%d_wcisniety_czerwony", i);
                b->SetTextures(C(red), C(red), C(red));
                s->SetTextures(C(selRed), C(selRed), C(selRed));
                b->SetGlowTexture(nullptr);
                s->SetGlowTexture(nullptr);
            }
            else if (u == 1)
            {
                // Render draws the pressed-in key for the shown chapter and the ordinary key for
                // the others, so only the one that will be seen is changed.
                if (c == chapter)
                {
                    const String sel = String::Sprintf("HUD/Map/klawisz%d_wcisniety", i);
                    const String selRed = String::Sprintf("HUD/Map/klawisz%d_wcisniety_czerwony", i);
                    s->SetTextures(C(sel), C(selRed), C(selRed));
                    s->SetGlowTexture(C(selRed));
                }
                else
                {
                    const String plain = String::Sprintf("HUD/Map/klawisz%d_czysty", i);
                    const String red = String::Sprintf("HUD/Map/klawisz%d_czysty_czerwony", i);
                    b->SetTextures(C(plain), C(red), C(red));
                    b->SetGlowTexture(C(red));
                }
            }
            else
            {
                const String lit = String::Sprintf("HUD/Map/klawisz%d_swiec", i);
                const String sel = String::Sprintf("HUD/Map/klawisz%d_wcisniety", i);
                b->SetTextures(C(String::Sprintf("HUD/Map/klawisz%d_czysty", i)), C(lit), C(lit));
                s->SetTextures(C(sel), C(sel), C(sel));
                b->SetGlowTexture(nullptr);
                s->SetGlowTexture(nullptr);
            }
        }
    }
    // Works on selectedChapter, which can be ahead of the shown chapter while the dial turns. The
    // second bound protects levelButtons when a chapter lists more levels than there are slots.
    for (int j = 0; j < LevelCount(selectedChapter) && j < int(levelButtons.size()); ++j)
    {
        const int i = j + 1;
        MenuItemImageButton* b = levelButtons[size_t(j)];
        const String plainName = String::Sprintf("HUD/Map/cyferka%d_normalna", i);
        if (levels[selectedChapter][j]->state == 1)
        {
            b->SetTextures(C(String::Sprintf("HUD/Map/cyferka%d_czysta", i)), C(plainName), C(plainName));
            b->SetGlowTexture(C(plainName));
        }
        else
        {
            b->SetTextures(C(plainName), C(plainName), C(plainName));
            b->SetGlowTexture(nullptr);
        }
    }
}

// Returns true when the event was used. Nothing is accepted once a fade runs, so a level start
// cannot be interrupted or repeated from here.
bool MapSelectScreen::SendEvent(int event, int key, void*)
{
    if (!Active || fadeStart > 0 || !IsBuilt())
        return false;
    // Escape acts on event 2, and only after an event 1 was seen here. A key already held when the
    // screen opened therefore does not leave it.
    if (key == 27)
    {
        if (event == 1)
        {
            escapeDown = true;
            return true;
        }
        if (event == 2 && escapeDown)
        {
            escapeDown = false;
            if (mainMenu && mainMenu->GetAction().Len() > 0)
                if (InputSystem* in = Input())
                    in->SetLuaToDo(mainMenu->GetAction());
            return true;
        }
    }
    for (MenuItemImageButton* b : {card, mainMenu})
        if (Offer(b, event, key))
        {
            if (b->GetAction().Len() > 0)
                if (InputSystem* in = Input())
                    in->SetLuaToDo(b->GetAction());
            return true;
        }
    // The action is not run here: the fade starts, and Render queues the action after a second,
    // when the picture covers the screen.
    if (Offer(play, event, key))
    {
        if (!fade)
            fade = LoadOverlayTexture("HUD/loading/loading", 0);
        fadeStart = Clock();
        if (fadeStart <= 0)
            fadeStart = 1e-9; // a fade is running whatever the clock says
        cursorVisible = false;
        return true;
    }
    for (size_t c = 0; c < chapterButtons.size(); ++c)
    {
        MenuItemImageButton* b = chapterButtons[c];
        const bool consumed = Offer(b, event, key);
        // The pressed state is checked after the button has seen the event, and the function
        // returns only afterwards, so the choice is applied even to an event that is consumed.
        if (b->IsPressed() && counts[c] > 0)
        {
            selectedChapter = int(c);
            // A new chapter starts at level 0, so the dial turns back there. With the target
            // already 0 no turn is needed, and repeated events from a held button do not replay
            // the sound.
            if (targetLevel != 0)
            {
                PlaySlide(targetLevel);
                startAngle = dialAngle;
                targetLevel = 0;
                targetAngle = 0;
                turning = false;
            }
            UpdateButtons();
        }
        if (consumed)
            return true;
    }
    for (int j = 0; j < LevelCount(selectedChapter) && j < int(levelButtons.size()); ++j)
    {
        MenuItemImageButton* b = levelButtons[size_t(j)];
        const bool consumed = Offer(b, event, key);
        // A level without a label cannot be chosen, and the current target is ignored so that
        // holding the button does not restart the turn.
        if (b->IsPressed() && j != targetLevel && levels[selectedChapter][j]->label.Len() > 0)
        {
            PlaySlide(targetLevel - j);
            targetLevel = j;
            targetAngle = SlotAngle(j);
            startAngle = dialAngle;
            turning = false;
            UpdateButtons();
        }
        if (consumed)
            return true;
    }
    return false;
}

// Matches the play button to the current level. States 1 and 2 get the start script; any other
// state, or no level at all, gets an empty action and the refusal sound.
void MapSelectScreen::PreparePlay()
{
    if (!play)
        return;
    MapLevelInfo const* l = Level(chapter, currentLevel);
    if (l && (l->state == 1 || l->state == 2))
    {
        play->SetAction(PlayLine());
        play->SetAcceptSound("menu/mapselect/option-sign_pact");
    }
    else
    {
        play->SetAction("");
        play->SetAcceptSound("misc/card-cannot_use");
    }
}

// Advances the turn by one frame, settles the choice when it is done, then draws the dial. The
// turn does not wrap: from slot 5 to slot 0 it runs back through all the slots between.
void MapSelectScreen::DrawDial()
{
    const double now = Clock();
    // The exact float comparison works because the end of a turn copies targetAngle into
    // dialAngle. The level therefore becomes current on the frame after the dial arrives.
    if (dialAngle == targetAngle && targetLevel != currentLevel)
    {
        currentLevel = targetLevel;
        PreparePlay();
    }
    if (dialAngle != targetAngle)
    {
        // The first frame only records direction and start time; movement begins on the next one.
        if (!turning)
        {
            turnDirection = startAngle > targetAngle ? -1 : 1;
            turnStart = now;
            startAngle += float(turnDirection) * 0.0001f;
            turning = true;
        }
        else
        {
            const double t = now - turnStart;
            // The angle grows with the square of time, so the dial speeds up. One of six slots,
            // 1.047 radians, takes about sqrt(1.047 / 6) = 0.42 seconds, and half a circle about
            // 0.72.
            float a = startAngle + float(turnDirection * 6.0 * t * t);
            // A long frame can overshoot, so the angle is pinned to the target in whichever
            // direction the dial moves.
            if ((turnDirection > 0 && a >= targetAngle) || (turnDirection < 0 && a <= targetAngle))
            {
                a = targetAngle;
                turning = false;
            }
            dialAngle = a;
        }
    }
    // The chapter is taken over only when the level matches, so the old chapter stays on show
    // during a turn. This also covers choosing a chapter when the dial already stands at its
    // level.
    if (currentLevel == targetLevel)
    {
        chapter = selectedChapter;
        PreparePlay();
    }
    HUD* hud = Hud();
    if (!hud || !dial)
        return;
    float sx, sy;
    OverlayScales(sx, sy);
    HudPoint pivot;
    pivot.x = int(267.0f * sx);
    pivot.y = int(268.0f * sy);
    hud->DrawQuadRotated(dial, 262.0f * sx, (addOn ? 104.0f : 119.0f) * sy, float(dial->Width) * sx,
                         float(dial->Height) * sy, 0.00001f - dialAngle, pivot, 0xFFFFFFFF);
}

void MapSelectScreen::DrawLevelInfo()
{
    HUD* hud = Hud();
    if (!hud)
        return;
    float sx, sy;
    OverlayScales(sx, sy);
    // The border takes the unscaled rectangle, while the text position below is scaled first.
    hud->DrawBorder(80, 520, 320, 120);
    const int px = int(100.0f * sx), py = int(540.0f * sy);
    MapLevelInfo const* l = CurrentLevelInfo();
    // A level in state 3 shows just the not-available text, without chapter, number or label.
    if (l && l->state == 3)
    {
        hud->SetFont("timesbd", 30);
        hud->Print(px, py, C(gTexts.notAvailable), 0xFFE6A161, false, 1.0f, 800, 600);
        return;
    }
    hud->SetFont("timesbd", 32);
    const int th = hud->GetTextHeight();
    // Chapters and levels are stored from 0 and shown from 1. The add-on shows its word without a
    // number.
    const String chapterText =
        addOn ? gTexts.chapterWord : String::Sprintf("%s %d", C(gTexts.chapterWord), chapter + 1);
    hud->Print(px, py, C(chapterText), 0xFFE6A161, false, 1.0f, 800, 600);
    hud->Print(px, py + th, C(String::Sprintf("%s %d", C(gTexts.levelWord), currentLevel + 1)), 0xFFE6A161, false,
               1.0f, 800, 600);
    if (l)
        hud->Print(px, py + 2 * th, C(l->label), 0xFFBD0000, false, 1.0f, 800, 600);
}

void MapSelectScreen::Render()
{
    if (!Active)
        return;
    HUD* hud = Hud();
    const double now = Clock();
    float sw, sh;
    HUD::ViewSize(sw, sh);
    float sx, sy;
    OverlayScales(sx, sy);
    // Fade progress from 0 to 255 over one second, held at 255 afterwards; half a second in it is
    // 127.
    const int a = fadeStart > 0 ? std::min(int(255.0 * (now - fadeStart)), 255) : 0;
    if (hud)
    {
        hud->DrawQuad(nullptr, 0, 0, sw, sh, 0xFF000000);
        MapLevelInfo const* l = CurrentLevelInfo();
        // During the fade green and blue drop and red stays full: at a = 127 the colour is
        // 0xFFFF8080, ending in pure red.
        if (l && l->picture)
            hud->DrawQuad(l->picture, 370.0f * sx, 140.0f * sy, float(l->picture->Width) * sx,
                          float(l->picture->Height) * sy,
                          fadeStart > 0 ? 0xFFFF0000u | uint32_t(255 - a) << 8 | uint32_t(255 - a) : 0xFFFFFFFFu);
        // Drawn over the level picture. While fading only its alpha falls, from 255 to 0, so the
        // reddening picture shows through.
        if (background)
            hud->DrawQuad(background, 0, 0, sw, sh,
                          fadeStart > 0 ? uint32_t(255 - a) << 24 | 0xFFFFFFu : 0xFFFFFFFFu);
    }
    DrawLevelInfo();
    int mx, my;
    MousePixels(mx, my);
    // All buttons get their place and size and lose the old hover before the test below, which
    // stops at the first hit, so at most one is highlighted. Buttons that are not drawn this frame
    // take part too.
    for (auto const& b : all)
    {
        b->UpdateScale();
        b->CalcPosition();
        b->CalcSize();
        b->SetUnderMouse(false);
    }
    for (auto const& b : all)
        if (b->CheckIfUnderMouse())
        {
            b->SetUnderMouse(true);
            break;
        }
    auto draw = [](MenuItemImageButton* b) {
        if (b)
        {
            b->Render();
            b->RenderDesc();
        }
    };
    draw(card);
    draw(mainMenu);
    draw(play);
    for (size_t c = 0; c < chapterButtons.size(); ++c)
        draw(int(c) == chapter ? chapterSelButtons[c] : chapterButtons[c]);
    for (int j = 0; j < LevelCount(chapter) && j < int(levelButtons.size()); ++j)
    {
        MapLevelInfo const* l = levels[chapter][j].get();
        // A slot shows its number only for a labelled level in state 1 or 2; otherwise the
        // question mark stands in its place.
        if ((l->state == 1 || l->state == 2) && l->label.Len() > 0)
            draw(levelButtons[size_t(j)]);
        else
            draw(questionButtons[size_t(j)]);
    }
    DrawDial();
    if (fadeStart > 0)
    {
        // By now the fade picture is fully opaque. The started flag keeps the action from being
        // queued again on later frames, as the fade goes on until the screen is hidden.
        if (!started && now - fadeStart > 1.0 && play && play->GetAction().Len() > 0)
        {
            started = true;
            if (InputSystem* in = Input())
                in->SetLuaToDo(play->GetAction());
            // NextLevel continues from this level, and the card condition is copied because hiding
            // the screen destroys the level records.
            startedLevel = currentLevel;
            if (MapLevelInfo const* l = CurrentLevelInfo())
            {
                startedCardCondition = l->cardCondition;
                if (GEngine && GEngine->graphics && GEngine->graphics->menu)
                    GEngine->graphics->menu->loadingScreen.Activate(true, currentLevel, l->pictureName, false);
            }
        }
        if (hud && fade)
            hud->DrawQuad(fade, 0, 0, sw, sh, uint32_t(a) << 24 | 0xFFFFFFu);
    }
    // The same rectangle as the info border: 80 + 320 = 400 and 520 + 120 = 640, scaled to match
    // the mouse position.
    if (float(mx) > 80 * sx && float(mx) < 400 * sx && float(my) > 520 * sy && float(my) < 640 * sy &&
        GScript.Initialized())
    {
        lua_State* L = GScript.GetState();
        lua_getglobal(L, "Hud_RenderLevelStats");
        const bool defined = lua_isfunction(L, -1);
        // Removes the value pushed by lua_getglobal, function or not, so the Lua stack stays
        // balanced on every frame.
        lua_pop(L, 1);
        if (defined)
            GScript.Call("Hud_RenderLevelStats", 0, "");
    }
    // Drawn last to lie on top. The hot spot is subtracted so that this point of the picture, not
    // its corner, sits at the mouse position.
    if (hud && cursor && !(cursor->Flags & 1) && cursorVisible)
        hud->DrawQuad(cursor, float(mx - hotX), float(my - hotY), float(cursor->Width), float(cursor->Height),
                      0xFFFFFFFF);
}
