#pragma once

#include <cstdint>

#include "Platform/Window/PlatformWindow.h"

// An object that wants the messages of one window. It joins a static list of
// at most four handlers on construction and leaves it on destruction; the
// engine's window procedure offers each message to the listed handlers of
// the target window, in slot order, before the default handling. A fifth
// handler is not listed and receives nothing.
class MessageHandler
{
public:
    static constexpr int MaxHandlers = 4;
    static MessageHandler* GHandlerList[MaxHandlers];

    explicit MessageHandler(WindowHandle window = nullptr);
    virtual ~MessageHandler();
    // A copy takes the handle only and does not join the list.
    MessageHandler(MessageHandler const& other) : handle(other.handle) {}
    MessageHandler& operator=(MessageHandler const& other)
    {
        handle = other.handle;
        return *this;
    }

    // Nonzero: the message was handled, and this is the result to return.
    virtual std::int32_t HandleMessages(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam) = 0;

    WindowHandle GetHandle() const { return handle; }

    // Puts the handler into the first empty slot; nothing when all are taken.
    static void InsertHandler(MessageHandler* handler);
    // Clears the handler's slot; nothing when it is not listed.
    static void RemoveHandler(MessageHandler* handler);

    // The window procedure of every engine window class.
    static std::int32_t GWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam);

protected:
    WindowHandle handle = nullptr;
};
