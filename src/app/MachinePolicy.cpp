/*
 * Reads the administrator's machine policy and answers which of its keys a user may not change.
 * read() first has readRootOwned check and read the file through one open descriptor, then parses
 * it as one JSON object and checks each member against its rule. The first member that breaks a
 * rule, or any unknown key, makes refuse() return a fresh policy holding only the file and the
 * reason, so members parsed before it are dropped. enforces() reports a key only when
 * userMayChange is false and that key was set.
 */
#include "app/MachinePolicy.h"

#include "platform/HubJsonFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr juce::int64 maxPolicyBytes = 64 * 1024;

/** The file's text when it is a regular file owned by root, writable by nobody else and small; else the reason. */
juce::String readRootOwned (const juce::File& policyFile, juce::MemoryBlock& content)
{
    // The checks below use fstat on this descriptor, so they and the read apply to the same opened
    // file even if the path is replaced in between.
    const auto fd = ::open (policyFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return "it cannot be opened";

    struct stat info
    {
    };
    juce::String reason;
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
        reason = "it is not a regular file";
    else if (info.st_uid != 0)
        reason = "it is not owned by root";
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        reason = "it is writable by users other than root";
    else if (info.st_size > maxPolicyBytes)
        reason = "it is larger than 64 KB";

    if (reason.isEmpty())
    {
        // One byte more than fstat reported is asked for: a file that grew since then reads more
        // than st_size and is refused rather than cut short.
        content.setSize ((size_t)info.st_size + 1);
        const auto got = ::read (fd, content.getData(), content.getSize());
        if (got < 0 || got > info.st_size)
            reason = "it cannot be read";
        else
            content.setSize ((size_t)got);
    }

    ::close (fd);
    return reason;
}

bool isWebUrl (const juce::String& text, bool plainHttpAllowed)
{
    // Passes only text with no surrounding or inner whitespace and no backslash, a non-empty
    // domain, and https; http too when plainHttpAllowed, which only mirrors use.
    const juce::URL url (text);
    const auto scheme = url.getScheme();
    return text == text.trim() && url.getDomain().isNotEmpty() && !text.containsAnyOf (" \t\r\n\\") &&
           (scheme == "https" || (plainHttpAllowed && scheme == "http"));
}
} // namespace

juce::File MachinePolicy::machineFile()
{
    const auto named = juce::SystemStats::getEnvironmentVariable ("ORVEN_HUB_POLICY", {});
    // A relative or empty variable is ignored and the fixed path is used.
    return juce::File (named.isNotEmpty() && juce::File::isAbsolutePath (named) ? named : "/etc/orven-hub/policy.json");
}

MachinePolicy MachinePolicy::read (const juce::File& policyFile)
{
    MachinePolicy policy;
    policy.file = policyFile;
    // A missing file yields an empty policy with no problem, so nothing is enforced and nothing is
    // logged.
    if (!policyFile.exists())
        return policy;

    const auto refuse = [&policyFile] (const juce::String& reason)
    {
        // Built from scratch, so no member accepted before the failing one survives in the
        // returned policy.
        MachinePolicy refused;
        refused.file = policyFile;
        refused.problem = "The machine policy " + policyFile.getFullPathName() + " was not applied: " + reason + ".";
        return refused;
    };

    juce::MemoryBlock content;
    const auto unsafe = readRootOwned (policyFile, content);
    if (unsafe.isNotEmpty())
        return refuse (unsafe);

    juce::var document;
    // Anything other than a single JSON object, such as an array or a bare string, is refused.
    if (const auto parsed = hubJson::parse (content.getData(), content.getSize(), document);
        parsed.failed() || document.getDynamicObject() == nullptr || document.isArray())
        return refuse ("it is not one JSON object");

    for (const auto& property : document.getDynamicObject()->getProperties())
    {
        const auto key = property.name.toString();
        const auto& value = property.value;
        if (key == "manifestUrl")
        {
            if (!value.isString() || !isWebUrl (value.toString(), false))
                return refuse ("\"manifestUrl\" is not an https URL");
            policy.manifestUrl = value.toString();
        }
        else if (key == "vaultDirectory")
        {
            if (!value.isString() || !juce::File::isAbsolutePath (value.toString()))
                return refuse ("\"vaultDirectory\" is not an absolute path");
            policy.vaultDirectory = juce::File (value.toString());
        }
        else if (key == "mirrors")
        {
            const auto* items = value.getArray();
            if (items == nullptr)
                return refuse ("\"mirrors\" is not an array of URLs");
            // An empty array passes this loop and still sets mirrorsSet, so the policy can enforce
            // having no mirrors.
            for (const auto& item : *items)
            {
                if (!item.isString() || !isWebUrl (item.toString(), true))
                    return refuse ("\"mirrors\" is not an array of http or https URLs");
                policy.mirrors.add (item.toString());
            }
            policy.mirrorsSet = true;
        }
        else if (key == "downloadSpeedLimit")
        {
            // Only integer values pass: 1.5 and 1000.0 are refused, as is -1; 0 is accepted and
            // counts as set, meaning no limit.
            if (!(value.isInt() || value.isInt64()) || (juce::int64)value < 0)
                return refuse ("\"downloadSpeedLimit\" is not a whole number of bytes a second");
            policy.downloadSpeedLimit = (juce::int64)value;
            policy.downloadSpeedLimitSet = true;
        }
        else if (key == "userMayChange")
        {
            if (!value.isBool())
                return refuse ("\"userMayChange\" is not true or false");
            policy.mayChange = (bool)value;
        }
        else
        {
            return refuse ("it has an unknown key \"" + key + "\"");
        }
    }
    return policy;
}

bool MachinePolicy::enforces (const juce::String& key) const
{
    // With userMayChange true every key set here is only a default, so none is enforced.
    if (mayChange)
        return false;
    if (key == "manifestUrl")
        return manifestUrl.isNotEmpty();
    if (key == "vaultDirectory")
        return vaultDirectory != juce::File();
    if (key == "mirrors")
        return mirrorsSet;
    if (key == "downloadSpeedLimit")
        return downloadSpeedLimitSet;
    return false;
}
