// The deferred renderer's materials: the G-buffer fill, the world meshes,
// the lights, fog, the final pass and the render primitives' shapes. Each
// names the technique of the engine's effects that it draws with.

shader def_fill_val4
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        fx = def_fill_val4 def 3c2
    }
}

shader def_fill_val1
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        fx = def_fill_val1 def 3c2
    }
}

shader def_gen_wpnmask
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
        fx = def_gen_wpnmask def 3c2
    }
}

shader def_gstatic_base
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        map [0] = $colormap
        texenv [0] = clamp
        fx = def_gstatic_base def 332
    }
}

shader def_gstatic_base_lod
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        alphawrite true
        map [0] = $colormap
        texenv [0] = clamp
        fx = def_gstatic_base_lod def 332
    }
}

shader def_light_dir_lo
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend add
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        map [3] = $depthmap1
        texenv [3] = clamp
        fx = def_light_dir_lo def 332
    }
}

shader def_light_dir_hi
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend add
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        map [3] = $depthmap1
        texenv [3] = clamp
        fx = def_light_dir_hi def 332
    }
}

shader def_light_point_shape
{
    pass
    {
        depthtest false
        depthwrite false
        cull cw
        blend add
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        fx = def_light_point_shape def 332
    }
}

shader def_light_point_shape_sh
{
    pass
    {
        depthtest false
        depthwrite false
        cull cw
        blend add
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        map [3] = $depthmap2
        texenv [3] = clamp
        fx = def_light_point_shape_sh def 332
    }
}

shader def_light_point_quad
{
    pass
    {
        depthtest false
        depthwrite false
        cull cw
        blend add
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        fx = def_light_point_quad def 332
    }
}

shader def_light_point_quad_sh
{
    pass
    {
        depthtest false
        depthwrite false
        cull cw
        blend add
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        fx = def_light_point_quad_sh def 332
    }
}

shader def_light_point_shape_sub
{
    pass
    {
        depthtest false
        depthwrite false
        cull cw
        blend revsubtract
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        fx = def_light_point_shape_sub def 332
    }
}

shader def_light_point_quad_sub
{
    pass
    {
        depthtest false
        depthwrite false
        cull cw
        blend revsubtract
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        fx = def_light_point_quad_sub def 332
    }
}

// The cone's triangles wind towards its inside: seen from within the cone
// they are all counter-clockwise on the screen, so the material the renderer
// takes there ("_cw") culls the clockwise ones and keeps every face; from
// outside ("_ccw") the near faces, clockwise, are the ones kept.
shader def_light_spot_shape_cw
{
    pass
    {
        depthtest false
        depthwrite false
        cull cw
        blend add
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        fx = def_light_spot_shape_cw def 332
    }
}

shader def_light_spot_shape_ccw
{
    pass
    {
        depthtest false
        depthwrite false
        cull ccw
        blend add
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        fx = def_light_spot_shape_ccw def 332
    }
}

shader def_light_box_sh_cw
{
    pass
    {
        depthtest false
        depthwrite false
        cull cw
        blend add
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        map [3] = $depthmap3
        texenv [3] = clamp
        fx = def_light_box_sh_cw def 332
    }
}

shader def_light_box_sh_ccw
{
    pass
    {
        depthtest false
        depthwrite false
        cull ccw
        blend add
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt1
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        map [3] = $depthmap3
        texenv [3] = clamp
        fx = def_light_box_sh_ccw def 332
    }
}

shader def_fog_lin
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
        fx = def_fog_lin def 332
    }
}

shader def_fog_exp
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
        map [2] = $fogturbulence
        texenv [2] = clamp
        fx = def_fog_exp def 332
    }
}

shader compose_hdr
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
        map [1] = $lightmap
        texenv [1] = clamp
        fx = compose_hdr def 3c2
    }
}

shader def_antialias_pp
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt3
        texenv [1] = clamp
        map [2] = $normalmap
        texenv [2] = clamp
        fx = def_antialias_pp def 3c2
    }
}

shader def_toon_pp
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [0] = $mrt0
        texenv [0] = clamp
        map [1] = $mrt3
        texenv [1] = clamp
        map [2] = $normalmap
        texenv [2] = clamp
        fx = def_toon_pp def 3c2
    }
}

shader def_pp_quad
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
        fx = def_pp_quad def 3c2
    }
}

shader def_pp_quad_mod_noalpha
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend modulate
        alphawrite false
        map [0] = $colormap
        texenv [0] = clamp
        fx = def_pp_quad_mod_noalpha def 3c2
    }
}

shader def_emufvf_ndc
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [0] = $colormap
        texenv [0] = clamp point
        fx = def_emufvf_ndc def 3c2
    }
}

shader depth_test_only
{
    pass
    {
        depthtest true
        depthwrite false
        colorwrite false
        alphawrite false
        cull none
        fx = depth_test_only def 332
    }
}

shader billboard_base
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = clamp
        fx = billboard_base def 3c2
    }
}

// The sky layers: the colour map moved by the layer's first transform,
// times its second texture moved by the second; the translucent ones blend
// by the product of the two alphas.
shader sky
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        xform [0] = $blendxform
        map [1] = $blendmap
        texenv [1] = wrap
        xform [1] = $alphaxform
        fx = sky_base def 332
    }
}

shader skyexp
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        xform [0] = $blendxform
        map [1] = $blendmap
        texenv [1] = wrap
        xform [1] = $alphaxform
        fx = sky_base def 332
    }
}

shader skytrans
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        xform [0] = $blendxform
        map [1] = $blendmap
        texenv [1] = wrap
        xform [1] = $alphaxform
        fx = sky_base def 332
    }
}

shader skyexptrans
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        xform [0] = $blendxform
        map [1] = $blendmap
        texenv [1] = wrap
        xform [1] = $alphaxform
        fx = sky_base def 332
    }
}

