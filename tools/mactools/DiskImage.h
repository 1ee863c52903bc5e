#pragma once

#include <filesystem>
#include <string>

/** The stand-in disk image: a flat, checksummed archive of a volume's top level (see README.md for the format).

    attach unpacks an image into a mount folder and makes everything read-only (files 0444, or 0555 when executable;
    folders 0555); detach removes what attach made. A hidden marker file at the top of the mount folder tells a
    folder that attach made from any other, so that detach never removes a folder it did not create.
*/
namespace diskImage
{
/** Name of the marker file attach leaves at the top of a mount folder. An image may not hold an entry of this name
    at its top level. */
extern const char* const volumeMarkerName;

/** Writes an image of everything inside `sourceFolder` (not the folder itself): folders, regular files with their
    permission bits and symbolic links (never followed), in sorted order and without time stamps, so that the same
    tree always gives the same bytes. Written beside the target and renamed into place. */
bool make (const std::filesystem::path& sourceFolder, const std::filesystem::path& image, std::string& error);

/** Unpacks the image into the mount folder, which must be missing (it is then created) or an empty folder. The
    checksum is verified as the image streams in; on any failure everything unpacked is removed again. */
bool attach (const std::filesystem::path& image, const std::filesystem::path& mountFolder, std::string& error);

/** Removes a mount folder made by attach, contents included. Refuses any folder without a matching marker. */
bool detach (const std::filesystem::path& mountFolder, std::string& error);

/** True when the path lies inside a mount folder made by attach. */
bool isInsideAttachedVolume (const std::filesystem::path& path);
} // namespace diskImage
