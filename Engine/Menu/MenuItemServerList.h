#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Menu/MenuItemList.h"
#include "Menu/MenuItemTextEdit.h"
#include "Net/Listing/ServerQuery.h"

// One row of the server browser; row 0 is the column header. Columns: the
// label (server name), map, players, game type, ping, address, password.
class MenuItemServerRow : public MenuItem
{
public:
    MenuItemServerRow() { type = MenuItemTypeServerRow; }

    void Render() override;
    void CalcSize() override;
    void CalcPosition() override;

    void SetMap(String const& s) { map = s; }
    void SetPlayers(String const& s) { players = s; }
    void SetGameType(String const& s) { gameType = s; }
    void SetPing(String const& s) { ping = s; }
    void SetAddress(String const& s) { address = s; }
    void SetPassword(String const& s) { password = s; }
    void SetMap(String&& s) { map = std::move(s); }
    void SetPlayers(String&& s) { players = std::move(s); }
    void SetGameType(String&& s) { gameType = std::move(s); }
    void SetPing(String&& s) { ping = std::move(s); }
    void SetAddress(String&& s) { address = std::move(s); }
    // The description as SetDesc(text, 0) would make it, given the text
    // HUD::PrepareString made of it.
    void SetPreparedDesc(String const& prepared) { description = prepared; }
    String GetMap() const { return map; }
    String GetAddress() const { return address; }
    String const& GetPlayers() const { return players; }
    String const& GetGameType() const { return gameType; }
    String const& GetPing() const { return ping; }
    String const& GetPassword() const { return password; }

    uint16_t port = 0;
    int rowIndex = 0;
    int visibleRows = 0;
    int highlightedColumn = 0;
    bool selected = false;
    ServerRecord server; // invalid in the header
    int playerCount = 0;  // what this row adds to the browser's player total
    // What the texts were made from: the server answer's revision (0 for
    // a row given its texts directly) and the browser's fixed texts.
    uint64_t madeFrom = 0;
    int madeWithTexts = 0;

    // Back to the state of a new row before it is filled, keeping its
    // texts: a sort lists the row again as if new.
    void Renew();
    // The fonts, copied only where they differ (a row listed again mostly
    // has them already).
    void TakeFonts(String const& big, int bigSize, String const& small, int smallSize)
    {
        if (!(bigFont == big) || bigFontSize != bigSize)
            SetBigFont(big, bigSize);
        if (!(smallFont == small) || smallFontSize != smallSize)
            SetSmallFont(small, smallSize);
    }

protected:
    void DrawAt(int x, int y, uint32_t colour) override;

private:
    String map, players, gameType, ping, address, password;
};

// What a row is filled from.
struct ServerRowInfo
{
    ServerRecord server;
    String name, map;
    int players = 0, maxPlayers = 0;
    String gameType;
    int ping = 9999;
    String address;
    uint16_t port = 0;
    int password = 0;
    bool full = false;
};

// The server browser: the servers of the local network, or of the
// favourites the scripts name, one row each under a column header; a click
// on a header column sorts, a click picks a server (the screen's selected
// server), a second click within a second joins. It works with the
// screen's buttons "Join", "AddToFavorites" and "RefreshStop". The
// Internet list is not searched: no listing service is reachable, so such
// a browser says at once that it found no server.
class MenuItemServerList : public MenuItemList
{
public:
    MenuItemServerList();
    ~MenuItemServerList() override;

    void Render() override;
    bool CheckIfUnderMouse() override { return false; }
    void CalcSize() override;
    void CalcPosition() override;
    bool SendEvent(MenuEvent event, int key, void* data) override;

    void SetFlags(bool lanSearch, bool favouritesSearch)
    {
        lan = lanSearch;
        favourites = favouritesSearch;
    }
    void Refresh();
    void Stop(bool setStatus);
    void Reset();
    void AddServer(char const* address, int port);

