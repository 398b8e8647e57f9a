// A look at the header of a texture file before it goes to the image
// library (both render-device plug-ins decode with it), whose readers trust
// the header of the formats the game's textures come in: a Targa or bitmap header that claims more pixels than
// the file holds, or sides above what a texture can have, makes the library
// read and write past its buffers; an icon file with an entry shorter than
// its own header makes it loop for ever, a JPEG segment that runs past the
// file keeps it busy for tens of seconds.
#pragma once

#include <cstdint>

// The largest side of a 2D texture the devices take from a file.
constexpr int MaxTextureSide = 8192;

// False for bytes that read as a Targa or bitmap file whose header does not
// fit the file: a side of 0 or above MaxTextureSide, a colour map (declared,
// or read because the image is colour-mapped) or pixel data that would end
// past the file (run-length data: fewer bytes than its packets need at the
// least), a colour-mapped image with more than 32767 colour-map
// entries, a bitmap header or colour table that would end past the file, or
// bitmap pixel data that starts past it. False for a DDS or PNG file whose header is cut short or gives a side
// of 0 or above MaxTextureSide, for a DDS cube whose faces are not square, for a JPEG file whose segments before its
// first scan do not end inside the file or hold no frame header with sides
// of 1 to MaxTextureSide, and for an icon file ("icns") with an entry
// shorter than its header or running past the file. True for every other
// input (other formats are left to the library).
bool ImageHeaderFitsFile(uint8_t const* bytes, int64_t size);
