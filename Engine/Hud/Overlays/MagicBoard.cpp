/*
 * Runs a board of cards that are taken from two collection groups (0 and 1) and paid for when
 * placed in two active groups (2 and 3). Activate loads textures, texts and the balance and runs
 * the setup script on showing; on hiding it clears the board and writes the balance back to the
 * scripts. SendEvent turns clicks into moves, refunds and payments, while DrawBoard refreshes the
 * hover state, draws the layers and rolls the displayed counter towards the real money. The
 * collection array owns the cards; the slot groups, held and zoom only point at them, so Clear has
 * to drop them together.
 */
#include "Hud/Overlays/MagicBoard.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Menu/MenuItem.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"

String MagicBoard::priceLabel, MagicBoard::refundLabel, MagicBoard::moneyAfterLabel, MagicBoard::hint1,
    MagicBoard::hint2;

namespace
{
HUD* Hud() { return GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr; }
MaterialSystem* Materials() { return GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr; }
InputSystem* Input() { return GEngine ? GEngine->input : nullptr; }
// Turns a null character pointer into an empty text, so the result can go straight into a %s
// format or a std::string. It points into the String and is valid only as long as that String
// lives.
char const* C(String const& s) { return s.AsChar() ? s.AsChar() : ""; }
KilnMenu* Menu() { return GEngine && GEngine->graphics ? GEngine->graphics->menu : nullptr; }
void PlaySound(char const* name, bool loop)
{
    if (KilnMenu* menu = Menu())
        menu->PlayMenuSound(name, loop);
}
void StopSound()
{
    if (KilnMenu* menu = Menu())
        menu->StopSound();
}

// A card's own picture: the material system's default texture when the file
// is missing, as any other texture of the engine.
Texture* LoadCardPicture(String const& name, unsigned flags)
{
    MaterialSystem* m = Materials();
    return m && name.Len() > 0 ? m->CreateTexture(C(name), flags, 0, false) : nullptr;
}

// Takes the pointer by reference and nulls it, so a second release of the same picture does
// nothing.
void ReleaseCardPicture(Texture*& t)
{
    if (t)
        if (MaterialSystem* m = Materials())
            m->ReleaseTexture(t, false);
    t = nullptr;
}

ScriptObject GameTable() { return GScript.Initialized() ? GScript.Globals()["Game"] : ScriptObject(); }

// The mouse in virtual units.
void VirtualMouse(int& mx, int& my)
{
    // Without an input system the position stays 0, 0. With a view 1920 wide, a mouse x of 960
    // becomes 960 * 1024 / 1920 = 512, the space in which slot positions are given. A view size of
    // zero would divide by zero, so the raw value is used then.
    int x = 0, y = 0;
    if (InputSystem* in = Input())
        in->GetMousePosition(x, y);
    float w, h;
    HUD::ViewSize(w, h);
    mx = w > 0 ? int(float(x) * 1024.0f / w) : x;
    my = h > 0 ? int(float(y) * 768.0f / h) : y;
}

String BoardText(ScriptObject const& t, char const* key)
{
    ScriptObject v = t[key];
    return v.IsString() ? String(v.GetString()) : String("");
}
} // namespace

namespace
{
double EngineClock() { return GEngine ? GEngine->driver.GetTickCount() : 0.0; }
} // namespace

// Hover delays and the counter's roll read time through this pointer, so replacing it moves both
// of them at once. The default gives 0 while there is no engine.
double (*MagicBoard::Clock)() = EngineClock;

double MagicBoard::Now() { return Clock(); }

// ---------------------------------------------------------------- slot groups

