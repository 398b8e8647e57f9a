/*
 * Creates the batch buffer at its starting sizes, given a device.
 */
#include "Render/Batches/BatchSystem.h"

int BatchSystem::Init(RenderDevice* device)
{
    if (!device)
        return 0;
    return buffer.Create(device, InitialVertices, InitialIndices) ? 1 : 0;
}
