#pragma once

// Opens a web link in the desktop's browser: only an "http://" or
// "https://" link without control characters or blanks, only where a
// display is there, and by starting "xdg-open" from PATH with the link as
// its one argument (no shell reads it). True when the opener was started.
bool OpenWebLink(char const* url);

// Whether the link would be opened (the same checks, nothing started).
bool IsOpenableWebLink(char const* url);
