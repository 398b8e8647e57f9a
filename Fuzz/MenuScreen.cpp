// Bytes as a script building and driving a menu page: KMENU calls with
// names, numbers and texts taken from the input, mouse moves, key and
// button events and frames, on a screen without a render device. The item
// actions and the front end's callbacks are fixed statements, among them
// ones that clear the page and build another or close the menu while an
// item is being handled. A crash, a sanitizer report or a leak is a bug.
// Each input is one byte an operation:
//   op % 8: 0 a factory, 1 a setter, 2 an action, 3 the mouse, 4 an event,
//           5 a frame, 6 a list or value call, 7 the wait time or the menu
// followed by the bytes the operation reads.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Geometry/Vertex.h"
#include "Menu/MenuTestInput.h"
#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
double gNow = 0;
double Now() { return gNow; }

int Silent(lua_State*) { return 0; }

char const* const kNames[] = {"a", "b", "BackButton", "Crosshair", "CrosshairTrans", "CrosshairR", "GraphicsQuality",
                              "SettingsBorder", "L", "x')--", "PlayerName", "ColorPicker", "CharPicker", "SaveList",
                              "MapSelect", "Start"};
char const* const kActions[] = {
    "",
    "KMENU.ClearScreen()",
    "KMENU.ClearScreen() KMENU.AddCheckbox('a', 'A', '') KMENU.AddList('L')",
    "KMENU.Activate(false)",
    "KMENU.Activate(true)",
    "KMENU.AddItemToList('L', 'row')",
};
char const* const kFactories[] = {"AddTextButton", "AddCheckbox", "AddTextButtonEx", "AddSlider", "AddSliderImage",
                                  "AddScroller", "AddNumRange", "AddList", "AddWeaponList", "AddStaticText",
                                  "AddImageButtonEx", "AddBorder", "AddTabGroup", "AddImageButton",
                                  "AddPlayerModel", "AddSliderEx", "AddTextEdit", "AddPassword", "AddNumEdit",
                                  "AddKeyControl", "AddSimpleKeyConf", "AddKeyList", "AddLoadSave", "AddMapTable",
                                  "AddColorPicker", "AddCharPicker"};
char const* const kSetters[] = {"SetItemPosition", "SetItemAlign", "SetItemWidth", "SetItemVisibility",
                                "SetItemApplyRequired", "SetItemWarning", "DisableItem", "EnableItem",
                                "SetCheckboxValue", "SetSliderFullWidth", "SetSliderMinMax", "SetScrollerHeight",
                                "SetBorderSize", "SetBorderHeader", "SetBorderColCount", "SetBorderColumn",
                                "SetBorderScroller", "SetScrollerForBorder", "SetListMaxHeight", "SetListBorderWidth",
                                "SetListSeparatorPos", "SetItemExitMovie", "SetStaticTextRect", "SetItemDesc",
                                "SetButtonGlowAnim"};
char const* const kListCalls[] = {"AddItemToList", "ClearList", "MoveListItemUp", "MoveListItemDown", "SelectItem",
                                  "SelectItemByName", "GetListItems", "GetSelectedItemFromList",
                                  "GetDoubleClickedIndex", "GetSliderValue", "IsItemChecked", "GetNumRangeValue",
                                  "GetImageButtonExValue", "ChangeTextButtonExValue", "GetTextColor",
                                  "ClearScreen", "SetItemsDrawShadow", "SetMenuWidth", "GetTextEditValue",
                                  "GetPrimaryKey", "GetSimpleKey", "SetKeyItemIndex", "FillMapTable",
                                  "UpdateMapTable", "AddMapToServer", "RemoveMapFromTable", "RemoveAllMapsFromServer",
                                  "GetMapsOnServer", "AddSaveGameToList", "GetSelectedSGSlot", "SetAllowSave"};
constexpr int kEvents[] = {1, 2, 5};
constexpr int kKeys[] = {1, 2, 4, 27, 253, 65, 8, 13, 36, 39};

struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int Int() { return int(int16_t(uint16_t(Byte()) | uint16_t(Byte()) << 8)); }
    template <class T, size_t N> T const& Pick(T const (&table)[N]) { return table[Byte() % N]; }
};

