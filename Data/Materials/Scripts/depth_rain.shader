// The deferred renderer's depth and rain passes. The view depth is "mrt3",
// its blurred quarter-size copy "depthmapx4".

shader down_depth_x4
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [0] = $mrt3
        texenv [0] = clamp
        fx = down_depth_x4 def 3c2
    }
}

shader def_depth_mask_pp
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [0] = $colormap
        texenv [0] = clamp
        map [1] = $mrt3
        texenv [1] = clamp
        map [2] = $depthmapx4
        texenv [2] = clamp
        fx = def_depth_mask_pp def 3c2
    }
}

shader def_rain
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [0] = $colormap
        texenv [0] = clamp
        fx = def_rain def 332
    }
}
