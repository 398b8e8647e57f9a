// materials of a level
shader <nv30> walls/stone { pass { blend add } }
shader walls/stone {
    pass {
        map [0] = walls/stone
        texop [0] = texture modulate diffuse
        texop [0] .a = texture
        blend alpha
        color = ( 1, 0.5, 0, 1 )
        xform [0] = $blendxform xform [1] = $proj
        coordindex [0] = 3
    }
    pass { map[2]=$fbtex target = $fbtex1 }
    setflag trans setflag water
}
shader derived copy walls/stone { }
shader fx1 { pass { fx = effects/basic def ntut } }
