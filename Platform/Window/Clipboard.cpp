/*
 * Reads the clipboard through SDL and copies the text so SDL's buffer can be freed.
 */
#include "Platform/Window/Clipboard.h"

#include <SDL.h>

std::string ReadClipboardText()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText())
        return std::string();
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}