bool MagicSlotGroup::PutCard(MagicCard* card, int slot)
{
    // Slot -1 means the first hole, or a new slot at the end when there is none. Any other
    // negative slot is refused.
    if (slot == -1)
    {
        for (MagicCard*& c : cards)
            if (!c)
            {
                c = card;
                return true;
            }
        cards.push_back(card);
        return true;
    }
    if (slot < 0)
        return false;
    if (slot < int(cards.size()))
    {
        // An occupied slot is refused and left unchanged; callers rely on the false result to keep
        // the card in hand.
        if (cards[size_t(slot)])
            return false;
        cards[size_t(slot)] = card;
        return true;
    }
    // Pads with empty slots so that the card lands exactly at the requested index: with 2 slots
    // and slot 5, the resize gives 5 entries and the push fills index 5.
    cards.resize(size_t(slot), nullptr);
    cards.push_back(card);
    return true;
}

int MagicSlotGroup::SlotY(int slot, bool addOn) const
{
    // In add-on mode, groups with slots lower than 200 units have their even slots below 12, and
    // every slot from 12 on, lifted by 19 units. Hit tests, drag offsets and drawing all ask here,
    // so the staggering stays the same for them.
    const bool raised = addOn && slotHeight < 200 && ((slot < 12 && slot % 2 == 0) || slot >= 12);
    return firstRowY - (raised ? 19 : 0);
}

int MagicSlotGroup::UpdateHover(bool addOn, double now)
{
    int mx, my;
    VirtualMouse(mx, my);
    const int was = hovered;
    hovered = -1;
    // Looks at all MaxSlots positions, not just the group's count, so callers have to check the
    // result against count themselves. Edges do not count as inside, and the lowest matching slot
    // wins where slots overlap.
    for (int i = 0; i < MaxSlots; ++i)
    {
        const int rowY = i >= 18 ? secondRowY : SlotY(i, addOn);
        if (slotX[i] < mx && mx < slotX[i] + slotWidth && rowY < my && my < rowY + slotHeight)
        {
            hovered = i;
            break;
        }
    }
    // The start time is set only on entering from no slot. Sliding straight from one slot to the
    // next keeps the old time, so a hint already showing does not wait again.
    if (hovered != -1 && was == -1)
        hoverStart = now;
    return hovered;
}

// ---------------------------------------------------------------- the board

MagicBoard::MagicBoard() = default;

MagicBoard::~MagicBoard() { Clear(); }

void MagicBoard::Clear()
{
    UnloadOverlayTexture(background);
    UnloadOverlayTexture(mouseTexture);
    UnloadOverlayTexture(shadow);
    UnloadOverlayTexture(bar);
    for (Texture*& d : digits)
        UnloadOverlayTexture(d);
    extrasLoaded = false;
    ReleaseCardPicture(zoomTexture);
    // Each picture is released while its card still exists, then the card is destroyed. The
    // groups, held and zoom still hold raw pointers to these cards until the lines below drop
    // them, so nothing in between may follow them.
    for (auto& kind : collection)
        for (auto& card : kind)
        {
            if (card)
                ReleaseCardPicture(card->picture);
            card.reset();
        }
    for (int g = 0; g < 4; ++g)
    {
        groups[g].cards.clear();
        groups[g].hovered = -1;
    }
    frame.reset();
    held = zoom = nullptr;
    source = -1;
    if (rolling)
        rolling = false;
    StopSound();
}

void MagicBoard::SetBackground(String const& name, unsigned flags)
{
    UnloadOverlayTexture(background);
    background = LoadOverlayTexture(C(name), flags);
    // The shadow, bar and digit textures are loaded with the first background and kept through
    // later background changes, until Clear resets extrasLoaded.
    if (!extrasLoaded)
    {
        shadow = LoadOverlayTexture("HUD/Board/prostokat_cienie", flags);
        bar = LoadOverlayTexture("HUD/Board/pasek_szary_bez_alfy", flags);
        for (int i = 0; i < 10; ++i)
            digits[i] = LoadOverlayTexture(C(String::Sprintf("HUD/Board/cyferki/%d", i)), flags);
        extrasLoaded = true;
    }
}

void MagicBoard::SetMouseTexture(int x, int y, String const& name, unsigned flags)
{
    UnloadOverlayTexture(mouseTexture);
    mouseTexture = LoadOverlayTexture(C(name), flags);
    hotX = x;
    hotY = y;
}

