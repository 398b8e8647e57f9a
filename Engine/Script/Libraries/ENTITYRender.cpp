// ENTITY, renderer part: whether the active view's eye sees an entity
// through the level's portals.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Script.h"

#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

namespace
{
// The entity and the active view's eye; false without either.
int PortalVisibilityTest(lua_State* L)
{
    Script s(L, 0);
    Entity* entity = PhysicsGlue::EntityOf(s, 1);
    View* view = GEngine && GEngine->graphics ? GEngine->graphics->activeView : nullptr;
    s.PushBool(entity && view && SceneRender::EntityVisible(entity, view->MainViewport.EyePosition));
    return 1;
}

luaL_Reg const kENTITYRender[] = {
    {"PortalVisibilityTest", PortalVisibilityTest},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetENTITYRenderLibrary() { return kENTITYRender; }
