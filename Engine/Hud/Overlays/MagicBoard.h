#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Text/String.h"
#include "Hud/Overlays/ClassSelector.h"

class Texture;

// One card of the board: kind 1 or 2, bought into its kind's active group
// for its price. A card that is not owned is neither drawn nor taken.
struct MagicCard
{
    int kind = 0;
    String name, description; // backslash-n in the description breaks the line
    uint32_t price = 0;
    String zoomPicture;
    bool owned = false;
    int collectionIndex = -1;
    Texture* picture = nullptr;
};

// A row of card slots (1024 x 768 virtual units). Slots 18 and up are tested
// against the second row's y.
class MagicSlotGroup
{
public:
    static constexpr int MaxSlots = 24;

    MagicCard* GetCard(int slot) const
    {
        return slot >= 0 && slot < int(cards.size()) ? cards[size_t(slot)] : nullptr;
    }
    // Slot -1: the first empty entry (appended when none); a slot inside
    // the list only when empty; beyond it the list is padded.
    bool PutCard(MagicCard* card, int slot);
    void RemoveCard(int slot)
    {
        if (slot >= 0 && slot < int(cards.size()))
            cards[size_t(slot)] = nullptr;
    }
    // The hovered slot from the mouse; -1 when none.
    int UpdateHover(bool addOn, double now);
    // The slot's drawn y: the first row's, raised by 19 with the add-on
    // layout for the slots the add-on board lifts.
    int SlotY(int slot, bool addOn) const;

    int firstRowY = 0, secondRowY = 0;
    int count = 0, slotWidth = 0, slotHeight = 0;
    int hovered = -1;
    double hoverStart = 0;
    std::vector<MagicCard*> cards; // not owned; entries may be null
    int slotX[MaxSlots] = {};
};

// The card board: two collections of cards (kinds 1 and 2) and their two
// active groups, money with a rolling counter, a zoomed card and its own
// cursor. Groups: 0 kind-1 collection, 1 kind-2 collection, 2 active kind-1
// cards, 3 active kind-2 cards, 4 unused. The card of kind 2 with collection
// index 10 makes every active card free while it is active.
class MenuItem;

class MagicBoard
{
public:
    static constexpr int Groups = 5;
    static constexpr int CollectionSize = 36;
    static constexpr uint32_t MaxMoney = 2147483647u;

    MagicBoard();
    virtual ~MagicBoard();
    MagicBoard(MagicBoard const&) = delete;
    MagicBoard& operator=(MagicBoard const&) = delete;

    void Activate(bool show);
    bool SendEvent(int event, int key, void* data);
    // Rolls the counter toward the money and draws it.
    void DrawCounter();
    // The whole board as the host shows it: background, groups 0 to 3 with
    // hints, counter, the held card under the mouse, the zoomed card and
    // the cursor.
    void DrawBoard();
    void Clear();

    void AddCard(int kind, String const& name, String const& picture, String const& description, uint32_t price,
                 bool owned, bool active, String const& zoomPicture);
    // Group outside 0 to 4, count above 24: refused (false).
    bool SetupSlots(int group, int count, int firstRowY, int width, int height, int ignored, int secondRowY);
    // Group outside 0 to 4, slot outside 0 to 23: refused (false).
    bool SetSlotPosition(int group, int slot, int x);
    bool IsCardInSlot(int group, int slot) const;
    bool FindCardInGroup(int group, int collectionIndex) const;
    void MakeAllFree(bool free);
    bool CanPutDivineAway() const;
    void SetBackground(String const& name, unsigned flags);
    void SetMouseTexture(int hotX, int hotY, String const& name, unsigned flags);

    bool Active() const { return shown; }
    bool AddOnEnabled() const { return addOn; }
    void ShowMouse(bool on) { showMouse = on; }
    uint32_t GetCash() const { return money; }
    // Money stays within 0 to 2147483647, so the counter's "%06d" never
    // prints a sign.
    void SetCash(uint32_t v) { money = v > MaxMoney ? MaxMoney : v; }
    void SetCashCheat(uint32_t v)
    {
        SetCash(v);
        counter = money;
    }
    uint32_t GetCounter() const { return counter; }
    bool GetAllFree() const { return allFree; }
    void SetAllFree(bool on) { allFree = on; }
    void SetUnlimited(bool on) { unlimited = on; }
    MagicCard* GetZoomCard() const { return zoom; }
    MagicCard* GetHeldCard() const { return held; }
    MenuItem* GetFrame() const { return frame.get(); }
    MagicSlotGroup& Group(int g) { return groups[g]; }
    MagicCard* Collection(int kind, int index) const
    {
        return kind >= 1 && kind <= 2 && index >= 0 && index < CollectionSize ? collection[kind - 1][index].get()
                                                                                 : nullptr;
    }
    // The six characters the counter shows.
    String CounterText() const;

    // The five board texts (price, refund and money-after labels, two hints).
    // The engine clock in seconds; tests may replace it.
    static double (*Clock)();

    static String priceLabel, refundLabel, moneyAfterLabel, hint1, hint2;

private:
    void Refund(uint32_t price);
    void Pay(uint32_t price);
    void ReturnToCollection(MagicCard* card);
    void ClearZoom();
    void DrawGroup(int g);
    void DrawCardInfo(MagicCard* card, int g);
    void DrawHint(int g);
    static double Now();

    bool shown = false;
    Texture* background = nullptr;
    bool addOn = false;
    MagicSlotGroup groups[Groups];
    uint32_t counter = 0, money = 0;
    bool allFree = false, unlimited = false;
    bool showMouse = false;
    int hotX = 0, hotY = 0;
    Texture* mouseTexture = nullptr;
    std::unique_ptr<MagicCard> collection[2][CollectionSize];
    MagicCard* held = nullptr;
    MagicCard* zoom = nullptr;
    Texture* zoomTexture = nullptr;
    int source = -1;
    int dragX = 0, dragY = 0;
    Texture* shadow = nullptr;
    Texture* digits[10] = {};
    Texture* bar = nullptr;
    bool extrasLoaded = false;
    bool rolling = false;
    double rollStart = 0;
    OverlayMouse mouse;
    // The board's frame: its action closes the board (Escape runs it).
    std::unique_ptr<MenuItem> frame;
};