void MagicBoard::Activate(bool show)
{
    shown = show;
    ScriptObject game = GameTable();
    addOn = game.IsTable() && game["AddOn"].IsBool() && game["AddOn"].GetBool();
    bool onyx = false;
    if (GScript.Initialized())
    {
        ScriptObject o = GScript.Globals()["Cfg"]["OnyxEdition"];
        onyx = o.IsBool() && o.GetBool();
    }
    if (show)
    {
        if (!mouseTexture)
            SetMouseTexture(0, 0, "HUD/kursor", 0);
        // The texts are read and the background is loaded before the setup script runs; the
        // unlimited flag and the money are read after it, so they reflect what the script left in
        // the Game table.
        showMouse = true;
        // Shown from the map-select screen, the board goes back to it.
        frame = std::make_unique<MenuItem>();
        frame->SetName("Frame");
        frame->SetAction("KMENU.SwitchToBoard(); KMENU.SwitchToMap()");
        SetBackground(addOn ? (onyx ? "HUD/Board/board_addon_onyx" : "HUD/Board/board_addon")
                            : (onyx ? "HUD/Board/board_onyx" : "HUD/Board/board"),
                      0);
        mouse.Show();
        if (GScript.Initialized())
        {
            ScriptObject txt = GScript.Globals()["TXT"]["MagicBoard"];
            priceLabel = BoardText(txt, "Price");
            refundLabel = BoardText(txt, "Refund");
            moneyAfterLabel = BoardText(txt, "MoneyAfter");
            hint1 = BoardText(txt, "Hint1");
            hint2 = BoardText(txt, "Hint2");
            GScript.DoString("MagicBoard:Setup()");
        }
        game = GameTable();
        unlimited = game.IsTable() && game["GoldenCardsUseUnlimited"].IsBool() &&
                    game["GoldenCardsUseUnlimited"].GetBool();
        if (game.IsTable())
        {
            ScriptObject m = game["PlayerMoney"];
            const double v = m.IsNumber() ? double(m.GetFloat()) : 0.0;
            // The value is clamped before the cast, because converting a negative or too large
            // double to uint32_t is undefined. A missing or non-numeric PlayerMoney counts as 0.
            SetCashCheat(v <= 0 ? 0u : v >= double(MaxMoney) ? MaxMoney : uint32_t(v));
        }
    }
    else
    {
        // Clear leaves money untouched, which is why the balance can still be saved to
        // Game.PlayerMoney further down. The pause is lifted both in the engine and in the script
        // table.
        showMouse = false;
        Clear();
        mouse.Hide();
        if (GEngine && GEngine->graphics)
            if (View* view = GEngine->graphics->GetActiveView())
                view->Flags &= ~uint32_t(View::FlagSceneHidden);
        if (GEngine && GEngine->game)
            GEngine->game->paused = false;
        if (GScript.Initialized())
        {
            GScript.DoString("Game.Paused = false");
            if (GameTable().IsTable())
                GScript.DoString("Game.PlayerMoney=%d; MagicBoard_SaveStatus()", int(money));
        }
    }
}

bool MagicBoard::SetupSlots(int g, int count, int firstRowY, int width, int height, int, int secondRowY)
{
    // Rejects a bad group or count before anything is changed. The count limits clicks, card
    // searches and price sums, and for groups 0 and 1 also how many cards AddCard accepts.
    if (g < 0 || g >= Groups || count < 0 || count > MagicSlotGroup::MaxSlots)
        return false;
    MagicSlotGroup& group = groups[g];
    group.count = count;
    group.firstRowY = firstRowY;
    group.slotWidth = width;
    group.slotHeight = height;
    group.secondRowY = secondRowY;
    return true;
}

bool MagicBoard::SetSlotPosition(int g, int slot, int x)
{
    if (g < 0 || g >= Groups || slot < 0 || slot >= MagicSlotGroup::MaxSlots)
        return false;
    groups[g].slotX[slot] = x;
    return true;
}