    String GetSelectedIP() const;
    // 0 when nothing is selected or the typed port is not within 1 to 65535.
    uint16_t GetSelectedPort() const;
    String GetSelectedMap() const;
    String GetSelectedRowMap() const;
    // Null while nothing or the typed address is selected.
    ServerRecord const* GetSelectedServer() const;
    int FindRow(ServerRecord const& server) const;

    // The typed address ("ManualIP"): selecting it clears the row choice.
    void SelectTypedAddress(String const& text);
    bool TypedAddressSelected() const { return typedSelected; }
    String const& TypedAddress() const { return typedAddress; }
    // Cfg.ManualIP = the typed address (set as a value), then Cfg:Save().
    void SaveTypedAddress() const;
    // The "ManualIP" entry, made on first use by drawing or input.
    MenuItemTextEdit* AddressEntry();

    // The search's callback: a server added or updated, or the search done.
    void OnServerEvent(ServerQuery::Reason reason, ServerInfo const* server);
    void OnServerUpdated(ServerInfo const& server);
    void UpdateRow(ServerRowInfo const& info);
    enum Status
    {
        StatusUpdating,
        StatusFinished,
        StatusFailed,
    };
    void SetStatus(Status s);
    void Sort(int column, bool keepDirection);

    int RowCount() const { return int(serverRows.size()); }
    MenuItemServerRow* Row(int i) const
    {
        return i >= 0 && i < int(serverRows.size()) ? serverRows[size_t(i)].get() : nullptr;
    }
    int SelectedRow() const { return selectedRow; }
    int PlayerTotal() const { return playerTotal; }
    int SortColumn() const { return sortColumn; }
    int VisibleRows() const { return visibleRows; }
    String const& StatusText() const { return statusText; }
    ServerQuery* Query() const { return query.get(); }
    static bool SortAscending() { return ascending; }
    static void ResetShared()
    {
        ascending = false;
        lastClick = 0.0f;
    }

private:
    MenuItem* ScreenItem(char const* name) const;
    void ClearSelection();
    void ApplyRowFonts(MenuItemServerRow& row) const;
    MenuItemServerRow* FillRow(ServerRowInfo&& info, uint64_t madeFrom);
    // The row a new server takes: during a sort, the one its server had.
    MenuItemServerRow* AppendRow(ServerRecord const& server);
    // During a sort: lists the server's row again as it is when nothing it
    // was made from has changed; false when it must be made anew.
    bool RelistRow(ServerInfo const& s);
    // Fonts, size, place and the player total of a row just filled.
    void PlaceRow(MenuItemServerRow& row, ServerRecord const& server, int players);

    int visibleRows = 0;
    int playerTotal = 0;
    // Set while a sort rebuilds the rows: the servers were reported as they
    // came, so the rebuilt rows are not reported again.
    bool rebuildingRows = false;
    bool lan = false, favourites = false;
    std::unique_ptr<ServerQuery> query;
    std::vector<std::unique_ptr<MenuItemServerRow>> serverRows;
    int selectedRow = -1;
    // The typed address is chosen (a flag of its own: a real row may have
    // any index).
    bool typedSelected = false;
    String typedAddress;
    std::unique_ptr<MenuItemTextEdit> addressEntry;
    int sortColumn = 0;
    String statusText;
    int edges[7] = {};
    MenuItemBorder* panel = nullptr;
    std::vector<Ipv4Bytes> ownAddresses; // this machine's, read on each refresh
    // Row of each listed server, so that an answer finds its row at once.
    std::unordered_map<uint64_t, int> rowOf;
    // While a sort lists the rows again: the rows as they were (by their
    // old index) and the old index of each server's row.
    std::vector<std::unique_ptr<MenuItemServerRow>> keptRows;
    std::unordered_map<uint64_t, int> keptOf;
    // The rows' fixed texts, read from the texts table once for a fill (on
    // each refresh and sort) and not once a row.
    struct RowTexts
    {
        bool read = false;
        int generation = 0; // changes when a reading finds other texts
        String noName, noMap, unknown, clickToSelect, yes, no;
        String clickToSelectDesc; // clickToSelect as a description
    } rowTexts;
    RowTexts const& Texts();

    static bool ascending;
    static float lastClick;
};
