/*
 * Lists game servers, one row each, and tracks which one the player has chosen, by row or by typed
 * address. Refresh clears everything, adds the header as row 0 and starts a ServerQuery; its
 * answers come through OnServerEvent to OnServerUpdated, which makes or refills a row. When the
 * query completes, SetStatus sorts, and Sort builds the rows anew from the query in its new order.
 * rowOf maps a server's address and port to its row index and must change together with
 * serverRows. Render gives the query its turn through Think.
 */
#include "Menu/MenuItemServerList.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "Hud/HUD.h"
#include "Menu/MenuItemBorder.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"
#include "Net/Listing/OnlineServices.h"
#include "Net/NetworkDevice2.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

using namespace menu;

// Both are shared by all server lists, so the sort direction outlives the list that set it.
bool MenuItemServerList::ascending = false;
float MenuItemServerList::lastClick = 0.0f;

namespace
{
// Right-hand limits of the seven header columns, counted from screenX. They are the running sums
// of kWidths in CalcSize (260, 260 + 180 = 440, up to 820), and DrawAt repeats the first six, so
// the three places must change together.
constexpr int kEdges[7] = {260, 440, 520, 620, 680, 790, 820};

// A null table reads the key directly from TXT, as for "Yes" and "No". A missing or non-text entry
// gives an empty string.
String Txt(char const* table, char const* key)
{
    if (!GScript.Initialized())
        return String("");
    ScriptObject v = table ? GScript.Globals()["TXT"][table][key] : GScript.Globals()["TXT"][key];
    return v.IsString() ? String(v.GetString()) : String("");
}

// The text up to its first zero, cut to at most n characters.
String Cut(String s, int n)
{
    return int(std::strlen(Text(s))) > n ? s.SubStr(n, 0) : s;
}

// Gives null for a type not in the table; FillRow then falls back on the server's own text. The
// match is exact, case included.
char const* ShortGameType(std::string const& t)
{
    static char const* const kTable[][2] = {
        {"Free For All", "FFA"},       {"Team Deathmatch", "Team DM"},      {"The Light Bearer", "TLB"},
        {"Capture The Flag", "CTF"},   {"Skyvault", "Vyx"},                 {"Last Man Standing", "LMS"},
        {"Capture The Artifact", "CTA"}, {"Gas Attack", "GAT"},             {"Duelist", "DUE"},
    };
    for (auto const& row : kTable)
        if (t == row[0])
            return row[1];
    return nullptr;
}

// "%d", or "%d<c>%d" of the two, without a trip through printf.
String Decimal(int a, char c = 0, int b = 0)
{
    // The longest int takes 11 characters with its sign, so two of them, the separator and the
    // closing zero need 24. to_chars writes no zero, hence the one added by hand. Decimal(3, '/',
    // 16) gives "3/16".
    char text[32];
    char* end = std::to_chars(text, text + 11, a).ptr;
    if (c)
    {
        *end++ = c;
        end = std::to_chars(end, end + 11, b).ptr;
    }
    *end = '\0';
    return String(text);
}

uint64_t KeyOf(ServerRecord const& r)
{
    // Packs the four address bytes above the 16 bits of the port, so two servers on one machine
    // get different keys. Bytes 1, 2, 3, 4 with port 5 give 0x010203040005. The casts come before
    // the shifts because an int is too narrow for a shift by 40.
    return uint64_t(r.address[0]) << 40 | uint64_t(r.address[1]) << 32 | uint64_t(r.address[2]) << 24 |
           uint64_t(r.address[3]) << 16 | r.port;
}

int ScreenMenuWidth()
{
    MenuScreen* s = Screen();
    return s ? s->GetMenuWidth() : 0;
}
int ScreenTop()
{
    MenuScreen* s = Screen();
    return s ? s->GetTopPos() : 160;
}
} // namespace

// ---------------------------------------------------------------- rows

void MenuItemServerRow::Renew()
{
    // Puts a reused row back to its unplaced, unselected state but leaves its texts, madeFrom and
    // madeWithTexts alone, since RelistRow relies on them. playerCount must return to 0: Sort has
    // zeroed playerTotal, and PlaceRow adds only the difference from playerCount.
    selected = false;
    underMouse = false;
    pressed = false;
    hoverTime = 0.0f;
    lightOnPlayed = false;
    screenX = screenY = 0;
    width = height = 0;
    visibleRows = 0;
    highlightedColumn = 0;
    playerCount = 0;
}

void MenuItemServerRow::CalcSize()
{
    SelectBigFont();
    width = int(float(ScreenMenuWidth() - 40) * scaleX);
    HUD* hud = Hud();
    height = hud ? hud->GetTextHeight(Text(text)) : 0;
}