bool MagicBoard::IsCardInSlot(int g, int slot) const
{
    if (g < 0 || g >= Groups)
        return false;
    MagicCard* c = groups[g].GetCard(slot);
    return c && c->owned;
}

bool MagicBoard::FindCardInGroup(int g, int index) const
{
    if (g < 0 || g >= Groups)
        return false;
    // The index is the card's place in its collection, not the slot it lies in, so a card is found
    // wherever it was put within the group's first count slots.
    for (int s = 0; s < groups[g].count; ++s)
    {
        MagicCard* c = groups[g].GetCard(s);
        if (c && c->owned && c->collectionIndex == index)
            return true;
    }
    return false;
}

void MagicBoard::AddCard(int kind, String const& name, String const& picture, String const& description,
                         uint32_t price, bool owned, bool active, String const& zoomPicture)
{
    if (kind != 1 && kind != 2)
        return;
    // Kind 1 lives in group 0 and is activated in group 2; kind 2 lives in group 1 and is
    // activated in group 3. The home group's count must be set up first, since it caps the number
    // of cards.
    MagicSlotGroup& home = groups[kind == 1 ? 0 : 1];
    MagicSlotGroup& activeGroup = groups[kind == 1 ? 2 : 3];
    const int n = std::min(home.count, CollectionSize);
    int index = -1;
    for (int i = 0; i < n; ++i)
        if (!collection[kind - 1][i])
        {
            index = i;
            break;
        }
    // With no free place the new card is dropped. The call then only looks at slot 10 of group 3,
    // and may switch allFree on without the money credit that MakeAllFree would give.
    if (index < 0)
    {
        MagicCard* eleventh = groups[3].GetCard(10);
        if (groups[3].cards.size() > 10 && eleventh && eleventh->owned)
            allFree = true;
        return;
    }
    auto card = std::make_unique<MagicCard>();
    card->kind = kind;
    card->name = name;
    card->picture = LoadCardPicture(picture, 10);
    card->description = description;
    card->price = price;
    card->owned = owned;
    card->zoomPicture = zoomPicture;
    card->collectionIndex = index;
    // The raw pointer is taken before ownership moves into the collection, as the unique_ptr is
    // empty afterwards.
    MagicCard* c = card.get();
    collection[kind - 1][index] = std::move(card);
    // An active card goes to the first free active slot but keeps its collection index, so its
    // home slot stays reserved as a hole for its return.
    if (active)
        activeGroup.PutCard(c, -1);
    else
        home.PutCard(c, index);
}

void MagicBoard::Refund(uint32_t price)
{
    // Pays back half the price, rounded down: 75 gives 37. The sum is made in 64 bits so that it
    // cannot wrap before being capped at MaxMoney.
    const uint64_t v = uint64_t(money) + price / 2;
    money = v > MaxMoney ? MaxMoney : uint32_t(v);
}

void MagicBoard::Pay(uint32_t price) { money = price > money ? 0 : money - price; }

void MagicBoard::MakeAllFree(bool free)
{
    allFree = free;
    // Sums the full prices, not the halves of Refund, of the owned cards in both active groups,
    // leaving out the card with index 10. Turning free on credits this sum and turning it off
    // takes it back, stopping at 0: with 100 money and active cards of 300 and 200, on gives 600
    // and off gives 100 again.
    uint64_t sum = 0;
    for (int s = 0; s < groups[3].count; ++s)
        if (MagicCard* c = groups[3].GetCard(s); c && c->owned && c->collectionIndex != 10)
            sum += c->price;
    for (int s = 0; s < groups[2].count; ++s)
        if (MagicCard* c = groups[2].GetCard(s); c && c->owned)
            sum += c->price;
    if (free)
    {
        const uint64_t v = uint64_t(money) + sum;
        money = v > MaxMoney ? MaxMoney : uint32_t(v);
    }
    else
        money = sum > money ? 0 : uint32_t(money - sum);
}

