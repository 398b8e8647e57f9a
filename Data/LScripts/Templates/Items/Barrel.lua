-- The barrel template's script: what a barrel does when it breaks.
function Barrel_OnBreak(obj) end