// KMENU.<function>(name, then `ints` numbers or texts as the bytes say).
void CallKmenu(Reader& r, char const* function, int args)
{
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "KMENU");
    lua_getfield(L, -1, function);
    lua_pushstring(L, r.Pick(kNames));
    for (int i = 1; i < args; ++i)
    {
        const uint8_t kind = r.Byte() % 4;
        if (kind == 0)
            lua_pushnil(L);
        else if (kind == 1)
            lua_pushstring(L, r.Pick(kNames));
        else if (kind == 2)
            lua_pushboolean(L, r.Byte() & 1);
        else
            lua_pushinteger(L, r.Int());
    }
    lua_pcall(L, args, LUA_MULTRET, 0);
    lua_settop(L, top);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScreenVertex::FX = 800.0f;
    ScreenVertex::FY = 600.0f;
    // The engine and its graphics device are kept for the run (a device
    // costs more to make than an input: its particle pool alone is several
    // megabytes); the menu, the script host and the clock are made anew
    // for each input, so that every input starts from the same state.
    static VyxSystem* engine = [] {
        VyxSystem* e = new VyxSystem;
        e->graphics = new GraphicsDevice;
        return e;
    }();
    GEngine = engine;
    GEngine->state = EngineStateLocalGame;
    menutest::TestInput input;
    GEngine->input = &input;
    delete GEngine->graphics->menu;
    GEngine->graphics->menu = new KilnMenu;
    KilnMenu* menu = GEngine->graphics->menu;
    MenuScreen::Clock = Now;
    gNow = 0;
    GScript.Init();
    for (char const* name : {"_ALERT", "print"})
        GScript.RegisterFunction(name, Silent);
    // The front end's callbacks: each may clear the page or close the menu.
    GScript.DoString("KilnMenu = {} Game = {} MainMenu = 1 MultiplayerGameMenu = 2 Mode = 0 "
                     "function Game:ApplySettings() end function Game:Print() end "
                     "local function act() if Mode == 1 then KMENU.ClearScreen() elseif Mode == 2 then "
                     "KMENU.ClearScreen() KMENU.AddCheckbox('a', 'A', '') elseif Mode == 3 then KMENU.Activate(false) end end "
                     "function KilnMenu:ActivateScreen() KMENU.ClearScreen() KMENU.AddTextButton('BackButton', 'B', '') end "
                     "function KilnMenu:OpenMenu() end function KilnMenu:CloseMenu() end "
                     "KilnMenu.AfterControlChange = act KilnMenu.SwapTextButtonEx = act KilnMenu.EnableApplyButton = act "
                     "KilnMenu.RenderPlayerModel = act KilnMenu.ReleasePlayerModel = act "
                     "function KilnMenu_PrintGameVersion() end");

    Reader r{data, size};
    menu->Activate(true);
    int ops = 0;
    while (r.More() && ++ops < 400)
    {
        switch (r.Byte() % 8)
        {
        case 0: CallKmenu(r, r.Pick(kFactories), 1 + r.Byte() % 9); break;
        case 1: CallKmenu(r, r.Pick(kSetters), 1 + r.Byte() % 5); break;
        case 2:
        {
            lua_State* L = GScript.GetState();
            lua_getglobal(L, "KMENU");
            lua_getfield(L, -1, "SetItemAction");
            lua_pushstring(L, r.Pick(kNames));
            lua_pushstring(L, r.Pick(kActions));
            lua_pcall(L, 2, 0, 0);
            lua_pop(L, 1);
            GScript.DoString("Mode = %d", r.Byte() % 4);
            break;
        }
        case 3:
            input.mx = r.Int() % 900;
            input.my = r.Int() % 700;
            break;
        case 4: menu->SendEvent(MenuEvent(r.Pick(kEvents)), r.Pick(kKeys), nullptr); break;
        case 5: menu->Render(); break;
        case 6: CallKmenu(r, r.Pick(kListCalls), 1 + r.Byte() % 3); break;
        default:
            if (r.Byte() & 1)
                GScript.DoString("KMENU.SetWaitTime(%d)", r.Byte() % 3);
            else
                menu->Activate(r.Byte() & 1);
            gNow += double(r.Byte()) / 64.0;
            break;
        }
    }
    GScript.Release();
    // The menu goes with the input (its items hold the input's state).
    delete GEngine->graphics->menu;
    GEngine->graphics->menu = new KilnMenu;
    GEngine->input = nullptr;
    GEngine = nullptr;
    return 0;
}
