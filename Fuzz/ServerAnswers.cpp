// Bytes as the datagrams a server search receives: each one's source (host
// and port of the search's range) and its bytes, most of them behind the
// search's own answer header so that the key section is what varies; a
// browser page turns every answer it takes into a row, and the bytes also
// ask it to sort by a column or to pick a row. A crash, a sanitizer report
// or a leak is a bug.
// Each datagram: <flags:1> <host:1> <port offset:1> <length:1> <bytes>
//   flags bit 0: send the bytes without the answer header
//   flags bit 1: sort by column (flags >> 2) % 8 afterwards
//   flags bit 7: a release of the left button over row host % 8

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Menu/KilnMenu.h"
#include "Menu/MenuItemServerList.h"
#include "Menu/MenuTestInput.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
int Silent(lua_State*) { return 0; }
double gNow = 0;
double Now() { return gNow; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScreenVertex::FX = 800.0f;
    ScreenVertex::FY = 600.0f;
    // The engine and its graphics device are kept for the run (a device
    // costs far more to make than an input); the menu with its browser, the
    // script host and the clock are made anew for each input, so that every
    // input starts from the same state.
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
    MenuScreen::Clock = Now;
    gNow = 0;
    GScript.Init();
    for (char const* name : {"_ALERT", "print"})
        GScript.RegisterFunction(name, Silent);
    GScript.DoString("KilnMenu = {} Game = {} TXT = { Menu = { NoName = 'n', NoMap = 'm' } } "
                     "function KilnMenu:AddFavorites() end "
                     "KMENU.AddTextButton('Join', 'J', '') KMENU.AddTextButton('AddToFavorites', 'A', '') "
                     "KMENU.AddServerList('ServerList', '', '', true, false) KMENU.RefreshServerList('ServerList')");
    auto* browser = static_cast<MenuItemServerList*>(GEngine->graphics->menu->screen.FindItem("ServerList"));
    size_t at = 0;
    while (browser && browser->Query() && at + 4 <= size)
    {
        const uint8_t flags = data[at], host = data[at + 1], port = data[at + 2], length = data[at + 3];
        at += 4;
        const size_t n = std::min<size_t>(length, size - at);
        std::vector<uint8_t> bytes;
        if (!(flags & 1))
        {
            bytes.push_back(0x00);
            bytes.insert(bytes.end(), browser->Query()->InstanceId(), browser->Query()->InstanceId() + 4);
        }
        bytes.insert(bytes.end(), data + at, data + at + n);
        at += n;
        browser->Query()->Receive(bytes.data(), int(bytes.size()), Ipv4Bytes{10, 0, 0, host},
                                  uint16_t(3455 + port % 11));
        if (flags & 2)
            browser->Sort((flags >> 2) % 8, (flags & 0x40) != 0);
        if (flags & 0x80)
        {
            for (int i = 0; i < browser->RowCount(); ++i)
                browser->Row(i)->SetUnderMouse(i == host % 8);
            gNow += 0.3;
            browser->SendEvent(MenuEventUp, 1, nullptr);
            browser->GetSelectedIP();
            browser->GetSelectedPort();
        }
    }
    // The menu and its browser go with the input (the rows hold its state).
    delete GEngine->graphics->menu;
    GEngine->graphics->menu = new KilnMenu;
    GScript.Release();
    GEngine->input = nullptr;
    GEngine = nullptr;
    return 0;
}