void MenuItemServerRow::CalcPosition()
{
    screenX = int(float(positionX + 10) * scaleX);
    MenuScreen* screen = Screen();
    const int f = screen ? screen->GetFirstShown() : 0;
    const int top = ScreenTop();
    int y;
    // The header has a fixed place; a row outside the shown window gets -1, which Render takes as
    // hidden. With f 0, top 160, scale 1 and rows 20 high, row 3 lands at 60 + 160 + 12 = 232, or
    // at 248 once the screen has a scroller.
    if (rowIndex < f || rowIndex >= f + visibleRows || rowIndex == 0)
        y = rowIndex == 0 ? int(float(top - 14) * scaleY) : -1;
    else
    {
        y = int(float((rowIndex - f) * height) + float(top) * scaleY);
        if (screen && screen->GetScroller())
            y = int(float(y) + 16.0f * scaleY);
    }
    screenY = y == -1 ? -1 : int(float(y) + 12.0f * scaleY);
}

void MenuItemServerRow::Render()
{
    if (!visible || screenY == -1)
        return;
    if (drawShadow)
        DrawAt(screenX + 1, screenY + 1, CalcTransColor(0x50000000));
    uint32_t c;
    // The chosen row is shown in disabledColor. The header is kept disabled by Refresh and so
    // takes this branch too, but it is drawn in normalColor.
    if (disabled || selected)
        c = rowIndex != 0 ? disabledColor : normalColor;
    else
        c = underMouse && rowIndex != 0 ? underMouseColor : normalColor;
    DrawAt(screenX, screenY, CalcTransColor(c));
}

void MenuItemServerRow::DrawAt(int x, int y, uint32_t c)
{
    HUD* hud = Hud();
    if (!hud)
        return;
    SelectBigFont();
    // Only the header can have a column that stands out; for other rows h equals c, so
    // highlightedColumn has no effect on them.
    uint32_t h = c;
    if (rowIndex == 0)
        h = CalcTransColor(underMouse ? underMouseColor : normalColor);
    const float s = scaleX;
    // Left edges of the columns after the name, each text being centred between its edge and the
    // next. At scale 1 the map column runs from 252 to 432, so a text 100 wide starts at 252 + 40
    // = 292. The last column ends at 870 instead of at a seventh edge.
    const int b[6] = {int(s * 260) - 8, int(s * 440) - 8, int(s * 520) - 8,
                      int(s * 620) - 8, int(s * 680) - 8, int(s * 790) - 8};
    const float last = s * 870.0f;
    auto colour = [&](int column) { return highlightedColumn == column ? h : c; };
    hud->Print(x, y, Text(text), colour(0), false, 1.0f, 800, 600);
    String const* columns[5] = {&map, &players, &gameType, &ping, &address};
    for (int i = 0; i < 5; ++i)
    {
        const int w = hud->GetTextWidth(Text(*columns[i]));
        hud->Print(x + b[i] + (b[i + 1] - b[i] - w) / 2, y, Text(*columns[i]), colour(i + 1), false, 1.0f, 800, 600);
    }
    const int w = hud->GetTextWidth(Text(password));
    hud->Print(x + int(float(b[5]) + (last - float(b[5]) - float(w)) * 0.5f), y, Text(password), colour(6), false,
               1.0f, 800, 600);
}

// ---------------------------------------------------------------- the browser

MenuItemServerList::MenuItemServerList()
{
    type = MenuItemTypeServerList;
    // The listing master named by Cfg.ListingMaster, when one is; none set
    // answers at once.
    if (GEngine)
        GEngine->onlineServicesAvailable = CheckGameSpyStatus();
    if (GScript.Initialized())
    {
        ScriptObject v = GScript.Globals()["Cfg"]["ManualIP"];
        typedAddress = v.IsString() ? String(v.GetString()) : String("0.0.0.0");
    }
}

MenuItemServerList::~MenuItemServerList()
{
    Reset();
}

MenuItem* MenuItemServerList::ScreenItem(char const* n) const
{
    MenuScreen* s = Screen();
    return s ? s->FindItem(n) : nullptr;
}

void MenuItemServerList::ApplyRowFonts(MenuItemServerRow& row) const
{
    row.TakeFonts(bigFont, bigFontSize, smallFont, smallFontSize);
    row.SetColors(normalColor, disabledColor, underMouseColor, descColor);
}

// Takes the list back to nothing, and also serves as the destructor's clean-up. The typed address,
// its entry field and the sort column are kept, so they survive a refresh. The frame and panel are
// made again by CalcPosition.
void MenuItemServerList::Reset()
{
    if (query && query->Busy())
        query->Halt();
    serverRows.clear();
    rowOf.clear();
    query.reset();
    playerTotal = 0;
    if (scroller)
    {
        // The screen and the border hold plain pointers to the scroller, so both must let go of it
        // before it is deleted. The screen is touched only if the scroller it holds is this one.
        if (MenuScreen* s = Screen(); s && s->GetScroller() == scroller)
            s->SetScroller(nullptr);
        if (border)
            border->RemoveScroller();
        delete scroller;
        scroller = nullptr;
    }
    delete border;
    border = nullptr;
    delete panel;
    panel = nullptr;
    selectedRow = -1;
    typedSelected = false;
}

