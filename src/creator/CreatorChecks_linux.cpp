#include "creator/CreatorChecks.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include <jerror.h>
#include <jpeglib.h>

// The framework's PNG loader on Linux returns from its libpng error handler, after which libpng jumps into a dead
// stack frame: one corrupt chunk crashes the process. Its JPEG loader likewise lets libjpeg carry on after a fatal
// error. Images from outside are therefore decoded here, with every library error unwinding to a jump buffer set
// in the decoding frame itself.

namespace
{
using Byte = juce::uint8;

//==============================================================================
/** Largest buffer libpng may allocate for one ancillary chunk, decompressed text and colour profiles included. */
constexpr png_alloc_size_t maxPngChunkAllocation = 8 * 1024 * 1024;

struct PngSource
{
    const Byte* data;
    size_t size;
    size_t position;
};

void pngRead (png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<PngSource*> (png_get_io_ptr (png));
    if (length > source->size - source->position)
        png_error (png, "truncated");

    std::memcpy (out, source->data + source->position, length);
    source->position += length;
}

[[noreturn]] void pngError (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}
void pngWarning (png_structp, png_const_charp) {}

/** Runs libpng over the whole image, one row at a time into a single row buffer. */
bool readPngRows (png_structp png, png_infop info, PngSource& source, std::vector<Byte>& row)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_set_read_fn (png, &source, pngRead);
    png_set_user_limits (png, (png_uint_32)creatorChecks::maxImageSide, (png_uint_32)creatorChecks::maxImageSide);
    // Caps what a compressed text chunk or colour profile may inflate to.
    png_set_chunk_malloc_max (png, maxPngChunkAllocation);
    png_read_info (png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    if (!creatorChecks::areImageDimensionsWithinBounds (width, height))
        return false;

    png_set_expand (png);
    png_set_strip_16 (png);
    png_set_gray_to_rgb (png);
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    const auto passes = png_set_interlace_handling (png);
    png_read_update_info (png, info);

    row.resize (png_get_rowbytes (png, info));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row (png, row.data(), nullptr);

    png_read_end (png, nullptr);
    return true;
}

/** Every chunk up to IEND lies whole inside the data. libpng would fail on such a file as soon as it reached the
    short chunk, but for text chunks it first allocates whatever length the chunk claims (up to 2 GiB): a file of a
    hundred bytes could make it reserve gigabytes. */
bool pngChunksFitInData (const Byte* data, size_t size)
{
    size_t offset = 8;

    for (;;)
    {
        if (size - offset < 12)
            return false;

        const auto length = ((size_t)data[offset] << 24) | ((size_t)data[offset + 1] << 16) |
                            ((size_t)data[offset + 2] << 8) | (size_t)data[offset + 3];
        if (length > size - offset - 12)
            return false;

        if (std::memcmp (data + offset + 4, "IEND", 4) == 0)
            return true;

        offset += 12 + length;
    }
}

bool decodePng (const Byte* data, size_t size)
{
    if (!pngChunksFitInData (data, size))
        return false;

    auto png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr)
        return false;

    auto info = png_create_info_struct (png);
    if (info == nullptr)
    {
        png_destroy_read_struct (&png, nullptr, nullptr);
        return false;
    }

    PngSource source{data, size, 0};
    std::vector<Byte> row;
    const auto ok = readPngRows (png, info, source, row);
    png_destroy_read_struct (&png, &info, nullptr);
    return ok;
}

//==============================================================================
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}
void jpegOutputMessage (j_common_ptr) {}

void jpegInitSource (j_decompress_ptr) {}
void jpegTermSource (j_decompress_ptr) {}

/** All the data is in memory from the start: asking for more means the image is truncated. */
boolean jpegFillInput (j_decompress_ptr info)
{
    info->err->msg_code = JERR_INPUT_EOF;
    info->err->error_exit (reinterpret_cast<j_common_ptr> (info));
    return FALSE;
}

void jpegSkipInput (j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;

    auto* source = info->src;
    if ((size_t)count > source->bytes_in_buffer)
        jpegFillInput (info);

    source->next_input_byte += count;
    source->bytes_in_buffer -= (size_t)count;
}

bool readJpegRows (jpeg_decompress_struct& info, JpegErrors& errors, jpeg_source_mgr& source, std::vector<JSAMPLE>& row)
{
    if (setjmp (errors.jump) != 0)
        return false;

    jpeg_create_decompress (&info);
    info.src = &source;
    jpeg_read_header (&info, TRUE);

    if (!creatorChecks::areImageDimensionsWithinBounds (info.image_width, info.image_height))
        return false;

    info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&info);

    row.resize ((size_t)info.output_width * (size_t)info.output_components);
    JSAMPROW rows[] = {row.data()};
    while (info.output_scanline < info.output_height)
        if (jpeg_read_scanlines (&info, rows, 1) != 1)
            return false;

    return true;
}

bool decodeJpeg (const Byte* data, size_t size)
{
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.output_message = jpegOutputMessage;

    jpeg_source_mgr source{};
    source.next_input_byte = data;
    source.bytes_in_buffer = size;
    source.init_source = jpegInitSource;
    source.fill_input_buffer = jpegFillInput;
    source.skip_input_data = jpegSkipInput;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = jpegTermSource;

    std::vector<JSAMPLE> row;
    const auto ok = readJpegRows (info, errors, source, row);
    jpeg_destroy_decompress (&info);
    return ok;
}
} // namespace

namespace creatorChecks
{
bool decodeImageWithinBounds (const void* data, size_t size)
{
    static const Byte pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

    if (data == nullptr)
        return false;

    const auto* bytes = static_cast<const Byte*> (data);
    if (size >= 8 && std::memcmp (bytes, pngSignature, 8) == 0)
        return decodePng (bytes, size);
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return decodeJpeg (bytes, size);
    return false;
}
} // namespace creatorChecks
