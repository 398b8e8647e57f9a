/*
 * Logs one fixed message without reading view state, so Init need not have run.
 */
#include "Core/System/LogBuffer.h"
#include "Render/Scene/View.h"

void View::FakeStuff() { GLog.Print("INFO: View::FakeStuff: this renderer has no stand-in scenery to show"); }
