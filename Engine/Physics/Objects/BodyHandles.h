#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

// Kit bodies cross into the scripts as handles: a serial number, never an
// address. A handle of a body that is gone resolves to null.
kit::Body* NewKitBody(const kit::BodyDesc& desc);
void DeleteKitBody(kit::Body* body);
void* BodyHandle(const kit::Body* body);
kit::Body* ResolveBodyHandle(void* handle);
