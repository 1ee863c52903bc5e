#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Response header lines as libcurl hands them over: raw bytes, read without trusting them to be text. */
namespace httpHeader
{
struct Field
{
    juce::String name;  // a token: letters, digits and !#$%&'*+-.^_`|~
    juce::String value; // empty when the server sent none or sent bytes that are not UTF-8
};

/** True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) without a
    NUL byte. */
bool isValidUtf8 (const char* data, size_t size) noexcept;

/** True for a status line ("HTTP/1.1 302 Found"): the headers that follow belong to a new answer. */
bool isStatusLine (const char* data, size_t size) noexcept;

/** Splits one raw header line at the first colon of its bytes; the value loses the spaces, tabs and line end around
    it. Nothing for a line that is not a header: no colon, a name that is not a token, a name followed by blanks
    before the colon, a line that starts with a space or tab (an obsolete folded continuation, ignored), the blank
    line that ends the headers. A value that is not valid UTF-8 comes back empty, as if absent. */
std::optional<Field> parseLine (const char* data, size_t size);
} // namespace httpHeader
