#include "Net/DemoRecording2.h"

DemoRecording2* gDemoRec = nullptr;

// The demo format is not in place yet: nothing is recorded or played.
void DemoRecording2::Update() {}
