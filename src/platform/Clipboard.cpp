/*
 * Copies text between SDL's clipboard and C++ strings.
 */
#include "platform/Clipboard.h"

#include <SDL.h>

namespace launcher {

std::string GetClipboardText() {
    char* text = SDL_GetClipboardText();
    if (!text) return {};
    std::string result(text);
    // SDL allocated this text, so SDL has to free it.
    SDL_free(text);
    return result;
}

void SetClipboardText(std::string_view text) { SDL_SetClipboardText(std::string(text).c_str()); }

}  // namespace launcher
