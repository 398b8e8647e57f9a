-- A script with a syntax error: the error reaches _ALERT, the host goes on.
BrokenStarted = true
function Broken(
