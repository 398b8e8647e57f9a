/*
 * Routes window messages to handler objects through one static array: constructors fill a slot,
 * destructors empty it, and the window procedure walks the slots until one handler answers.
 */
#include "Core/System/MessageHandler.h"

MessageHandler* MessageHandler::GHandlerList[MessageHandler::MaxHandlers] = {};

MessageHandler::MessageHandler(WindowHandle window) : handle(window) { InsertHandler(this); }

MessageHandler::~MessageHandler() { RemoveHandler(this); }

void MessageHandler::InsertHandler(MessageHandler* handler)
{
    if (!handler)
        return;
    for (MessageHandler*& slot : GHandlerList)
        if (!slot)
        {
            slot = handler;
            return;
        }
}

void MessageHandler::RemoveHandler(MessageHandler* handler)
{
    if (!handler)
        return;
    // Clearing a slot moves no other handler, so the array can have gaps; the next insertion takes
    // the lowest one.
    for (MessageHandler*& slot : GHandlerList)
        if (slot == handler)
        {
            slot = nullptr;
            return;
        }
}

std::int32_t MessageHandler::GWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam)
{
    for (int i = 0; i < MaxHandlers; ++i)
    {
        MessageHandler* h = GHandlerList[i];
        // A zero result passes the message on to later handlers of the same window.
        if (h && h->handle == window)
            if (std::int32_t result = h->HandleMessages(window, message, wParam, lParam))
                return result;
    }
    return DefaultWindowProc(window, message, wParam, lParam);
}
