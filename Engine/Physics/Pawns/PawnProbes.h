#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

class Entity;
class Ragdoll;

// Leaves a body out of line traces while it lives; a body that was already
// left out stays so.
struct TraceExclusion
{
    explicit TraceExclusion(kit::Body* body);
    ~TraceExclusion();
    TraceExclusion(const TraceExclusion&) = delete;
    TraceExclusion& operator=(const TraceExclusion&) = delete;
    kit::Body* body;
    bool set = false;
};

// Leaves the ragdoll of a model entity out of line traces while it lives,
// when it takes them; a ragdoll that was already left out stays so.
struct RagdollTraceExclusion
{
    explicit RagdollTraceExclusion(Entity* entity);
    ~RagdollTraceExclusion();
    RagdollTraceExclusion(const RagdollTraceExclusion&) = delete;
    RagdollTraceExclusion& operator=(const RagdollTraceExclusion&) = delete;
    Ragdoll* ragdoll = nullptr;
};

// Whether a body stops a pawn in the step scan: fixed geometry (but the
// barrier group), and in the item groups keyframed bodies and loose ones
// heavier than minimalMass.
bool StopsPawn(const kit::Body* body, float minimalMass);
