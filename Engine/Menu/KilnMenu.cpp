/*
 * Opens, draws and closes the menu, and keeps what must be put back afterwards: the mouse state,
 * the paused sounds and the room acoustics. Activate(true) records the mouse state, provides a
 * cursor and has the scripts pick a page; Activate(false) restores the mouse, lifts the game's
 * pause and ends in Clear. In between, SendEvent hands input to the screen, and Render draws the
 * switch pictures, the screen and the cursor in that order. PauseSounds and ResumeSounds form a
 * pair around PauseId. SetSwitchMenuImage loads a picture, ShowSwitchMenuImage sets the timing,
 * and each Render moves the transition on.
 */
#include "Menu/KilnMenu.h"

#include <cstdio>

#include "Audio/MilesEngine.h"
#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Menu/MenuServices.h"
#include "Net/NetworkDevice2.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"

namespace
{
MilesEngine* SoundEngine() { return GEngine ? GEngine->sound : nullptr; }
InputSystem* Input() { return GEngine ? GEngine->input : nullptr; }

// The mouse state found by the first Activate of the process.
bool gMouseStateKnown = false;
// These two are what closing restores. The starting values hold until an Activate finds an input
// system.
bool gMouseLocked = false;
bool gMouseVisible = true;
} // namespace

// A pause still held would outlast the menu that knows its id, so it is lifted here after the
// textures are released.
KilnMenu::~KilnMenu()
{
    Clear();
    ResumeSounds();
}

bool KilnMenu::SendEvent(MenuEvent event, int key, void* data)
{
    if (!Active)
        return false;
    return screen.SendEvent(event, key, data);
}

void KilnMenu::Activate(bool open)
{
    // Set before the scripts below run, so SendEvent already follows the new state while they do.
    Active = open;
    InputSystem* input = Input();
    // The first call may be one that closes. Without this reading, closing would force the
    // starting values above on the mouse.
    if (!gMouseStateKnown && input)
    {
        gMouseStateKnown = true;
        gMouseLocked = input->IsMouseLocked();
        gMouseVisible = input->IsMouseVisible();
    }
    if (input)
        input->Reset();
    if (open)
    {
        // A cursor set earlier is kept; the default is loaded only when there is none.
        if (!cursor)
            SetMouseTexture(0, 0, "HUD/kursor", 0);
        showMouse = true;
        if (input)
        {
            // The state is read before it is changed, so that closing can return to it.
            gMouseLocked = input->IsMouseLocked();
            if (gMouseLocked)
                input->LockMouse(false);
            gMouseVisible = input->IsMouseVisible();
            if (gMouseVisible)
                input->ShowMouse(false);
        }
        // A network game's page while its device serves or joins; after a
        // join was left (the device closed) the main menu.
        const int state = GEngine ? GEngine->state : 0;
        const NetworkDevice2* net = GEngine ? GEngine->network : nullptr;
        // The multiplayer page needs a listen server or client state, and a network device whose
        // state is above DeviceOpen. With no device object at all the inner test is false, so the
        // state alone decides and the multiplayer page is shown.
        if ((state == EngineStateListenServer || state == EngineStateClient) && !(net && net->state <= DeviceOpen))
            GScript.DoString("Game:ApplySettings(); KilnMenu:ActivateScreen( MultiplayerGameMenu )");
        else
            GScript.DoString("Game:ApplySettings(); KilnMenu:ActivateScreen(MainMenu)");
        GScript.DoString("KilnMenu:OpenMenu()");
        screen.Activate();
        return;
    }
    showMouse = false;
    // Release has to leave the pointer null: Clear releases the cursor again below, and the next
    // opening tests it to decide whether to load one.
    menu::Release(cursor);
    if (input)
    {
        if (gMouseLocked)
            input->CenterMouse();
        if (input->IsMouseVisible() != gMouseVisible)
        {
            // After the change the state is read back, so the variable holds what the input system
            // reports and not merely what was asked for.
            input->ShowMouse(gMouseVisible);
            gMouseVisible = input->IsMouseVisible();
        }
        if (input->IsMouseLocked() != gMouseLocked)
        {
            input->LockMouse(gMouseLocked);
            gMouseLocked = input->IsMouseLocked();
        }
    }
    if (GEngine && GEngine->graphics)
        if (View* view = GEngine->graphics->GetActiveView())
            view->Flags &= ~uint32_t(View::FlagSceneHidden);
    // The game object's pause goes with the view's flag, however the menu
    // was closed (the scripts' KMENU.Activate(false) as well as HideMenu).
    if (GEngine && GEngine->game)
        GEngine->game->paused = false;
    GScript.DoString("Game.Paused = false");
    screen.StopMovie();
    GScript.DoString("KilnMenu:CloseMenu()");
    // Comes last, so that the CloseMenu script runs before the screen is emptied.
    Clear();
}