void MenuItemServerList::Refresh()
{
    Reset();
    // Makes Texts read the script's words again.
    rowTexts.read = false;
    auto header = std::make_unique<MenuItemServerRow>();
    header->SetText(Txt("Menu", "ServerName"));
    header->SetMap(Txt("Menu", "Map"));
    header->SetPlayers(Txt("Menu", "Players"));
    header->SetGameType(Txt("Menu", "Game"));
    header->SetPing(Txt("Menu", "Ping"));
    header->SetAddress("IP");
    header->SetPassword(Txt("Menu", "Password"));
    ApplyRowFonts(*header);
    header->UpdateScale();
    header->CalcSize();
    header->SetPosition((1024 - ScreenMenuWidth()) / 2, 0);
    header->rowIndex = 0;
    header->Disable();
    // The header must be in place before a query can answer, because a row's index is taken from
    // the size of serverRows and 0 is reserved for it.
    serverRows.push_back(std::move(header));
    UpdateScale();
    CalcPosition();
    // The Internet list needs the listing service; the local network and
    // the favourites do not.
    if (!lan && !favourites)
    {
        if (!GEngine || !GEngine->onlineServicesAvailable)
        {
            statusText = Txt("Menu", "CouldntFindAnyServer");
            return;
        }
    }
    ownAddresses.clear();
    SocketsInterfaceAddresses(ownAddresses);
    // The callback holds a bare this. That holds up because the destructor, through Reset, halts
    // and drops the query first.
    query = std::make_unique<ServerQuery>(
        [this](ServerQuery::Reason r, ServerInfo const* s) { OnServerEvent(r, s); });
    if (favourites)
    {
        // The query exists before the script runs because AddServer ignores calls made without
        // one.
        if (GScript.Initialized())
            GScript.DoString("KilnMenu:AddFavorites()");
    }
    else if (lan)
    {
        if (!query->LanUpdate(3455, 3465))
        {
            // Dropping the query makes later calls to Stop, AddServer and Think do nothing.
            query.reset();
            SetStatus(StatusFailed);
            return;
        }
    }
    else
    {
        // The Internet list: the master that answered the availability
        // check, asked for the servers of this game's version.
        std::string version;
        if (GScript.Initialized())
        {
            const ScriptObject v = GScript.Globals()["IW_VERSION"];
            if (v.IsString())
                version = v.GetString();
        }
        if (!query->InternetUpdate(ListingMasterAddress(), "grimholdpc", version))
        {
            query.reset();
            SetStatus(StatusFailed);
            return;
        }
    }
    SetStatus(StatusUpdating);
}

void MenuItemServerList::Stop(bool setStatus)
{
    if (!query)
        return;
    // The query is halted but kept, since finishing sorts the list and Sort takes the rows from
    // the query.
    if (query->Busy())
        query->Halt();
    if (setStatus)
        SetStatus(StatusFinished);
}

void MenuItemServerList::AddServer(char const* address, int port)
{
    if (query)
        query->QueryServer(address, port);
}

void MenuItemServerList::SetStatus(Status s)
{
    // One button serves both purposes: while updating it stops the search, afterwards it starts a
    // new one. A failed start leaves its text and action as they were.
    MenuItem* button = ScreenItem("RefreshStop");
    switch (s)
    {
    case StatusUpdating:
        statusText = Txt("Menu", "UpdatingServerList");
        if (button)
        {
            button->SetText(Txt("Menu", "Stop"));
            button->SetDesc(Txt("MenuDesc", "Stop"), 0);
            button->SetAction("KilnMenu:StopServerList()");
        }
        break;
    case StatusFinished:
        statusText = Txt("Menu", "UpdateFinished");
        if (button)
        {
            button->SetText(Txt("Menu", "Refresh"));
            button->SetDesc(Txt("MenuDesc", "Refresh"), 0);
            button->SetAction("KilnMenu:RefreshServerList()");
        }
        // More than the header alone. Sorting with keepDirection on puts the finished list in
        // order without flipping the direction chosen before.
        if (serverRows.size() > 1)
            Sort(sortColumn, true);
        else
            statusText = Txt("Menu", "CouldntFindAnyServer");
        std::fprintf(stderr, "INFO: server list finished: %d servers, %d players\n", int(serverRows.size()) - 1, playerTotal);
        break;
    case StatusFailed:
        statusText = Txt("Menu", "CouldntFindAnyServer");
        break;
    }
}

void MenuItemServerList::OnServerEvent(ServerQuery::Reason reason, ServerInfo const* server)
{
    if ((reason == ServerQuery::ServerAdded || reason == ServerQuery::ServerUpdated) && server)
        OnServerUpdated(*server);
    else if (reason == ServerQuery::UpdateComplete)
        SetStatus(StatusFinished);
}

