// World meshes: the geometry-pass materials (def_gstatic_*), chosen by the
// mesh's layout (ntu, tu2), blend mask and two-sidedness, each with its far
// (_lod) form; and the forward materials of translucent meshes
// (default*trans*, their "_uber" names on the newer hardware classes and
// their unlit "detail" forms). A level repeats its surface textures across
// a face: their units wrap (a sampler keeps the addressing the pass before
// left, the screen passes' clamp among them).

shader def_gstatic_ntu
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $normalmap
        texenv [1] = wrap
        map [2] = $glossmap
        texenv [2] = wrap
        fx = def_gstatic_ntu def ntut
    }
}

shader def_gstatic_ntu_lod
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        fx = def_gstatic_ntu_lod def ntu
    }
}

shader def_gstatic_tu2
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        map [2] = $normalmap
        texenv [2] = wrap
        map [3] = $glossmap
        texenv [3] = wrap
        fx = def_gstatic_tu2 def tu2, 33
    }
}

shader def_gstatic_tu2_lod
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = def_gstatic_tu2_lod def tu2, 33
    }
}

shader def_gstatic_blend_ntu
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $blendmap
        texenv [1] = wrap
        map [2] = $alphamap
        map [3] = $normalmap
        texenv [3] = wrap
        fx = def_gstatic_blend_ntu def ntut
    }
}

shader def_gstatic_blend_ntu_lod
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $blendmap
        texenv [1] = wrap
        map [2] = $alphamap
        fx = def_gstatic_blend_ntu_lod def ntu
    }
}

shader def_gstatic_blend_tu2
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $blendmap
        texenv [1] = wrap
        map [2] = $alphamap
        map [3] = $lightmap
        fx = def_gstatic_blend_tu2 def tu2, 33
    }
}

shader def_gstatic_blend_tu2_lod
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $blendmap
        texenv [1] = wrap
        map [2] = $alphamap
        map [3] = $lightmap
        fx = def_gstatic_blend_tu2_lod def tu2, 33
    }
}

shader def_gstatic_2sided_ntu
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $normalmap
        texenv [1] = wrap
        map [2] = $glossmap
        texenv [2] = wrap
        fx = def_gstatic_2sided_ntu def ntut
    }
}

shader def_gstatic_2sided_ntu_lod
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        fx = def_gstatic_2sided_ntu_lod def ntu
    }
}

shader def_gstatic_2sided_tu2
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        map [2] = $normalmap
        texenv [2] = wrap
        map [3] = $glossmap
        texenv [3] = wrap
        fx = def_gstatic_2sided_tu2 def tu2, 33
    }
}

shader def_gstatic_2sided_tu2_lod
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = def_gstatic_2sided_tu2_lod def tu2, 33
    }
}

shader defaultntutrans
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu def ntu
    }
}

shader defaultntutrans_uber
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu def ntu
    }
}

shader defaultntutransdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_unlit def ntu
    }
}

shader defaultntutrans_uberdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_unlit def ntu
    }
}

shader defaultntutrans2sided
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu def ntu
    }
}

shader defaultntutrans2sided_uber
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu def ntu
    }
}

shader defaultntutrans2sideddetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_unlit def ntu
    }
}

shader defaultntutrans2sided_uberdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_unlit def ntu
    }
}

shader defaultntutransatest
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_atest def ntu
    }
}

shader defaultntutransatest_uber
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_atest def ntu
    }
}

shader defaultntutransatestdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_unlit_atest def ntu
    }
}

shader defaultntutransatest_uberdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_unlit_atest def ntu
    }
}

shader defaultntutransatest2sided
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_atest def ntu
    }
}

shader defaultntutransatest2sided_uber
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_atest def ntu
    }
}

shader defaultntutransatest2sideddetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_unlit_atest def ntu
    }
}

shader defaultntutransatest2sided_uberdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_unlit_atest def ntu
    }
}

shader defaulttu2trans
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2 def tu2, 33
    }
}

shader defaulttu2trans_uber
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2 def tu2, 33
    }
}

shader defaulttu2transdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_unlit def tu2, 33
    }
}

shader defaulttu2trans_uberdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_unlit def tu2, 33
    }
}

shader defaulttu2trans2sided
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2 def tu2, 33
    }
}

shader defaulttu2trans2sided_uber
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2 def tu2, 33
    }
}

shader defaulttu2trans2sideddetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_unlit def tu2, 33
    }
}

shader defaulttu2trans2sided_uberdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_unlit def tu2, 33
    }
}

shader defaulttu2transatest
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_atest def tu2, 33
    }
}

shader defaulttu2transatest_uber
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_atest def tu2, 33
    }
}

shader defaulttu2transatestdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_unlit_atest def tu2, 33
    }
}

shader defaulttu2transatest_uberdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_unlit_atest def tu2, 33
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
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_atest def tu2, 33
    }
}

shader defaulttu2transatest2sided_uber
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_atest def tu2, 33
    }
}

shader defaulttu2transatest2sideddetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_unlit_atest def tu2, 33
    }
}

shader defaulttu2transatest2sided_uberdetail
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_unlit_atest def tu2, 33
    }
}

shader defaultntudetail
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu_unlit def ntu
    }
}

shader defaulttu2detail
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_unlit def tu2, 33
    }
}

shader terraintu2detail
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        map [1] = $lightmap
        fx = wm_forward_tu2_unlit def tu2, 33
    }
}
