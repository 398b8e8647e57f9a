// The decals' materials: effects without a blend mode of their own draw
// with decal_batched, "translucent" ones with decal_batched_trans. Both
// cover the G-buffer's diffuse colour by the decal's alpha; depth is tested
// (the world pass draws decals with a slightly nearer projection), not
// written.

shader decal_batched
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = clamp
        fx = decal_batched def 3c2
    }
}

shader decal_batched_trans
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = decal_batched def 3c2
    }
}
