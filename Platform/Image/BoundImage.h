// Checks of the image bound in the image library after it decoded a file,
// for the render-device plug-ins (which link the library; the engine does
// not, so these stay inline). The library can hand back an image whose
// description does not match its buffer: a header whose byte count
// overflows its 32-bit sizes, or a damaged file whose decoding stopped
// half-way through a change of pixel format. Converting or flipping such an
// image runs past its buffer.
#pragma once

#include <IL/il.h>

#include <cstdint>

// The image library's type for the bytes of a texture file, or
// IL_TYPE_UNKNOWN when they are in none of the formats a texture file can be
// in (Targa, bitmap, DDS, JPEG, PNG). The library's readers of the other
// formats it knows trust their input (a few bytes of GIF header ask for
// gigabytes, a damaged portable pixmap loops for ever), so they never run.
inline ILenum TextureFileType(void const* bytes, ILuint size)
{
    ILenum const type = ilDetermineTypeL(bytes, size);
    switch (type)
    {
    case IL_TGA:
    case IL_BMP:
    case IL_DDS:
    case IL_JPG:
    case IL_PNG: return type;
    default: return IL_TYPE_UNKNOWN;
    }
}

// Channels of an image-library pixel format; 0 for a format we do not take.
inline int ImageFormatChannels(ILint format)
{
    switch (format)
    {
    case IL_COLOUR_INDEX:
    case IL_ALPHA:
    case IL_LUMINANCE: return 1;
    case IL_LUMINANCE_ALPHA: return 2;
    case IL_RGB:
    case IL_BGR: return 3;
    case IL_RGBA:
    case IL_BGRA: return 4;
    default: return 0;
    }
}

// Whether the bound image's sizes, pixel format and byte count agree (and,
// when bytesPerPixel is given, whether it has that many bytes a pixel).
inline bool BoundImageIsConsistent(int bytesPerPixel)
{
    ILint const w = ilGetInteger(IL_IMAGE_WIDTH), h = ilGetInteger(IL_IMAGE_HEIGHT),
                d = ilGetInteger(IL_IMAGE_DEPTH), bpp = ilGetInteger(IL_IMAGE_BPP),
                bpc = ilGetInteger(IL_IMAGE_BPC);
    int const channels = ImageFormatChannels(ilGetInteger(IL_IMAGE_FORMAT));
    if (w <= 0 || h <= 0 || d <= 0 || channels == 0 || bpc <= 0 || bpp != channels * bpc || !ilGetData())
        return false;
    if (bytesPerPixel > 0 && bpp != bytesPerPixel)
        return false;
    uint64_t const bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * static_cast<uint64_t>(d) *
                           static_cast<uint64_t>(bpp);
    if (bytes != static_cast<uint64_t>(static_cast<ILuint>(ilGetInteger(IL_IMAGE_SIZE_OF_DATA))))
        return false;
    // An indexed image converts by looking every index up in its palette,
    // unchecked: a file whose palette is shorter than its indexes reach
    // (a bitmap that says it uses 3 colours and has a pixel of 200) read
    // past the palette.
    if (ilGetInteger(IL_IMAGE_FORMAT) == IL_COLOUR_INDEX)
    {
        ILint const entries = ilGetInteger(IL_PALETTE_NUM_COLS);
        ILubyte const* indexes = ilGetData();
        if (bpp != 1 || entries <= 0 || !ilGetPalette())
            return false;
        for (uint64_t i = 0; i < bytes; ++i)
            if (indexes[i] >= entries)
                return false;
    }
    return true;
}
