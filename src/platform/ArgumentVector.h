#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** A program's argument vector as posix_spawn and exec take it: the arguments' bytes, kept alive with the object,
    and the null-terminated array of pointers into them. */
class ArgumentVector
{
public:
    explicit ArgumentVector (const juce::StringArray& arguments)
    {
        storage.reserve ((size_t)arguments.size());
        for (const auto& argument : arguments)
            storage.push_back (argument.toStdString());

        for (auto& argument : storage)
            pointers.push_back (argument.data());
        pointers.push_back (nullptr);
    }

    /** The program to start: the first argument. */
    const char* program() const noexcept { return storage.empty() ? "" : storage.front().c_str(); }

    char* const* get() noexcept { return pointers.data(); }

private:
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    JUCE_DECLARE_NON_COPYABLE (ArgumentVector)
};