void MenuItemServerList::OnServerUpdated(ServerInfo const& s)
{
    if (s.ping == 9999)
        return;
    RowTexts const& texts = Texts();
    // Four numbers of up to three digits, three dots and the closing zero fill exactly 16.
    char addressText[16];
    s.AddressText(addressText);
    // A server of this machine answers the broadcast from this machine's
    // own address and the loopback request from 127.0.0.1: the answer from
    // its own address is left out, the loopback one is listed.
    const bool loopback = s.record.address[0] == 127;
    if (!loopback)
    {
        if (GEngine && GEngine->network && String(addressText) == GEngine->network->GetMyIP(nullptr))
            return;
        for (Ipv4Bytes const& own : ownAddresses)
            if (own == s.record.address)
                return;
    }
    // During a sort most of the work below can be skipped when the server's row still holds
    // current texts.
    if (rebuildingRows && RelistRow(s))
        return;
    char const* hostname = s.FindKey("hostname");
    char const* version = s.FindKey("gamever");
    char const* mapname = s.FindKey("mapname");
    char const* gameType = s.FindKey("gametype");
    // The name is cut to 20 before the version is added, so that a long name does not push the
    // version out: 20 characters and " (v1.1)" make 27, within the limit of 30 applied next.
    String name = Cut(String(hostname ? hostname : Text(texts.noName)), 20);
    if (version && *version)
        name = String::Sprintf("%s (v%s)", Text(name), version);
    ServerRowInfo info;
    info.server = s.record;
    info.name = Cut(std::move(name), 30);
    info.map = Cut(String(mapname ? mapname : Text(texts.noMap)), 30);
    info.gameType = Cut(String(gameType ? gameType : ""), 30);
    info.players = s.IntKey("numplayers", 0);
    info.maxPlayers = s.IntKey("maxplayers", 0);
    info.ping = s.ping;
    info.address = addressText[0] ? String(addressText) : texts.unknown;
    info.port = s.record.port;
    info.password = s.IntKey("password", 0);
    info.full = s.full;
    // The revision is stored in the row so that a later sort can tell whether the server's data
    // has changed since.
    FillRow(std::move(info), s.revision);
}

MenuItemServerList::RowTexts const& MenuItemServerList::Texts()
{
    // The words are read once and kept until Refresh or Sort clears the flag. The generation goes
    // up only when a word differs from the kept one; rows made with the older words then fail the
    // test in RelistRow and are filled again.
    if (!rowTexts.read)
    {
        String read[6] = {Txt("Menu", "NoName"),        Txt("Menu", "NoMap"), Txt("Menu", "Unknown"),
                          Txt("Menu", "ClickToSelect"), Txt(nullptr, "Yes"),  Txt(nullptr, "No")};
        String* kept[6] = {&rowTexts.noName,        &rowTexts.noMap, &rowTexts.unknown,
                           &rowTexts.clickToSelect, &rowTexts.yes,   &rowTexts.no};
        bool changed = false;
        for (int i = 0; i < 6; ++i)
            if (!(read[i] == *kept[i]))
            {
                *kept[i] = std::move(read[i]);
                changed = true;
            }
        if (changed)
        {
            rowTexts.clickToSelectDesc = HUD::PrepareString(rowTexts.clickToSelect);
            ++rowTexts.generation;
        }
        rowTexts.read = true;
    }
    return rowTexts;
}

int MenuItemServerList::FindRow(ServerRecord const& server) const
{
    // A record that is not valid has no usable key, so it never matches, and each such server gets
    // a new row.
    if (!server.valid)
        return -1;
    auto it = rowOf.find(KeyOf(server));
    return it == rowOf.end() ? -1 : it->second;
}

// Adds an empty or reused row at the end and returns it; the list owns it. keptOf holds entries
// only while Sort runs, so at other times the row is always a new one.
MenuItemServerRow* MenuItemServerList::AppendRow(ServerRecord const& server)
{
    const int index = int(serverRows.size());
    std::unique_ptr<MenuItemServerRow> row;
    if (server.valid && !keptOf.empty())
    {
        // Taking the node out of one map and putting it into the other saves an allocation. Its
        // stored index is read first to find the old row and then changed to the new place. Old
        // texts in the row do no harm, as FillRow sets them again.
        auto node = keptOf.extract(KeyOf(server));
        if (!node.empty() && keptRows[size_t(node.mapped())])
        {
            row = std::move(keptRows[size_t(node.mapped())]);
            row->Renew();
            node.mapped() = index;
            rowOf.insert(std::move(node));
        }
    }
    if (!row)
    {
        row = std::make_unique<MenuItemServerRow>();
        if (server.valid)
            rowOf[KeyOf(server)] = index;
    }
    row->rowIndex = index;
    serverRows.push_back(std::move(row));
    return serverRows.back().get();
}

// Moves a server's old row to the end of the new list without making its texts again. That is
// allowed only if neither the server's data nor the script's words have changed; otherwise it
// returns false and OnServerUpdated fills a row the long way.
bool MenuItemServerList::RelistRow(ServerInfo const& s)
{
    // A server still in keptOf has not been listed again yet.
    if (s.revision == 0 || !s.record.valid)
        return false;
    auto node = keptOf.extract(KeyOf(s.record));
    if (node.empty())
        return false;
    std::unique_ptr<MenuItemServerRow>& old = keptRows[size_t(node.mapped())];
    if (!old || old->madeFrom != s.revision || old->madeWithTexts != rowTexts.generation)
    {
        // The entry goes back so that AppendRow can still reuse the row object.
        keptOf.insert(std::move(node));
        return false;
    }
    // Read before Renew sets it to 0.
    const int players = old->playerCount;
    const int index = int(serverRows.size());
    old->Renew();
    old->rowIndex = index;
    serverRows.push_back(std::move(old));
    node.mapped() = index;
    rowOf.insert(std::move(node));
    PlaceRow(*serverRows.back(), s.record, players);
    return true;
}

