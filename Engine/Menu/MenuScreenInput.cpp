// The screen's factories and operations for the input items: key rows and
// simple keys, text edits, the colour and character pickers, the save list
// and the server map table.
#include <cmath>

#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Menu/MenuItemColorPicker.h"
#include "Menu/MenuItemKeyControl.h"
#include "Menu/MenuItemLoadSave.h"
#include "Menu/MenuItemMapTable.h"
#include "Menu/MenuItemTextEdit.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"
#include "System/VyxSystem.h"

using namespace menu;

namespace
{
// Fills in the three texts the item kinds share and hands back an item nobody owns yet: the caller
// must pass it to Append, after which the screen deletes it.
template <class T> T* Make(String const& name, String const& text, String const& desc)
{
    T* item = new T;
    item->SetName(name);
    item->SetText(text);
    item->SetDesc(desc, 0);
    return item;
}

// These are the kinds AcceptActiveTextEdit casts to MenuItemTextEdit, so a type may be listed here
// only if its class derives from that one.
bool IsEdit(MenuItem const* i)
{
    const int t = i->GetType();
    return t == MenuItemTypeTextEdit || t == MenuItemTypePassword || t == MenuItemTypeNumEdit;
}
} // namespace

MenuItem* MenuScreen::AddKeyControl(String const& name, String const& text, String const& three,
                                    String const& four, String const& five, String const& six,
                                    String const& seven, String const& eight)
{
    auto* item = Make<MenuItemKeyControl>(name, text, String(""));
    item->SetStoredTexts(three, four);
    // The key arguments are interleaved: five and seven belong to the primary key, six and eight
    // to the alternative one.
    item->SetPrimaryKey(five, seven);
    item->SetAlternativeKey(six, eight);
    // The count is read before Append, so it is the position the row is about to take: 0 on an
    // empty page, 4 after four items of whatever kind.
    item->SetIndex(ItemCount());
    return Append(item);
}

MenuItem* MenuScreen::AddSimpleKeyConf(String const& name, String const& shown, String const& english, int message)
{
    auto* item = new MenuItemSimpleKeyConf;
    item->SetName(name);
    item->SetMessage(message);
    item->SetKey(shown, english);
    return Append(item);
}

MenuItem* MenuScreen::AddTextEdit(String const& name, String const& text, String const& desc, int maxLength,
                                  String const& edit)
{
    auto* item = Make<MenuItemTextEdit>(name, text, desc);
    // The limit goes in before the text, here and in the other two edit factories, so the item
    // already has it when the initial text arrives.
    item->SetMaxLength(maxLength);
    item->SetEditText(edit);
    return Append(item);
}

MenuItem* MenuScreen::AddPassword(String const& name, String const& text, String const& desc, int maxLength,
                                  String const& edit)
{
    auto* item = Make<MenuItemPassword>(name, text, desc);
    item->SetMaxLength(maxLength);
    item->SetEditText(edit);
    return Append(item);
}

MenuItem* MenuScreen::AddNumEdit(String const& name, String const& text, String const& desc, int maxLength,
                                 String const& edit, bool zeroUnlimited)
{
    auto* item = Make<MenuItemNumEdit>(name, text, desc);
    item->SetMaxLength(maxLength);
    item->SetEditText(edit);
    item->SetZeroUnlimited(zeroUnlimited);
    return Append(item);
}

MenuItem* MenuScreen::AddKeyList(String const& name, bool header)
{
    auto* item = new MenuItemKeyList;
    item->SetName(name);
    item->SetHeaderUse(header);
    return Append(item);
}

MenuItem* MenuScreen::AddLoadSave(String const& name, bool header)
{
    auto* item = new MenuItemLoadSave;
    item->SetName(name);
    item->SetHeaderUse(header);
    return Append(item);
}

MenuItem* MenuScreen::AddMapTable(String const& name)
{
    auto* item = new MenuItemMapTable;
    item->SetName(name);
    return Append(item);
}

