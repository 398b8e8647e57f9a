#pragma once

#include "Menu/MenuItemList.h"

class MenuItemBorder;

// The map rotation of the create-server page: the maps of the chosen game
// mode, the maps the server will play (in order) and six buttons between
// them in a dark frame. The screen's "Start" stays disabled while the
// server's list is empty.
class MenuItemMapTable : public MenuItemList
{
public:
    MenuItemMapTable();
    ~MenuItemMapTable() override;

    void Render() override;
    void SetPosition(int x, int y) override;
    void SetSmallFont(String const& name, int size) override;
    void SetBigFont(String const& name, int size) override;
    void SetColors(uint32_t normal, uint32_t disabled, uint32_t underMouse, uint32_t description) override;
    bool SendEvent(MenuEvent event, int key, void* data) override;
    void SetMaxHeight(int h) override;

    // Rebuilds the available list from the level folders.
    void FillMapList();
    // Refills, then keeps the maps of the mode's prefix in both lists.
    void Update(String const& mode);
    void AddMapToServer(MenuListItem const* row);
    void RemoveMapFromServer(int index);
    void AddAllMapsToServer();
    void RemoveAllMapsFromServer();
    void RemoveMap(String const& name);
    // The server list's first map, or "".
    String GetSelectedMap() const;
    MenuItemList* GetServerMapList() const { return onServer; }
    MenuItemList* GetAvailableList() const { return available; }
    String const& GetGameMode() const { return mode; }
    MenuItem* GetButton(int i) const { return i >= 0 && i < 6 ? buttons[i] : nullptr; }

    // The game mode's folder prefix: "DMVyx_", "CTF_", "CTA_" or "DM_".
    static char const* PrefixOf(char const* mode);

protected:
    void UpdateJoinButton();

private:
    void AddFolders(char const* mask, bool optionalPack);

    MenuItemList* available = nullptr;
    MenuItemList* onServer = nullptr;
    // "Add", "Remove", "Up", "Down", "AddAll", "RemoveAll".
    MenuItem* buttons[6] = {};
    MenuItemBorder* frame = nullptr;
    String mode;
};