// Revision 0 marks the row as never current, so a sort does not relist its texts unchecked.
void MenuItemServerList::UpdateRow(ServerRowInfo const& info) { FillRow(ServerRowInfo(info), 0); }

// Finds the server's row or appends one, then sets all its texts. A record that is not full shows
// "-/-" for the players and "9999" for the ping, while a full one shows, for example, "3/16".
MenuItemServerRow* MenuItemServerList::FillRow(ServerRowInfo&& info, uint64_t madeFrom)
{
    const bool full = info.full;
    const int found = FindRow(info.server);
    MenuItemServerRow* row = found >= 0 ? serverRows[size_t(found)].get() : AppendRow(info.server);
    row->SetText(info.name);
    RowTexts const& texts = Texts();
    row->SetPreparedDesc(texts.clickToSelectDesc);
    static const String kNoAction("");
    row->SetAction(kNoAction);
    row->SetPassword(info.password == 1 ? texts.yes : texts.no);
    row->SetPlayers(full ? Decimal(info.players, '/', info.maxPlayers) : String("-/-"));
    char const* shortType = ShortGameType(Text(info.gameType));
    row->SetGameType(shortType ? String(shortType) : full ? info.gameType : String("---"));
    row->SetPing(full ? Decimal(info.ping) : String("9999"));
    row->port = info.port;
    row->madeFrom = madeFrom;
    row->madeWithTexts = texts.generation;
    // Rows listed again by a sort are not logged a second time.
    if (!rebuildingRows)
        std::fprintf(stderr, "INFO: server list row %d: %s, %s, %s, %s, %s:%d\n", row->rowIndex, Text(info.name),
                     Text(info.map), Text(row->GetPlayers()), Text(row->GetPing()), Text(info.address), int(info.port));
    // Moved only now, because the log line above still reads both strings from info.
    row->SetMap(std::move(info.map));
    row->SetAddress(std::move(info.address));
    PlaceRow(*row, info.server, info.players);
    return row;
}

void MenuItemServerList::PlaceRow(MenuItemServerRow& row, ServerRecord const& server, int players)
{
    ApplyRowFonts(row);
    row.UpdateScale();
    row.CalcSize();
    row.SetPosition(int(float(1024 - ScreenMenuWidth()) * 0.5f), 0);
    row.server = server;
    const int rows = int(serverRows.size());
    // rows includes the header. With 28 visible rows, the entry at index 28 makes the scroller
    // with the range 0 to 0, which SetMinMax hides; the next entry makes it 0 to 1 and visible.
    if (rows > visibleRows)
    {
        CalcSize();
        if (row.rowIndex <= visibleRows && !scroller)
        {
            float w, h;
            ViewSize(w, h);
            scroller = new MenuItemScroller;
            scroller->SetName(name + "Scroller");
            scroller->SetValue(0);
            scroller->SetScrollerHeight(maxHeight);
            // width is in pixels while SetPosition takes units of a 1024-wide layout. A list 1050
            // wide in a view of 1280 gives 1060 * 1024 / 1280 = 848, to which positionX is added.
            scroller->SetPosition(int(float(width + 10) * 1024.0f / (w > 0 ? w : 1024.0f)) + positionX, positionY);
            scroller->SetColors(normalColor, disabledColor, underMouseColor, descColor);
            scroller->CalcSize();
            scroller->CalcPosition();
            if (border)
                border->AddScroller(scroller);
            if (MenuScreen* s = Screen())
                s->SetScroller(scroller);
        }
        if (scroller)
            scroller->SetMinMax(0, rows - visibleRows - 1);
    }
    // The total counts each listed server once, with its latest count.
    playerTotal += players - row.playerCount;
    row.playerCount = players;
}