bool MagicBoard::CanPutDivineAway() const
{
    // Must add up the same cards as MakeAllFree, because it tells whether the charge of
    // MakeAllFree(false) can be met in full.
    uint64_t sum = 0;
    for (int s = 0; s < groups[3].count; ++s)
        if (MagicCard* c = groups[3].GetCard(s); c && c->owned && c->collectionIndex != 10)
            sum += c->price;
    for (int s = 0; s < groups[2].count; ++s)
        if (MagicCard* c = groups[2].GetCard(s); c && c->owned)
            sum += c->price;
    return uint64_t(money) >= sum;
}

void MagicBoard::ReturnToCollection(MagicCard* card)
{
    // The card always goes back to its own place, whichever slot of the collection was clicked.
    groups[card->kind == 1 ? 0 : 1].PutCard(card, card->collectionIndex);
}

void MagicBoard::ClearZoom()
{
    zoom = nullptr;
    ReleaseCardPicture(zoomTexture);
}

bool MagicBoard::SendEvent(int event, int key, void* data)
{
    if (!shown)
        return false;
    // The frame sees input only while no card is held or zoomed; otherwise Escape falls through
    // and returns false without closing the board.
    if (frame && !held && !zoom)
    {
        // The press of Escape is kept here too, so that nothing behind the
        // board acts on it before its release closes the board.
        if (key == 27)
        {
            if (event == 2 && frame->GetAction().Len() > 0)
                if (InputSystem* in = Input())
                    in->SetLuaToDo(frame->GetAction());
            return true;
        }
        if (frame->SendEvent(MenuEvent(event), key, data))
        {
            // The same action is taken off the menu screen before it is handed to the input
            // system, so it is not left pending in both.
            if (KilnMenu* menu = Menu(); menu && menu->screen.GetItemAction() == frame->GetAction())
                menu->screen.SetItemAction(String());
            if (frame->GetAction().Len() > 0)
                if (InputSystem* in = Input())
                    in->SetLuaToDo(frame->GetAction());
            return true;
        }
    }
    if (event != 2 || (key != 1 && key != 2))
        return false;
    int g = -1, s = -1;
    // All four groups are updated even after a hit, so that no group keeps an outdated hovered
    // slot; the first hit decides.
    if (!zoom)
        for (int i = 0; i < 4; ++i)
        {
            const int h = groups[i].UpdateHover(addOn, Now());
            if (h != -1 && g == -1)
            {
                g = i;
                s = h;
            }
        }
    // With a zoomed card the slots are not looked at: the click ends the
    // zoom.
    if (!zoom && (g == -1 || s >= groups[g].count))
    {
        // A click beside the slots, with either button, sends a held card home. Half the price
        // comes back only if it was taken from its active group while cards cost money.
        if (held)
        {
            ReturnToCollection(held);
            PlaySound("menu/magicboard/card-put_off", false);
            if (source == (held->kind == 1 ? 2 : 3) && !allFree && !unlimited)
                Refund(held->price);
            held = nullptr;
        }
        return false;
    }
    if (key == 2)
    {
        if (zoom)
        {
            ClearZoom();
            return true;
        }
        MagicCard* c = groups[g].GetCard(s);
        if (c && c->owned)
        {
            zoom = c;
            zoomTexture = LoadCardPicture(c->zoomPicture, 10);
        }
        return true;
    }
    if (zoom)
    {
        ClearZoom();
        return true;
    }
    if (!held)
    {
        MagicCard* c = groups[g].GetCard(s);
        if (c && c->owned)
        {
            held = c;
            PlaySound("menu/magicboard/card-take", false);
            // A held card is drawn at the size of group 0, so one taken from an active group is
            // gripped at its middle. From a collection group it keeps the point where it was
            // clicked.
            if (g == 2 || g == 3)
            {
                dragX = groups[0].slotWidth / 2;
                dragY = groups[0].slotHeight / 2;
            }
            else
            {
                int mx, my;
                VirtualMouse(mx, my);
                dragX = mx - groups[g].slotX[s];
                dragY = my - groups[g].SlotY(s, addOn);
            }
            groups[g].RemoveCard(s);
            source = g;
        }
        return false;
    }

    MagicCard* c = held;
    const int k = c->kind;
    const uint32_t p = c->price;
    const int idx = c->collectionIndex;
    const bool paid = !allFree && !unlimited;
    // Putting the index 10 card away ends the free state and charges for the other active cards.
    // If the money cannot cover that, the move is refused and the card stays in hand.
    if (idx == 10 && g == 1 && source != 1 && !unlimited && !CanPutDivineAway())
    {
        PlaySound("menu/magicboard/wrong_place", false);
        return false;
    }
    if (k == 1 && g == 0)
    {
        PlaySound("menu/magicboard/card-put_off", false);
        if (source == 2 && paid)
            Refund(p);
        ReturnToCollection(c);
        held = nullptr;
        return false;
    }
    if (k == 2 && g == 1)
    {
        // The index 10 card is refunded even while allFree is on, since MakeAllFree leaves it out
        // of its sum. With 400 money, its price 500 and other active cards worth 300, the refund
        // gives 650 and the charge below leaves 350.
        if (source == 3 && (!allFree || idx == 10) && !unlimited)
            Refund(p);
        PlaySound("menu/magicboard/card-put_off", false);
        ReturnToCollection(c);
        if (idx == 10 && source != 1 && !unlimited)
            MakeAllFree(false);
        held = nullptr;
        return false;
    }
    if ((k == 1 && g == 2) || (k == 2 && g == 3))
    {
        // Moving a card within its active group costs nothing, so source == g passes whatever the
        // balance is.
        if (!(money >= p || source == g || allFree || unlimited))
        {
            PlaySound("menu/magicboard/wrong_place", false);
            return false;
        }
        PlaySound(g == 2 ? "menu/magicboard/card-put_off-special_place2"
                                  : "menu/magicboard/card-put_off-special_place",
                           false);
        // Placing comes before paying, so an occupied slot costs nothing and leaves the card held.
        if (!groups[g].PutCard(c, s))
            return false;
        if (source != g && paid)
            Pay(p);
        // Runs after Pay: with 1000 money, a price of 500 and other active cards worth 300, the
        // payment leaves 500 and the credit makes it 800.
        if (idx == 10 && source != g && !unlimited && g == 3)
            MakeAllFree(true);
        held = nullptr;
        return false;
    }
    PlaySound("menu/magicboard/wrong_place", false);
    return false;
}

