#pragma once

#include <filesystem>
#include <string>

/** The copy behind the ditto stand-in. */
namespace treeCopy
{
/** Copies a folder's contents into the destination folder (created, with its parents, when missing; merged into
    when present), or a single file or link to the destination path. Permission bits, modification times and
    symbolic links (as links, never followed) are kept. When `ownerWritable` is set, the owner may also write every
    copied file and folder: used for copies off a read-only volume, whose missing write bits belong to the volume,
    not to the files. */
bool copy (const std::filesystem::path& source, const std::filesystem::path& destination, bool ownerWritable,
           std::string& error);
} // namespace treeCopy