void MenuItemServerList::Sort(int column, bool keepDirection)
{
    // The two negations cancel out for keepDirection, so the same column keeps its direction; a
    // header click on the same column flips it. A different column starts ascending in either
    // case.
    const bool d = keepDirection ? !ascending : ascending;
    ascending = column != sortColumn ? true : !d;
    // Both tables are indexed by header column, in the order in which DrawAt prints them.
    static char const* const kKeys[7] = {"hostname", "mapname", "numplayers", "gametype", "ping", "hostaddr", "password"};
    static const int kModes[7] = {3, 3, 0, 3, 0, 3, 3};
    // A column outside the seven (a header click between two columns) sorts
    // nothing, but the rows are listed again and the column kept all the
    // same, as for any other header click.
    if (query && column >= 0 && column <= 6)
        query->Sort(ascending, kKeys[column], kModes[column]);
    // Every row but the header is listed again, in the search's new order,
    // as a new row would be: a server's row keeps only its texts, and only
    // while what they were made from is unchanged.
    keptRows.swap(serverRows);
    serverRows.clear();
    // The header moves over first, so the servers start again at index 1.
    if (!keptRows.empty())
        serverRows.push_back(std::move(keptRows[0]));
    // From here keptOf indexes keptRows. Each server listed again takes its entry out, so what is
    // still there at the end has no place in the query and is freed with its row.
    keptOf.swap(rowOf);
    rowOf.clear();
    rowTexts.read = false;
    playerTotal = 0;
    // The relisted rows come back unselected, so the old index would point at some other server.
    selectedRow = -1;
    rebuildingRows = true;
    if (query)
        for (int i = 0; i < query->Count(); ++i)
            OnServerUpdated(*query->Server(i));
    rebuildingRows = false;
    keptRows.clear();
    keptOf.clear();
    sortColumn = column;
    if (!serverRows.empty())
        serverRows[0]->highlightedColumn = column;
}

void MenuItemServerList::CalcSize()
{
    width = int(scaleX * 840.0f);
    height = int(scaleY * float(maxHeight));
    if (!serverRows.empty() && serverRows[0]->GetHeight() > 0)
    {
        // One row's height is taken off for the header: a height of 400 with rows of 20 gives 400
        // / 20 - 1 = 19. Without a measured header, 28 is assumed.
        visibleRows = int(scaleY * float(maxHeight) / float(serverRows[0]->GetHeight()) - 1.0f);
        for (auto& r : serverRows)
            r->visibleRows = visibleRows;
    }
    else
        visibleRows = 28;
    for (int i = 0; i < 7; ++i)
        edges[i] = screenX + kEdges[i];
    if (border)
    {
        border->SetSize(int(float(width) / scaleX) + 40, maxHeight + 40);
        if (border->ColumnCount() != 7)
            border->SetColumnsCount(7);
        static const int kWidths[7] = {260, 180, 80, 100, 60, 110, 30};
        for (int i = 0; i < 7; ++i)
            border->SetColumnWidth(i, kWidths[i]);
        border->SetHeader(40);
    }
    if (panel)
        panel->SetSize(int(float(width) / scaleX) + 40, 60);
}

void MenuItemServerList::CalcPosition()
{
    // Reset deletes the frame and the panel, so they are made here when next needed.
    if (!border)
        border = new MenuItemBorder;
    if (!panel)
    {
        panel = new MenuItemBorder;
        panel->SetDark(true);
        panel->SetColumnsCount(2);
        panel->SetColumnWidth(0, 560);
        panel->SetColumnWidth(1, 300);
    }
    UpdateScale();
    float w, h;
    ViewSize(w, h);
    screenX = int((w - float(ScreenMenuWidth() - 40) * scaleX) * 0.5f);
    screenY = int(float(ScreenTop()) * scaleY);
    // screenX and screenY are in pixels and are divided by the scale, because SetPosition takes
    // layout units.
    border->SetPosition(int(float(screenX) / scaleX - 20), int(float(screenY) / scaleY - 20));
    panel->SetPosition(int(float(screenX) / scaleX - 20), int(float(screenY) / scaleY + float(maxHeight) + 16));
    // Must come after screenX is set, as the column edges are counted from it.
    CalcSize();
    if (!serverRows.empty())
    {
        int mx, my;
        Mouse(mx, my);
        const int m = int(float(mx) / scaleX);
        int column = -1;
        // Both comparisons are strict, so a mouse exactly on an edge, or outside the columns,
        // leaves -1. Sort can be given that value by a click.
        if (screenX < m && m < edges[0])
            column = 0;
        for (int k = 1; k <= 6; ++k)
            if (edges[k - 1] < m && m < edges[k])
                column = k;
        serverRows[0]->highlightedColumn = column;
    }
}

