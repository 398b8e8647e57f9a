#pragma once

// The game-listing service: whether online play is available, and the
// web-request layer that the frame gives a time slice.
//
// No listing service is configured in this build, so the check answers
// "not available" at once and never waits on the network.

// True when the online service says online play is available.
bool CheckGameSpyStatus();

// The web-request layer: reference-counted start and shut-down, and its
// per-frame time slice.
void WebRequestsStartup();
void WebRequestsThink();
void WebRequestsCleanup();
// How many starts are not yet matched by a shut-down.
int WebRequestsStarted();
