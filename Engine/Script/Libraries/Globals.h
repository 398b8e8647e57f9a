#pragma once

class Script;

// Registers the engine's global script functions, in their order.
void RegisterGlobalFunctions(Script& script);