void MenuItemServerList::Render()
{
    if (!visible)
        return;
    UpdateScale();
    CalcPosition();
    for (MenuItem* b : {static_cast<MenuItem*>(panel), static_cast<MenuItem*>(border)})
        if (b)
        {
            b->UpdateScale();
            b->CalcPosition();
            b->Render();
        }
    // All rows are placed before the mouse test, which then marks just the first row it hits, so
    // no two rows light up together. Drawing comes last, when the marks are settled.
    for (auto& r : serverRows)
    {
        r->UpdateScale();
        r->CalcSize();
        r->CalcPosition();
        r->SetUnderMouse(false);
    }
    for (auto& r : serverRows)
        if (r->CheckIfUnderMouse())
        {
            r->SetUnderMouse(true);
            break;
        }
    for (auto& r : serverRows)
    {
        r->CalcPosition();
        r->Render();
        r->RenderDesc();
    }
    HUD* hud = Hud();
    if (!serverRows.empty() && hud)
    {
        float W, H;
        ViewSize(W, H);
        const float u = W / 1024.0f;
        const int x0 = int((W - float(ScreenMenuWidth()) * u) * 0.5f + u * 20.0f);
        const int y = int(H * float(ScreenTop() + maxHeight + 40) / 768.0f);
        SelectBigFont();
        const uint32_t c = serverRows[0]->GetTextColor();
        const String footer = String::Sprintf("%s: %d, %s: %d\n", Text(Txt("Menu", "Servers")),
                                              int(serverRows.size()) - 1, Text(Txt("Menu", "Players")), playerTotal);
        hud->Print(x0, y, Text(footer), c, false, 1.0f, 800, 600);
        if (statusText.Len() > 0)
        {
            int w = hud->GetTextWidth(Text(statusText));
            // If the font gives no width, eight layout units per character are assumed: 20
            // characters in a view 1280 wide count as 200 pixels.
            if (w <= 0)
                w = int(float(statusText.Len()) * 8.0f * u);
            hud->Print(int(W - float(w) - float(x0) - 320.0f * scaleX), y, Text(statusText), c, false, 1.0f, 800,
                       600);
        }
    }
    if (!serverRows.empty())
    {
        MenuItemTextEdit* entry = AddressEntry();
        // The typed address is shown in the same colour as a chosen row.
        if (typedSelected)
            entry->SetColors(disabledColor, disabledColor, underMouseColor, descColor);
        else
            entry->SetColors(normalColor, disabledColor, underMouseColor, descColor);
        entry->UpdateScale();
        entry->CalcSize();
        entry->CalcPosition();
        entry->SetUnderMouse(entry->CheckIfUnderMouse());
        entry->Render();
        entry->RenderDesc();
    }
    // Comes after the loops because answers arriving now may append rows or start a sort, and
    // either would break a loop over serverRows.
    if (query)
        query->Think();
}

// Makes the entry field on first use and keeps it from then on. Render asks for it once there are
// rows, so it takes the fonts set by that time; SendEvent looks at the pointer itself and never
// creates it.
MenuItemTextEdit* MenuItemServerList::AddressEntry()
{
    if (addressEntry)
        return addressEntry.get();
    auto e = std::make_unique<MenuItemTextEdit>();
    e->SetName("ManualIP");
    e->SetText(String::Sprintf("%s: ", Text(Txt("Menu", "EnterIP"))));
    e->SetDesc(Txt("MenuDesc", "EnterIP"), 0);
    e->SetBigFont(bigFont, bigFontSize);
    e->SetSmallFont(smallFont, smallFontSize);
    e->SetColors(normalColor, disabledColor, underMouseColor, descColor);
    e->SetAlign(MenuAlignCentre);
    e->SetMaxLength(20);
    e->SetConfigOption("ManualIP");
    // typedAddress holds Cfg.ManualIP, or "0.0.0.0" without one.
    e->SetEditText(typedAddress);
    e->SetPosition(650, 560);
    addressEntry = std::move(e);
    return addressEntry.get();
}

void MenuItemServerList::ClearSelection()
{
    if (MenuScreen* s = Screen())
        s->SetSelectedServer(nullptr, String(""));
}

// Choosing the typed address and choosing a row exclude each other, so every row is unmarked and
// the screen's chosen server is cleared. The address is not saved here; that happens on joining or
// when the choice is given up.
void MenuItemServerList::SelectTypedAddress(String const& text)
{
    typedAddress = Cut(text, 20);
    typedSelected = true;
    selectedRow = -1;
    for (auto& r : serverRows)
        r->selected = false;
    ClearSelection();
    if (MenuItem* join = ScreenItem("Join"))
        join->Enable();
    if (MenuItem* fav = ScreenItem("AddToFavorites"))
        fav->SetVisible(true);
}

void MenuItemServerList::SaveTypedAddress() const
{
    if (!GScript.Initialized())
        return;
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "Cfg");
    if (lua_istable(L, -1))
    {
        // The typed text is a value, never a statement.
        lua_pushstring(L, "ManualIP");
        lua_pushstring(L, Text(typedAddress));
        // The table lies below the key and the value, hence -3. A raw set stores the entry without
        // running any metamethod.
        lua_rawset(L, -3);
        lua_getfield(L, -1, "Save");
        if (lua_isfunction(L, -1))
        {
            // The table is passed as the function's own first argument, which makes the call
            // Cfg:Save().
            lua_pushvalue(L, -2);
            if (lua_pcall(L, 1, 0, 0) != 0)
                GScript.DoString("Game:Print('Cfg:Save failed')");
        }
    }
    // Drops whatever the path taken has left on the stack, including an error message from the
    // failed call.
    lua_settop(L, top);
}

