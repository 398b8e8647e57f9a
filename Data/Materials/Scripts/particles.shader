// The particle materials: one a blend mode of an emitter (none: alpha,
// "_add", "_filter", "_trans"), in a hard form and a soft form (the soft
// ones fade where the particle meets the scene's depth: here they draw as
// the hard ones), and the warp material whose emitters are drawn late in the
// world pass. Depth is tested, not written; both faces are drawn.

shader particle_hard
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend alpha
        map [0] = $colormap
        texenv [0] = clamp
        fx = particle_sprite def 3c22
    }
}

shader particle_hard_add
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        texenv [0] = clamp
        fx = particle_sprite def 3c22
    }
}

shader particle_hard_filter
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend filter
        map [0] = $colormap
        texenv [0] = clamp
        fx = particle_sprite def 3c22
    }
}

shader particle_hard_trans
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = clamp
        fx = particle_sprite def 3c22
    }
}

shader particle_soft
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend alpha
        map [0] = $colormap
        texenv [0] = clamp
        fx = particle_sprite def 3c22
    }
}

shader particle_soft_add
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        texenv [0] = clamp
        fx = particle_sprite def 3c22
    }
}

shader particle_soft_filter
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend filter
        map [0] = $colormap
        texenv [0] = clamp
        fx = particle_sprite def 3c22
    }
}

shader particle_soft_trans
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = clamp
        fx = particle_sprite def 3c22
    }
}

shader particle_warp
{
    setflag warp
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        map [1] = $warpmap
        texenv [0] = clamp
        fx = particle_warp def 3c22
    }
}