MenuItem* MenuScreen::AddColorPicker(String const& name, String const& text, String const& desc)
{
    return Append(Make<MenuItemColorPicker>(name, text, desc));
}

MenuItem* MenuScreen::AddCharPicker(String const& name, String const& text, String const& desc)
{
    return Append(Make<MenuItemCharPicker>(name, text, desc));
}

void MenuScreen::AcceptActiveTextEdit()
{
    // The loop walks the live item list, so OnEnter must not add or delete items on the spot;
    // script work that could do so belongs in the deferred queue.
    for (MenuItem* item : items)
        if (IsEdit(item) && static_cast<MenuItemTextEdit*>(item)->IsInEditMode())
            static_cast<MenuItemTextEdit*>(item)->OnEnter();
}

// The two columns are tested separately: a row that holds the key only as its primary key keeps
// its alternative one, and a row that holds it in both loses both.
void MenuScreen::ClearKeyConfig(String const& english)
{
    const String none("None");
    for (MenuItem* item : items)
    {
        if (item->GetType() != MenuItemTypeKeyControl)
            continue;
        auto* row = static_cast<MenuItemKeyControl*>(item);
        if (row->GetPrimaryKey() == english)
            row->SetPrimaryKey(none, none);
        if (row->GetAlternativeKey() == english)
            row->SetAlternativeKey(none, none);
    }
}

// The key code is translated to its English name, because that is what the items are compared by.
// Key rows (MenuItemKeyControl) are not looked at, and without an input system the answer is
// false.
bool MenuScreen::IsKeyInUse(int key) const
{
    InputSystem* in = GEngine ? GEngine->input : nullptr;
    if (!in)
        return false;
    const String english = in->GetKeyNameEng(key);
    for (MenuItem* item : items)
        if (item->GetType() == MenuItemTypeSimpleKeyConf &&
            static_cast<MenuItemSimpleKeyConf*>(item)->GetKey() == english)
            return true;
    return false;
}

void MenuScreen::ClearKey(int key)
{
    InputSystem* in = GEngine ? GEngine->input : nullptr;
    if (!in)
        return;
    const String english = in->GetKeyNameEng(key);
    // There is no early exit, unlike in IsKeyInUse: several items may hold the same key and each
    // of them has to be emptied.
    for (MenuItem* item : items)
        if (item->GetType() == MenuItemTypeSimpleKeyConf &&
            static_cast<MenuItemSimpleKeyConf*>(item)->GetKey() == english)
            static_cast<MenuItemSimpleKeyConf*>(item)->ClearKey();
}

// The range stays as it was when there is no scroller, no visible key row, no HUD or no usable
// text height.
void MenuScreen::UpdateKeyConfig()
{
    if (!scroller || items.empty())
        return;
    int visibleRows = 0;
    MenuItem* first = nullptr;
    for (MenuItem* item : items)
        if (item->GetType() == MenuItemTypeKeyControl)
        {
            if (!first)
                first = item;
            if (item->IsVisible())
                ++visibleRows;
        }
    HUD* hud = Hud();
    if (visibleRows == 0 || !first || !hud)
        return;
    // The font has to be set before the height is asked for, since the height depends on it. The
    // first key row supplies it even when that row is hidden.
    hud->SetFont(Text(first->GetBigFont()), first->GetBigFontSize());
    const int th = hud->GetTextHeight();
    if (th <= 0)
        return;
    float w, h;
    ViewSize(w, h);
    const int product = (scroller->GetScrollerHeight() - 130) * int(h);
    // A row that fits only in part counts as a whole one. With a scroller height of 530, a view
    // 768 pixels high and text of 32, the product is 307200, which scales to about 400; 400 / 32 =
    // 12.5 gives 13 rows. Twenty visible rows then make the range 0 to 20 - 13 - 1 = 6.
    const int rows = int(std::ceil(double(product) * 0.0013020834 / double(th)));
    if (visibleRows > rows)
        scroller->SetMinMax(0, visibleRows - rows - 1);
    else
        scroller->SetMinMax(0, 0);
}
