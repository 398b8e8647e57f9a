// Bytes as the key stream of a menu text edit: presses, repeats and
// releases of any key code and of the mouse button, the cursor keys, the
// editing keys and Enter, typed characters, colour changes, a new text, on
// the player's name (which keeps its colour codes), a plain edit or a
// number edit. After every step the cursor lies within the text and never
// between a "#" and its digit. A crash, a sanitizer report or a broken
// invariant is a bug. Each input is one byte an operation:
//   op % 8: 0 an event (event, key), 1 a typed character, 2 the colour,
//           3 a cursor or editing call, 4 a new text (length, bytes),
//           5 the edit kind and its limit, 6 the mouse over the edit or not,
//           7 Enter through the event path
// followed by the bytes the operation reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/Geometry/Vertex.h"
#include "Menu/MenuItemTextEdit.h"
#include "Menu/MenuTestInput.h"
#include "System/VyxSystem.h"

namespace
{
// Letters, digits and the space type themselves (upper case as lower).
struct Keyboard : menutest::TestInput
{
    bool IsKeyPrintable(unsigned char k) override { return k >= 32 && k < 127; }
    unsigned char KeyToPrintable(unsigned char k) override { return k >= 'A' && k <= 'Z' ? k + 32 : k; }
};

struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

// Whether the cursor stands between a "#" and the character after it.
bool InsideCode(std::string const& s, int cursor)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '#' && i + 1 < s.size())
        {
            if (int(i) + 1 == cursor)
                return true;
            ++i;
        }
    return false;
}

void Check(MenuItemTextEdit const& e)
{
    const int c = e.GetCursor();
    if (c < 0 || c > int(e.EditText().size()) || InsideCode(e.EditText(), c))
        std::abort();
}

constexpr int kEvents[] = {1, 2, 5, 3};
constexpr int kKeys[] = {1, 8, 13, 27, 35, 36, 37, 39, 46, 121, 253, '#', ' ', 'A', '3', 200};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScreenVertex::FX = 800.0f;
    ScreenVertex::FY = 600.0f;
    // The fields read nothing of the engine but its input: one engine is
    // kept for the run (making and ending one per input cost more than the
    // input, and ending one writes the user settings); the input is new.
    static VyxSystem* engine = new VyxSystem;
    GEngine = engine;
    Keyboard input;
    GEngine->input = &input;
    Reader r{data, size};
    MenuItemTextEdit* edit = nullptr;
    auto make = [&](int kind, int limit) {
        delete edit;
        if (kind == 0)
            edit = new MenuItemTextEdit;
        else if (kind == 1)
            edit = new MenuItemNumEdit;
        else
            edit = new MenuItemPassword;
        edit->SetName(kind == 0 ? "PlayerName" : "Plain");
        edit->SetMaxLength(limit);
    };
    make(0, 0);
    int ops = 0;
    while (r.More() && ++ops < 2000)
    {
        switch (r.Byte() % 8)
        {
        case 0:
        {
            const int event = kEvents[r.Byte() % 4];
            const uint8_t k = r.Byte();
            const int key = k & 0x80 ? kKeys[k % 16] : int(k);
            edit->SendEvent(MenuEvent(event), key, nullptr);
            break;
        }
        case 1: edit->OnPrintable(r.Byte(), r.Byte() & 1); break;
        case 2: edit->SetCurrColor(int(int8_t(r.Byte()))); break;
        case 3:
            switch (r.Byte() % 7)
            {
            case 0: edit->OnHome(); break;
            case 1: edit->OnEnd(); break;
            case 2: edit->OnCursorLeft(); break;
            case 3: edit->OnCursorRight(); break;
            case 4: edit->OnBackspace(); break;
            case 5: edit->OnDelete(); break;
            default: edit->FindUnderCursorColor(); break;
            }
            break;
        case 4:
        {
            std::string t;
            for (int n = r.Byte() % 24; n > 0 && r.More(); --n)
                t += char(r.Byte() % 4 == 0 ? '#' : r.Byte());
            edit->SetEditText(t.c_str());
            break;
        }
        case 5: make(r.Byte() % 3, r.Byte() % 6); break;
        case 6: edit->SetUnderMouse(r.Byte() & 1); break;
        default: edit->SendEvent(MenuEventDown, 13, nullptr); break;
        }
        Check(*edit);
    }
    delete edit;
    GEngine->input = nullptr;
    GEngine = nullptr;
    return 0;
}