// ---------------------------------------------------------------- drawing

String MagicBoard::CounterText() const
{
    // Zero padding to six places turns a counter of 250 into 000250, one character for each digit
    // position in DrawCounter.
    const String all = String::Sprintf("%06d", int(counter));
    return all.SubStr(6, 0);
}

void MagicBoard::DrawCounter()
{
    const double now = Now();
    if (counter != money)
    {
        if (!rolling)
        {
            rolling = true;
            rollStart = now;
            PlaySound("menu/magicboard/money-rollnumbers-loop", true);
        }
        // The step grows with the time since the roll began and is applied on each call, so the
        // counter speeds up: 5 per call after 0.5 clock units, 20 after 2. A change of money
        // during the roll does not restart it.
        const double stepD = std::floor((now - rollStart) * 10.0);
        const uint32_t step = stepD <= 0 ? 0u : stepD >= double(MaxMoney) ? MaxMoney : uint32_t(stepD);
        if (counter < money)
            counter = money - counter <= step ? money : counter + step;
        else
            counter = counter - money <= step ? money : counter - step;
    }
    if (counter == money && rolling)
    {
        rolling = false;
        StopSound();
        PlaySound("menu/magicboard/money-end_transaction", false);
    }
    HUD* hud = Hud();
    if (!hud)
        return;
    float sx, sy;
    OverlayScales(sx, sy);
    const String text = CounterText();
    static constexpr int xs[6] = {724, 752, 782, 810, 840, 868};
    if (digits[0])
        for (int i = 0; i < 6 && i < text.Len(); ++i)
        {
            // Characters that are not digits, and digits without a texture, are skipped. All
            // digits take the size of the 0 texture, which keeps them uniform.
            const int d = text.AsChar()[i] - '0';
            if (d < 0 || d > 9 || !digits[d])
                continue;
            hud->DrawQuad(digits[d], float(xs[i]) * sx, 232.0f * sy, float(digits[0]->Width) * sx,
                          float(digits[0]->Height) * sy, 0xFFFFFFFF);
        }
    if (bar)
        hud->DrawQuadOverlay(bar, 726.0f * sx, 236.0f * sy, float(bar->Width) * sx, float(bar->Height) * sy,
                             0xFFFFFFFF);
    if (shadow)
        hud->DrawQuad(shadow, 726.0f * sx, 236.0f * sy, float(shadow->Width) * sx, float(shadow->Height) * sy,
                      0xFFFFFFFF);
}

