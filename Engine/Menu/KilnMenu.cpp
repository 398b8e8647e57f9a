#include "Menu/KilnMenu.h"

#include "Audio/MilesEngine.h"
#include "System/VyxSystem.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"

namespace
{
MilesEngine* SoundEngine() { return GEngine ? GEngine->sound : nullptr; }
} // namespace

void KilnMenu::Activate(bool active)
{
    Active = active;
    if (!active && GEngine && GEngine->graphics)
        if (View* view = GEngine->graphics->GetActiveView())
            view->Flags &= ~uint32_t(View::FlagSceneHidden);
}

// The menu holds no pages of its own yet (the scripts build them), so
// there is nothing to empty.
void KilnMenu::Clear() {}

// The menu's pages are drawn by the scripts through the menu library
// ("KilnMenu:Draw()"); the menu itself has no page of its own yet.
void KilnMenu::Render() {}

void KilnMenu::PauseSounds()
{
    ResumeSounds();
    // The sound engine keeps no rooms yet, so there is no room to remember.
    if (MilesEngine* sound = SoundEngine())
        PauseId = sound->PauseCurrentlyPlayingSounds();
}

void KilnMenu::ResumeSounds()
{
    if (PauseId == -1)
        return;
    if (MilesEngine* sound = SoundEngine())
        sound->ResumeSounds(PauseId);
    PauseId = -1;
}

// No movie player is built in yet: a screen never has a movie running.
void MenuScreen::UpdateMovie() {}

// The menu screens do not take keys yet: an open menu lets every event
// through to the screens behind it.
bool KilnMenu::SendEvent(int, int, void*) { return false; }
