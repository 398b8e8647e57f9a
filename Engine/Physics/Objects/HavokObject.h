#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

class CollisionEventListener;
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
};
