#pragma once

#include <juce_core/juce_core.h>

/** What an administrator sets for every user of the machine: /etc/orven-hub/policy.json (ORVEN_HUB_POLICY names
    another file). One strict JSON object with any of these members and no others:

        "manifestUrl":    the catalogue's URL (https)
        "vaultDirectory": the Vault's folder (an absolute path)
        "mirrors":        base URLs (http or https) tried before the vendor's hosts
        "downloadSpeedLimit": bytes a second every download is held to (a whole number; 0 for none)
        "userMayChange":  false (the default): the keys set here win over settings.json and Settings shows them
                          as set by the administrator; true: they are the machine's defaults, which a user may change

    The file must be a regular file owned by root and writable by nobody else. A file that breaks any rule is refused
    whole (never half-applied): the hub runs on its own defaults and says why in the log. */
class MachinePolicy
{
public:
    /** The policy file of this machine: ORVEN_HUB_POLICY when set, else /etc/orven-hub/policy.json. */
    static juce::File machineFile();

    /** Reads the file. A missing file is an empty policy with no problem; a refused one an empty policy with the
        reason in getProblem(). */
    static MachinePolicy read (const juce::File& policyFile);

    /** The machine's policy (machineFile()). */
    static MachinePolicy forMachine() { return read (machineFile()); }

    /** The reason the file was refused; empty when it was read or is absent. */
    const juce::String& getProblem() const noexcept { return problem; }
    const juce::File& getFile() const noexcept { return file; }

    /** Empty when not set. */
    const juce::String& getManifestUrl() const noexcept { return manifestUrl; }
    const juce::File& getVaultDirectory() const noexcept { return vaultDirectory; }
    const juce::StringArray& getMirrors() const noexcept { return mirrors; }
    bool hasMirrors() const noexcept { return mirrorsSet; }
    /** 0 when not set (or set to none). */
    juce::int64 getDownloadSpeedLimit() const noexcept { return downloadSpeedLimit; }

    /** Whether the keys set here are only defaults a user may change. */
    bool userMayChange() const noexcept { return mayChange; }

    /** True when the key is set here and a user may not change it ("manifestUrl", "vaultDirectory", "mirrors",
        "downloadSpeedLimit"). */
    bool enforces (const juce::String& key) const;

private:
    juce::File file;
    juce::String problem;
    juce::String manifestUrl;
    juce::File vaultDirectory;
    juce::StringArray mirrors;
    bool mirrorsSet = false;
    juce::int64 downloadSpeedLimit = 0;
    bool downloadSpeedLimitSet = false;
    bool mayChange = false;
};
