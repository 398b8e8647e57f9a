#include "Script/Libraries/ScriptArgs.h"

#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace Arg
{
Entity* EntityAt(Script& s, int position)
{
    // Read first, so a value that is no number raises its argument error
    // even before a level is loaded.
    const int handle = s.GetInt(position, 0);
    World* world = GEngine ? GEngine->world : nullptr;
    return world ? world->GetEntityByIndex(handle) : nullptr;
}

Entity* EntityOfKind(Script& s, int position, int kind)
{
    Entity* e = EntityAt(s, position);
    return e && e->Kind == kind ? e : nullptr;
}

PhysicsObject* BodyAt(Script& s, int position)
{
    Entity* e = EntityAt(s, position);
    return e ? e->GetPO() : nullptr;
}

Model* ModelAt(Script& s, int position)
{
    Entity* e = EntityOfKind(s, position, EntityKindModel);
    Model* m = static_cast<Model*>(e);
    return m && m->mesh ? m : nullptr;
}
} // namespace Arg
