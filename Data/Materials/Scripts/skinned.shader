// The skinned models' materials: the palette path's forward, deferred,
// depth, shadow, volume and effect passes, and the processor path's lit
// pass. Palette passes read three streams (vertex, tangent, weights) or two
// (vertex, weights).

shader sk_norm
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader sk_glass
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader sk_lod1
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader palskinned
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader palskinned2sided
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader palskinned_water
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader palskinned_water2sided
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader palskinnedadd
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader palskinnedadd2sided
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader palskinned_wateradd
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader palskinned_wateradd2sided
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        fx = skin_forward def ntut, 3c
    }
}

shader def_gskinned_ntu
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        map [3] = $detailmap
        fx = skin_gpass def ntut, 3c
    }
}

shader def_gskinned_ntu_lod
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        map [3] = $detailmap
        fx = skin_gpass def ntut, 3c
    }
}

shader def_gskinned_glass_ntu
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        map [3] = $detailmap
        fx = skin_gpass def ntut, 3c
    }
}

shader def_gweapon
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        map [3] = $detailmap
        fx = skin_gpass def ntut, 3c
    }
}

shader sk_depth_omni
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        fx = skin_depth def ntu, 3c
    }
}

shader sk_depth
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        fx = skin_depth def ntu, 3c
    }
}

shader sk_depth_hw
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        fx = skin_depth def ntu, 3c
    }
}

shader sk_depth_a
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = skin_depth_alpha def ntu, 3c
    }
}

shader sk_depth_a_hw
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = skin_depth_alpha def ntu, 3c
    }
}

shader volpalskin
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        fx = skin_volume def ntu, 3c
    }
}

shader ghostfx
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        fx = skin_ghost def ntut, 3c
    }
}

shader palskinned_fresnel
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = skin_fresnel def ntut, 3c
    }
}

shader sk_warp
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $warpmap
        fx = skin_warp def ntut, 3c
    }
}

shader sk_batch_size
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        fx = skin_batch def ntut, 3c
    }
}

shader defaultNTUPhong
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        map [0] = $colormap
        fx = ntu_phong def ntu
    }
}

// A model fading out before its death: the forward pass with the opacity of
// pixel register 26.
shader sk_trans_blend
{
    setflag trans
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        fx = skin_fade def ntut, 3c
    }
}

// One decal drawn into a model's decal map.
shader decalmap_fx
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend translucent
        fx = decal_splat def 3c2
    }
}