// Passes the event on in a fixed order: the scroller, whose answer is ignored, then "Join", then
// the address field, and last the rows. The first two that accept it end the handling. Row clicks
// rely on the mouse marks set by the last Render.
bool MenuItemServerList::SendEvent(MenuEvent event, int key, void* data)
{
    MenuItem* join = ScreenItem("Join");
    MenuItem* favourite = ScreenItem("AddToFavorites");
    if (!join || !favourite)
        return false;
    if (scroller)
        scroller->SendEvent(event, key, data);
    if (join->SendEvent(event, key, data))
    {
        if (typedSelected)
        {
            ClearSelection();
            SaveTypedAddress();
        }
        return true;
    }
    if (MenuItemTextEdit* entry = addressEntry.get(); entry && entry->SendEvent(event, key, data))
    {
        SelectTypedAddress(entry->GetEditText());
        return true;
    }
    if (event != MenuEventUp || key != 1)
        return false;
    // While the address is being typed, a click beside the rows keeps it chosen.
    const bool typing = addressEntry && addressEntry->IsInEditMode();
    int s = -1;
    const float now = float(Now());
    for (size_t i = 0; i < serverRows.size(); ++i)
    {
        MenuItemServerRow& r = *serverRows[i];
        const bool over = r.UnderMouse();
        // A first click marks the row and starts the clock. A second click on the marked row in
        // under 1.0 hands the action of "Join" to the screen: clicks at 10.0 and 10.6 join, while
        // one at 11.5 only restarts the clock.
        if (over && i > 0 && !r.selected)
        {
            r.selected = true;
            lastClick = now;
            s = int(i);
        }
        else if (over && i > 0)
        {
            if (!join->IsDisabled() && now - lastClick < 1.0f)
            {
                if (MenuScreen* screen = Screen())
                    screen->SetItemAction(join->GetAction());
                return true;
            }
            if (!join->IsDisabled())
                lastClick = now;
            s = int(i);
        }
        else if (over && i == 0)
            Sort(r.highlightedColumn, false);
        else if (!favourite->UnderMouse())
            r.selected = false;
        if (i > 0 && int(serverRows.size()) <= int(i))
            break; // sorting rebuilt the rows
    }
    // A click on the header also ends up here with s at -1, since the sort has left every row
    // unmarked.
    if (s == -1 && typing)
        SelectTypedAddress(addressEntry->GetEditText());
    else if (s == -1)
    {
        ClearSelection();
        // With the mouse on either button, the marked row and the typed choice are kept, so the
        // getters below still answer for them.
        if (!favourite->UnderMouse() && !join->UnderMouse())
        {
            // Giving up a typed address is one of the two moments when it is written to the
            // settings; joining is the other.
            if (typedSelected)
                SaveTypedAddress();
            typedSelected = false;
            selectedRow = -1;
            join->Disable();
            ClearSelection();
            favourite->SetVisible(false);
        }
    }
    else
    {
        selectedRow = s;
        typedSelected = false;
        join->Enable();
        favourite->SetVisible(true);
        if (MenuScreen* screen = Screen())
            screen->SetSelectedServer(&serverRows[size_t(s)]->server, serverRows[size_t(s)]->GetMap());
    }
    return false;
}

// Gives the typed address without its port, else the marked row's address, else an empty string.
// Without a colon, find returns the largest size_t, so the limit of 20 applies: "host:3460" gives
// "host".
String MenuItemServerList::GetSelectedIP() const
{
    if (typedSelected)
    {
        const std::string t = Text(typedAddress);
        return String(t.substr(0, std::min<size_t>(t.find(':'), 20)).c_str());
    }
    for (size_t i = 1; i < serverRows.size(); ++i)
        if (serverRows[i]->selected)
            return serverRows[i]->GetAddress();
    return String("");
}

uint16_t MenuItemServerList::GetSelectedPort() const
{
    if (typedSelected)
    {
        const std::string t = Text(typedAddress);
        const size_t colon = t.find(':');
        // An address typed without a port gets the same number that Refresh passes first to
        // LanUpdate.
        if (colon == std::string::npos)
            return 3455;
        // The whole rest must be a number within 1 to 65535: a larger one
        // would wrap into another port.
        char const* digits = t.c_str() + colon + 1;
        char* end = nullptr;
        const long p = std::strtol(digits, &end, 10);
        // Refuses a part after the colon with no digits, with anything behind them, or out of
        // range: "host:3460" gives 3460, while "host:" and "host:34x" give 0. The result is 0 as
        // well when nothing is chosen.
        if (end == digits || *end != '\0' || p < 1 || p > 65535)
            return 0;
        return uint16_t(p);
    }
    for (size_t i = 1; i < serverRows.size(); ++i)
        if (serverRows[i]->selected)
            return serverRows[i]->port;
    return 0;
}

String MenuItemServerList::GetSelectedMap() const
{
    for (size_t i = 1; i < serverRows.size(); ++i)
        if (serverRows[i]->selected)
            return serverRows[i]->GetMap();
    return String("");
}

String MenuItemServerList::GetSelectedRowMap() const { return typedSelected ? String("") : GetSelectedMap(); }

// The pointer leads into the row, so it is good only until Reset or a sort that does not list the
// server again. A typed address has no record and gives null.
ServerRecord const* MenuItemServerList::GetSelectedServer() const
{
    if (typedSelected)
        return nullptr;
    for (size_t i = 1; i < serverRows.size(); ++i)
        if (serverRows[i]->selected)
            return &serverRows[i]->server;
    return nullptr;
}
