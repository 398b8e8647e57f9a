shader def_gstatic_tu2
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        map [1] = $lightmap
        map [2] = $normalmap
        map [3] = $glossmap
        fx = def_gstatic_tu2 def tu2, 33
    }
}

shader defaulttu2transatest2sided
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        map [1] = $lightmap
        fx = wm_forward_tu2_atest def tu2, 33
    }
}

