#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

class CollisionEventListener;
class GFile;
class HavokWorld;
class PhysicsAction;

// A physics object's own record: its kit body, contact listener, world and
// typed actions (at most one a type, in the order added).
struct HavokObject
{
    kit::Body* body = nullptr;
    CollisionEventListener* contactListener = nullptr;
    HavokWorld* world = nullptr;
    struct Node
    {
        PhysicsAction* action;
        Node* next;
    };
    Node* actions = nullptr;

    PhysicsAction* FindAction(int type) const;
    // Takes over the action; replaces one of the same type.
    void AddAction(PhysicsAction* action);
    void RemoveAction(int type);
    void AddActionsToWorld();
    int CountActions() const;
    void ReleaseActions();
    // The action-state block of the object's save record: the contact
    // listener's values and the actions in type order.
    bool SaveActionState(GFile* file) const;
    // Rebuilds the listener and the actions from the block; false for a
    // wrong magic, a cut-short block, a non-finite value or an unknown
    // action type (the records before it stay).
    bool LoadActionState(GFile* file);
};