void KilnMenu::Render()
{
    RenderSwitchMenuImage();
    screen.Render();
    HUD* hud = menu::Hud();
    if (hud && cursor && !(cursor->Flags & 1u) && showMouse && !screen.PlayingMovie())
    {
        int x, y;
        menu::Mouse(x, y);
        // The hot spot is subtracted so that this point of the picture lies on the mouse position:
        // with the mouse at 400, 300 and a hot spot of 5, 5 the corner is drawn at 395, 295.
        hud->DrawQuad(cursor, float(x - hotX), float(y - hotY), float(menu::TextureWidth(cursor)),
                      float(menu::TextureHeight(cursor)), 0xffffffff, 0, 0, 1, 1);
    }
}

void KilnMenu::Clear()
{
    screen.Clear(true);
    if (menu::Materials())
        menu::Release(cursor);
    menu::Release(previousImage);
    menu::Release(previousMask);
    menu::Release(currentImage);
    menu::Release(currentMask);
}

void KilnMenu::SetMouseTexture(int x, int y, String const& name, unsigned long flags)
{
    // The old cursor goes first, so without a material system the menu is left with none.
    menu::Release(cursor);
    MaterialSystem* ms = menu::Materials();
    if (!ms)
        return;
    Texture* t = ms->CreateTexture(menu::Text(name), flags | 10, 0, false);
    hotX = x;
    hotY = y;
    // The material system answers a missing file with its default texture:
    // the menu then has no cursor.
    if (t == ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex))
        t = nullptr;
    cursor = t;
}

// ---------------------------------------------------------------- sounds

void KilnMenu::PlayMenuSound(char const* name, bool loop)
{
    MilesEngine* sound = SoundEngine();
    if (!sound || !name)
        return;
    char file[512];
    // A path that does not fit is cut off but still terminated. The fixed parts take 19
    // characters, so names of up to 492 fit whole.
    std::snprintf(file, sizeof file, "../Data/Sounds/%s.wav", name);
    const int h = sound->Sound2D_Create(file, 0);
    if (h == -1)
    {
        GScript.DoString("Game:Print('Sound not created')");
        return;
    }
    sound->Sound2D_SetVolume(h, 1.0f, 0);
    sound->Sound2D_SetDontSave(h);
    sound->Sound2D_NoSpeedRandomize(h);
    sound->Sound2D_SetAlwaysSameSpeed(h, true);
    sound->Sound2D_SetLowPass(h, 1.0f);
    if (loop)
    {
        // A loop count of 0 means repeating without end.
        sound->Sound2D_SetLoopCount(h, 0);
        // The first looping sound is held for StopSound; a second loops
        // beside it, left to the sound engine.
        if (loopingSound == -1)
        {
            // Played without the forget variant, because StopSound needs the handle to stay valid.
            // The return keeps the sound from being started a second time below.
            sound->Sound2D_Play(h);
            loopingSound = h;
            return;
        }
    }
    sound->Sound2D_PlayAndForget(h);
}

void KilnMenu::StopSound()
{
    if (loopingSound == -1)
        return;
    if (MilesEngine* sound = SoundEngine())
    {
        sound->Sound2D_SetVolume(loopingSound, 0, 0);
        sound->Sound2D_Stop(loopingSound);
        sound->Sound2D_Delete(loopingSound);
    }
    // Cleared even without a sound engine, so that the next looping sound can be held again.
    loopingSound = -1;
}

void KilnMenu::PauseSounds()
{
    MilesEngine* sound = SoundEngine();
    // PauseId has room for one pause. An earlier one is lifted first, as its id would otherwise be
    // overwritten and its sounds could no longer be resumed from here.
    if (PauseId != -1 && sound)
        sound->ResumeSounds(PauseId);
    PauseId = sound ? sound->PauseCurrentlyPlayingSounds() : -1;
    if (sound)
    {
        savedRoomType = sound->GetCurrentRoomType();
        savedRoom2D = sound->GetCurrent2DIntensity();
        savedRoom3D = sound->GetCurrent3DIntensity();
    }
}

