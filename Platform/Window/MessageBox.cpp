/*
 * Gets an answer for a message box in whichever way the process can. ShowMessageBox first offers
 * the box to an installed handler, whose answer is final; otherwise it writes the text to stderr,
 * then shows an SDL window or, with no display or a failed window, returns the default answer. The
 * window's buttons and the default answer come from the same flag bits, so the two functions that
 * decode them must agree on the sets.
 */
#include "Platform/Window/MessageBox.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
std::atomic<bool> g_serverProcess{false};
std::atomic<MessageBoxHandler> g_handler{nullptr};

bool Set(char const* name)
{
    // A variable that is set but empty counts as not set.
    char const* v = std::getenv(name);
    return v && *v;
}

// A window on the screen shown with SDL's own message box (it needs no
// video subsystem and no window of ours). False when it could not be shown.
bool ShowOnDisplay(char const* text, char const* caption, unsigned flags, int& answer)
{
    const MessageBoxButtons set = MessageBoxButtonsOf(flags);
    SDL_MessageBoxButtonData buttons[3] = {};
    for (int i = 0; i < set.count; ++i)
    {
        buttons[i].buttonid = set.answers[i];
        buttons[i].text = set.labels[i];
        // The default button takes both Return and Escape, so either key gives the answer a box
        // without a display would return.
        if (i == set.defaultIndex)
            buttons[i].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
    switch (flags & MessageBoxIconMask)
    {
    case MessageBoxIconError: kind = SDL_MESSAGEBOX_ERROR; break;
    case MessageBoxIconWarning: kind = SDL_MESSAGEBOX_WARNING; break;
    default: break;
    }
    SDL_MessageBoxData data = {};
    data.flags = kind | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = nullptr;
    data.title = caption;
    data.message = text;
    data.numbuttons = set.count;
    data.buttons = buttons;
    int pressed = -1;
    // On a non-zero result answer stays untouched and ShowMessageBox falls back to the default.
    if (SDL_ShowMessageBox(&data, &pressed) != 0)
    {
        std::fprintf(stderr, "WARNING: the message box could not be shown: %s\n", SDL_GetError());
        return false;
    }
    // Closed without a button (the window's close box): the default answer.
    answer = pressed < 0 ? MessageBoxDefaultAnswer(flags) : pressed;
    return true;
}
} // namespace

void SetMessageBoxServerProcess(bool server) { g_serverProcess = server; }
bool IsMessageBoxServerProcess() { return g_serverProcess; }
void SetMessageBoxHandler(MessageBoxHandler handler) { g_handler = handler; }

bool MessageBoxHasDisplay()
{
    if (g_serverProcess)
        return false;
    // The driver setting outranks the display variables: with SDL_VIDEODRIVER=dummy and DISPLAY=:0
    // the result is still false.
    char const* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

MessageBoxButtons MessageBoxButtonsOf(unsigned flags)
{
    MessageBoxButtons b;
    auto add = [&b](int answer, char const* label) {
        b.answers[b.count] = answer;
        b.labels[b.count] = label;
        ++b.count;
    };
    switch (flags & MessageBoxButtonMask)
    {
    case MessageBoxOkCancel:
        add(MessageBoxAnswerOk, "OK");
        add(MessageBoxAnswerCancel, "Cancel");
        break;
    case MessageBoxAbortRetryIgnore:
        add(MessageBoxAnswerAbort, "Abort");
        add(MessageBoxAnswerRetry, "Retry");
        add(MessageBoxAnswerIgnore, "Ignore");
        break;
    case MessageBoxYesNoCancel:
        add(MessageBoxAnswerYes, "Yes");
        add(MessageBoxAnswerNo, "No");
        add(MessageBoxAnswerCancel, "Cancel");
        break;
    case MessageBoxYesNo:
        add(MessageBoxAnswerYes, "Yes");
        add(MessageBoxAnswerNo, "No");
        break;
    case MessageBoxRetryCancel:
        add(MessageBoxAnswerRetry, "Retry");
        add(MessageBoxAnswerCancel, "Cancel");
        break;
    default: add(MessageBoxAnswerOk, "OK"); break;
    }
    // Turns the default answer back into a position. YesNo with DefaultButton3 (0x204) gives No
    // from the table, which is button 1 here, so defaultIndex stays below count.
    const int wanted = MessageBoxDefaultAnswer(flags);
    for (int i = 0; i < b.count; ++i)
        if (b.answers[i] == wanted)
            b.defaultIndex = i;
    return b;
}

int MessageBoxDefaultAnswer(unsigned flags)
{
    // Rows follow the button set values 0 to 5, columns the default button. Sets with fewer than
    // three buttons repeat their last answer, so asking for a button past the end still names a
    // real one.
    static int const answers[][3] = {
        {MessageBoxAnswerOk, MessageBoxAnswerOk, MessageBoxAnswerOk},
        {MessageBoxAnswerOk, MessageBoxAnswerCancel, MessageBoxAnswerCancel},
        {MessageBoxAnswerAbort, MessageBoxAnswerRetry, MessageBoxAnswerIgnore},
        {MessageBoxAnswerYes, MessageBoxAnswerNo, MessageBoxAnswerCancel},
        {MessageBoxAnswerYes, MessageBoxAnswerNo, MessageBoxAnswerNo},
        {MessageBoxAnswerRetry, MessageBoxAnswerCancel, MessageBoxAnswerCancel},
    };
    unsigned set = flags & MessageBoxButtonMask;
    // The mask lets through 0 to 15 but there are six rows: 0x6 and up count as a plain OK box, as
    // in the default case of MessageBoxButtonsOf.
    if (set >= sizeof(answers) / sizeof(answers[0]))
        set = 0;
    unsigned index = 0;
    switch (flags & MessageBoxDefaultMask)
    {
    case MessageBoxDefaultButton2: index = 1; break;
    case MessageBoxDefaultButton3: index = 2; break;
    default: break;
    }
    return answers[set][index];
}

int ShowMessageBox(char const* text, char const* caption, unsigned flags)
{
    if (!text)
        text = "";
    if (!caption)
        caption = "";
    // Loaded once, so a handler cleared by another thread cannot turn null between the test and
    // the call.
    if (MessageBoxHandler handler = g_handler.load())
        return handler(text, caption, flags);
    // Every box is reported on stderr, so that a log holds it too.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    int answer = 0;
    if (MessageBoxHasDisplay() && ShowOnDisplay(text, caption, flags, answer))
        return answer;
    return MessageBoxDefaultAnswer(flags);
}