void MagicBoard::DrawCardInfo(MagicCard* card, int g)
{
    HUD* hud = Hud();
    if (!hud || !card)
        return;
    float sw, sh;
    HUD::ViewSize(sw, sh);
    hud->SetFont("timesbd", 24);
    const int th = hud->GetTextHeight();
    const int x = int(sw / 1024.0f * 80.0f), y = int(sh / 768.0f * 460.0f);
    hud->Print(x, y, C(card->name), 0xFFD60017, false, 1.0f, 800, 600);
    std::string desc(C(card->description));
    // Descriptions carry line breaks as a backslash followed by n; each pair becomes one real
    // newline before printing.
    for (size_t at = desc.find("\\n"); at != std::string::npos; at = desc.find("\\n", at))
        desc.replace(at, 2, "\n");
    hud->Print(x, y + th, desc.c_str(), 0xFFFFBA7A, false, 1.0f, 800, 600);
    if (card->price == 0)
        return;
    // Groups of more than four slots, and the zoomed card, show the full price. Smaller groups
    // show the refund and the balance after it, with the same halving and cap as Refund: price 75
    // and money 100 print 37 and 137.
    if (groups[g].count > 4 || card == zoom)
    {
        const String label = String::Sprintf("%s: ", C(priceLabel));
        hud->Print(x, y + 3 * th, C(label), 0xFFD60017, false, 1.0f, 800, 600);
        hud->Print(x + hud->GetTextWidth(C(label)), y + 3 * th, C(String::Sprintf("%d", int(card->price))),
                   0xFFD60017, false, 1.0f, 800, 600);
    }
    else
    {
        const String label = String::Sprintf("%s: ", C(refundLabel));
        hud->Print(x, y + 3 * th, C(label), 0xFFD60017, false, 1.0f, 800, 600);
        hud->Print(x + hud->GetTextWidth(C(label)), y + 3 * th, C(String::Sprintf("%d", int(card->price / 2))),
                   0xFFD60017, false, 1.0f, 800, 600);
        const uint64_t after = uint64_t(card->price / 2) + money;
        hud->Print(x, y + 4 * th, C(String::Sprintf("%s: %u", C(moneyAfterLabel), unsigned(std::min<uint64_t>(after, MaxMoney)))),
                   0xFFFFBA7A, false, 1.0f, 800, 600);
    }
}

