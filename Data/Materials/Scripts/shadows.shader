// The shadow maps' depth passes: the sun's map (colour-target and
// hardware-depth forms), the point lights' cube faces and the
// environments' variance maps.

shader depth_only
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        fx = depth_only def ntu
    }
}

shader depth_only_hw
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        fx = depth_only def ntu
    }
}

shader depth_only_inst
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        fx = depth_only_inst def pnt4
    }
}

shader depth_only_hw_inst
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        fx = depth_only_inst def pnt4
    }
}

shader depth_only_batch
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        fx = depth_only def ntu
    }
}

shader depth_only_batch_hw
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        fx = depth_only def ntu
    }
}

shader depth_only_a
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        map [0] = $colormap
        fx = depth_only_a def ntu
    }
}

shader depth_only_a_hw
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        map [0] = $colormap
        fx = depth_only_a def ntu
    }
}

shader depth_omni
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        fx = depth_omni def ntu
    }
}

shader depth_vsm
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        fx = depth_vsm def ntu
    }
}