void KilnMenu::ResumeSounds()
{
    MilesEngine* sound = SoundEngine();
    if (PauseId != -1)
    {
        if (sound)
            sound->ResumeSounds(PauseId);
        PauseId = -1;
    }
    // The room values are applied even when no pause was held, so they should have been set by
    // PauseSounds or ResetRoomType before.
    if (sound)
    {
        sound->SetRoom(savedRoomType, true);
        sound->SetRoomIntensity2D(savedRoom2D, 0);
        sound->SetRoomIntensity3D(savedRoom3D, 0);
    }
}

void KilnMenu::ResetRoomType()
{
    if (!SoundEngine())
        return;
    // Changes the saved values alone; the sound engine gets them at the next ResumeSounds. A
    // PauseSounds in between overwrites them.
    savedRoomType = 0;
    savedRoom2D = savedRoom3D = 0.0f;
}

// ---------------------------------------------------------------- switch pictures

void KilnMenu::SetSwitchMenuImage(char const* name)
{
    if (!GEngine || !GEngine->graphics || !name)
        return;
    menu::Release(previousImage);
    menu::Release(previousMask);
    // Ownership moves along with the pointers: the current pair becomes the previous one without a
    // release, and only the pair before it was released above.
    previousImage = currentImage;
    previousMask = currentMask;
    previousIndex = currentIndex;
    // Runs 0, 1, 2, 3, 0 and selects the wipe pattern. The outgoing picture keeps its own index,
    // so it leaves in the pattern it came with.
    currentIndex = currentIndex == 3 ? 0 : currentIndex + 1;
    currentImage = menu::LoadTexture(name);
    currentMask = menu::LoadTexture(menu::Text(String(name) + "_a"));
}

void KilnMenu::ShowSwitchMenuImage(float reveal, bool start, float hide)
{
    if (!start)
        return;
    hideDuration = hide;
    // An unfinished reveal hands over proportionally; a finished one (or
    // none) hands over nothing.
    const float done = revealDuration > 0.0f ? revealElapsed / revealDuration : 1.0f;
    // Must be computed before the reveal values are overwritten. With a reveal at 0.5 of 2 and a
    // hide of 0.4, done is 0.25 and hideElapsed 0.3: the old picture starts three quarters hidden,
    // just as far as it had been shown.
    hideElapsed = (1.0f - done) * hide;
    revealDuration = reveal;
    revealElapsed = 0.0f;
}

void KilnMenu::RenderSwitchMenuImage()
{
    const float dt = menu::FrameTime();
    // The reveal runs at a quarter of the frame time, so a duration of 2 takes 8 units, while the
    // hide below runs at full speed. Both advance before the HUD test, so time passes even when
    // nothing can be drawn.
    if (revealDuration > revealElapsed)
        revealElapsed = std::min(revealElapsed + dt * 0.25f, revealDuration);
    if (hideDuration > hideElapsed)
        hideElapsed = std::min(hideElapsed + dt, hideDuration);
    HUD* hud = menu::Hud();
    if (!hud)
        return;
    float W, H;
    menu::ViewSize(W, H);
    // Picture sizes are meant for a 1024 by 768 view: on a 2048 wide view a 512 wide picture is
    // drawn 1024 wide.
    const float sx = W / 1024.0f, sy = H / 768.0f;
    static const float kPattern[4][6] = {
        {0, 1, 1, 0, 1, 1}, {1, 0, 0, 1, 1, 1}, {1, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 1, 1}};
    auto draw = [&](Texture* pic, Texture* mask, float shown, int index) {
        Texture* const pair[2] = {pic, mask};
        // Maps shown from 0 to 1 onto a threshold from 255 down to 1; one half gives 128. The test
        // below keeps 0 out.
        int t = int(255.0f - shown * 254.0f);
        uint8_t threshold = uint8_t(t);
        if (threshold == 0)
            threshold = 1;
        float const* p = kPattern[index & 3];
        hud->DrawProgressWires(pair, 0, 0, float(menu::TextureWidth(pic)) * sx, float(menu::TextureHeight(pic)) * sy,
                               threshold, p[0], p[1], p[2], p[3], p[4], p[5]);
    };
    // A duration of 0 is a finished transition.
    const float revealed = revealDuration > 0.0f ? revealElapsed / revealDuration : 1.0f;
    const float hidden = hideDuration > 0.0f ? hideElapsed / hideDuration : 1.0f;
    // The new picture is drawn first and the old one over it, with the old one's share falling as
    // its hide advances.
    if (currentImage)
        draw(currentImage, currentMask, revealed, currentIndex);
    if (previousImage)
        draw(previousImage, previousMask, 1.0f - hidden, previousIndex);
}