void MagicBoard::DrawHint(int g)
{
    HUD* hud = Hud();
    if (!hud || zoom)
        return;
    MagicSlotGroup& group = groups[g];
    // Relies on the hovered slot that DrawGroup has just updated, and waits until the mouse has
    // been over the group for 1.0 clock units. The slot count picks the text: 2 gives hint1, 3
    // gives hint2, others none.
    if (group.hovered == -1 || Now() - group.hoverStart < 1.0)
        return;
    float sx, sy;
    OverlayScales(sx, sy);
    if (group.count == 2)
    {
        hud->DrawBorder(200, 350, 624, 108);
        hud->SetFont("timesbd", 26);
        hud->Print(int(float(int(sx * 200.0f)) + 20.0f * sx), int(370.0f * sy), C(hint1), 0xFFFFBA7A, false, 1.0f,
                   800, 600);
    }
    else if (group.count == 3)
    {
        hud->DrawBorder(200, 200, 624, 108);
        hud->SetFont("timesbd", 26);
        std::string text(C(hint2));
        const size_t at = text.find("[x]");
        // Only the first [x] is replaced: by 2 when an owned card with collection index 8 lies in
        // group 3, else by 1.
        if (at != std::string::npos)
            text.replace(at, 3, FindCardInGroup(3, 8) ? "2" : "1");
        hud->Print(int(float(int(sx * 200.0f)) + 20.0f * sx), int(20.0f * sy + 200.0f * sy), text.c_str(),
                   0xFFFFBA7A, false, 1.0f, 800, 600);
    }
}

void MagicBoard::DrawGroup(int g)
{
    HUD* hud = Hud();
    MagicSlotGroup& group = groups[g];
    group.UpdateHover(addOn, Now());
    if (!hud)
        return;
    float sx, sy;
    OverlayScales(sx, sy);
    // PutCard can grow the list without limit, so the loop also stops at MaxSlots, beyond which
    // there are no slot positions.
    for (int s = 0; s < int(group.cards.size()) && s < MagicSlotGroup::MaxSlots; ++s)
    {
        MagicCard* c = group.cards[size_t(s)];
        if (c && c->owned && c->picture)
            hud->DrawQuad(c->picture, float(group.slotX[s]) * sx, float(group.SlotY(s, addOn)) * sy,
                          float(group.slotWidth) * sx, float(group.slotHeight) * sy, 0xFFFFFFFF);
    }
    if (!zoom)
    {
        MagicCard* c = group.GetCard(group.hovered);
        if (c && c->owned)
            DrawCardInfo(c, g);
    }
}

void MagicBoard::DrawBoard()
{
    HUD* hud = Hud();
    if (!shown || !hud)
        return;
    float sw, sh;
    HUD::ViewSize(sw, sh);
    float sx, sy;
    OverlayScales(sx, sy);
    // Later quads cover earlier ones, so the order matters: black, background, groups with hints,
    // counter, held card, zoomed card and the cursor on top.
    hud->DrawQuad(nullptr, 0, 0, sw, sh, 0xFF000000);
    if (background)
        hud->DrawQuad(background, 0, 0, sw, sh, 0xFFFFFFFF);
    for (int g = 0; g < 4; ++g)
    {
        DrawGroup(g);
        DrawHint(g);
    }
    DrawCounter();
    int mx = 0, my = 0;
    if (InputSystem* in = Input())
        in->GetMousePosition(mx, my);
    if (held && held->picture)
        hud->DrawQuad(held->picture, float(mx) - float(dragX) * sx, float(my) - float(dragY) * sy,
                      float(groups[0].slotWidth) * sx, float(groups[0].slotHeight) * sy, 0xFFFFFFFF);
    if (zoom)
    {
        if (zoomTexture)
            hud->DrawQuad(zoomTexture, (sw - float(zoomTexture->Width) * sx) * 0.5f,
                          (sh - float(zoomTexture->Height) * sy) * 0.5f, float(zoomTexture->Width) * sx,
                          float(zoomTexture->Height) * sy, 0xFFFFFFFF);
        DrawCardInfo(zoom, 0);
    }
    if (mouseTexture && showMouse && !(mouseTexture->Flags & 1))
        hud->DrawQuad(mouseTexture, float(mx - hotX), float(my - hotY), float(mouseTexture->Width),
                      float(mouseTexture->Height), 0xFFFFFFFF);
}
