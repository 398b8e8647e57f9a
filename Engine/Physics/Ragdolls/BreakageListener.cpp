// The breakage event of ragdoll constraints.

#include "Entities/Models/Model.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Ragdoll.h"
#include "Physics/Ragdolls/HavokRagdoll.h"

void BreakageListener::ConstraintBroken(kit::Constraint* constraint)
{
    if (!world || !constraint)
        return;
    // Ragdoll constraints carry their model in the user slot.
    Model* model = static_cast<Model*>(kit::GetConstraintUser(constraint));
    if (!model)
        return;
    int a = -1, b = -1;
    if (model->ragdoll && model->ragdoll->GetHavokRagdoll())
        model->ragdoll->GetHavokRagdoll()->GetConstraintJoints(constraint, a, b);
    PhysicsEvents::Queue("BREAKABLE_BROKEN", "%e,%d,%d", static_cast<Entity*>(model), a, b);
}
