/*
 * Keeps the singly linked list of actions that a physics object owns in step with the kit world.
 * An action added while the body is in a world joins that world at once; otherwise it waits in the
 * list until AddActionsToWorld runs after the body is added.
 */
#include "Physics/Objects/HavokObject.h"

#include "Physics/Objects/PhysicsActions.h"
#include "Physics/World/HavokWorld.h"

namespace
{
bool InWorld(const HavokObject& h) { return h.body && kit::GetWorld(h.body); }
} // namespace

PhysicsAction* HavokObject::FindAction(int type) const
{
    for (Node* n = actions; n; n = n->next)
        if (n->action->GetActionType() == type)
            return n->action;
    return nullptr;
}

void HavokObject::AddAction(PhysicsAction* action)
{
    for (Node* n = actions; n; n = n->next)
        if (n->action->GetActionType() == action->GetActionType())
        {
            // Detached before the delete, or the world would hold a freed action. The new action
            // takes over the node, so the list order stays.
            if (n->action->world)
                kit::RemoveAction(n->action->world, n->action);
            delete n->action;
            n->action = action;
            if (InWorld(*this))
                kit::AddAction(kit::GetWorld(body), action);
            return;
        }
    Node* node = new Node{action, nullptr};
    Node** tail = &actions;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    if (InWorld(*this))
        kit::AddAction(kit::GetWorld(body), action);
}

void HavokObject::RemoveAction(int type)
{
    // link is the pointer that leads to the node, so unlinking the head needs no special case.
    for (Node** link = &actions; *link; link = &(*link)->next)
        if ((*link)->action->GetActionType() == type)
        {
            Node* n = *link;
            if (n->action->world)
                kit::RemoveAction(n->action->world, n->action);
            delete n->action;
            *link = n->next;
            delete n;
            return;
        }
}

void HavokObject::AddActionsToWorld()
{
    if (!InWorld(*this))
        return;
    // Skips actions that already have a world, so a repeated call adds nothing twice.
    for (Node* n = actions; n; n = n->next)
        if (!n->action->world)
            kit::AddAction(kit::GetWorld(body), n->action);
}

int HavokObject::CountActions() const
{
    int c = 0;
    for (Node* n = actions; n; n = n->next)
        ++c;
    return c;
}

void HavokObject::ReleaseActions()
{
    while (actions)
    {
        Node* n = actions;
        actions = n->next;
        if (n->action->world)
            kit::RemoveAction(n->action->world, n->action);
        delete n->action;
        delete n;
    }
}
