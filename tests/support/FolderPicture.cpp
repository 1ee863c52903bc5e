/*
 * Captures folders as path-to-content maps, writes such maps back to disk, and sums up a folder's
 * direct children by matching each against known trees. readTree recurses through readInto without
 * following links; describeFolder builds on readTree, then normalises names so random ids and
 * temporary suffixes compare equal across runs.
 */
#include "support/FolderPicture.h"

#include <regex>

namespace orvenTest
{
namespace
{
void readInto (const juce::File& path, const std::string& relative, Tree& tree)
{
    // Tested before isDirectory so a link to a folder is recorded, not entered, and a dangling
    // link still shows.
    if (path.isSymbolicLink())
    {
        tree[relative] = "-> " + path.getNativeLinkedTarget().toStdString();
        return;
    }

    if (!path.isDirectory())
    {
        juce::MemoryBlock bytes;
        path.loadFileAsData (bytes);
        tree[relative] = std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
        return;
    }

    // The top folder is keyed "/" because its relative path is empty; subfolders get a trailing
    // slash.
    tree[relative.empty() ? std::string ("/") : relative + "/"] = "";
    for (const auto& child :
         path.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        const auto name = child.getFileName().toStdString();
        readInto (child, relative.empty() ? name : relative + "/" + name, tree);
    }
}

std::string normaliseName (const juce::String& name)
{
    static const std::regex temporaryHex ("_temp[0-9a-f]+");
    static const std::regex id ("[0-9a-f]{32}");
    // Ids go first: "_temp" followed by 32 hex digits becomes "_temp<id>", where the other order
    // would give "_temp<hex>".
    auto text = std::regex_replace (name.toStdString(), id, "<id>");
    return std::regex_replace (text, temporaryHex, "_temp<hex>");
}
} // namespace

Tree readTree (const juce::File& path)
{
    Tree tree;
    // exists() is false for a dangling link, so the link test keeps such a path in the tree.
    if (path.exists() || path.isSymbolicLink())
        readInto (path, "", tree);
    return tree;
}

void writeTree (const juce::File& path, const Tree& tree)
{
    for (const auto& [relative, content] : tree)
    {
        if (relative == "/")
            path.createDirectory();
        else if (!relative.empty() && relative.back() == '/')
            path.getChildFile (relative).createDirectory();
        else
        {
            // An empty key stands for the path itself as a single file.
            const auto file = relative.empty() ? path : path.getChildFile (relative);
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            // replaceWithData deletes the file for empty content; an empty file is a case of its own.
            if (content.empty())
                file.create();
            else
                file.replaceWithData (content.data(), content.size());
        }
    }
}

FolderPicture describeFolder (const juce::File& folder, const std::map<std::string, Tree>& knownTrees)
{
    FolderPicture picture;

    for (const auto& child :
         folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        const auto name = child.getFileName();
        std::string tag = "unknown";

        if (name.startsWith (".orven-promotion-"))
        {
            const auto parsed = juce::JSON::parse (child.loadFileAsString());
            tag = parsed.isObject() ? "journal " + parsed["state"].toString().toStdString() : "invalid journal";
        }
        else
        {
            const auto tree = readTree (child);
            for (const auto& [knownTag, knownTree] : knownTrees)
                if (tree == knownTree)
                    tag = knownTag;
        }

        picture[normaliseName (name)] = tag;
    }

    return picture;
}
} // namespace orvenTest
