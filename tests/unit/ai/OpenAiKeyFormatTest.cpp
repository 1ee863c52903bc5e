/*
 * Checks two static helpers with tables of cases: the OpenAI key format check in
 * HubCredentialStore, and the mapping from HubOpenAiClient error classes to broker code names.
 * Each loop streams the failing input with its expectation.
 */
#include "ai/HubCredentialStore.h"
#include "ai/HubOpenAiClient.h"

#include <gtest/gtest.h>

namespace
{
TEST (OpenAiKeyFormat, AcceptsOnlyAsciiLettersDigitsDashDotUnderscoreUpTo2048Bytes)
{
    // Each row is a candidate key and whether isValidOpenAiKey must accept it. The rows cover both
    // sides of the 2048-byte limit, the empty string, spaces and control characters at either end,
    // punctuation other than dash, dot and underscore, and non-ASCII letters and spaces.
    struct Case
    {
        juce::String key;
        bool valid;
    };

    const Case cases[] = {
        {"sk-proj_ABC.def-123", true},
        {"a", true},
        {juce::String::repeatedString ("x", 2048), true},
        {juce::String::repeatedString ("x", 2049), false},
        {"", false},
        {"sk key", false},
        {"sk-key\n", false},
        {"\tsk-key", false},
        {"sk-key\r", false},
        {"sk+key", false},
        {"sk/key=", false},
        {"sk:key", false},
        {juce::String::fromUTF8 ("sk-k\xc3\xa9y"), false},   // e with acute accent
        {juce::String::fromUTF8 ("sk-\xef\xbd\x8b"), false}, // full-width k
        {juce::String::fromUTF8 ("sk-\xc2\xa0key"), false},  // no-break space
        {juce::String::charToString ((juce::juce_wchar)127), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (HubCredentialStore::isValidOpenAiKey (c.key), c.valid) << c.key.quoted();
}

TEST (OpenAiErrorClass, NamesAreTheBrokerErrorCodes)
{
    using EC = HubOpenAiClient::ErrorClass;
    const std::pair<EC, const char*> names[] = {
        {EC::none, "none"},
        {EC::missingKey, "missing_key"},
        {EC::invalidKey, "invalid_key"},
        {EC::billing, "billing"},
        {EC::rateLimited, "rate_limited"},
        {EC::badRequest, "bad_request"},
        {EC::serviceUnavailable, "service_unavailable"},
        {EC::timeout, "timeout"},
        {EC::network, "network"},
        {EC::responseTooLarge, "response_too_large"},
        {EC::invalidResponse, "invalid_response"},
        {EC::internal, "internal"},
        {static_cast<EC> (12), "internal"},
        {static_cast<EC> (99), "internal"},
    };

    // Rows up to internal must carry the enum values 0 to 11 in table order. The two cast rows
    // past that only check that out-of-range values are named internal.
    int expectedNumber = 0;
    for (const auto& [errorClass, name] : names)
    {
        EXPECT_EQ (HubOpenAiClient::errorClassName (errorClass), name);
        if (expectedNumber <= 11)
        {
            EXPECT_EQ (static_cast<int> (errorClass), expectedNumber++) << name;
        }
    }
}
} // namespace
