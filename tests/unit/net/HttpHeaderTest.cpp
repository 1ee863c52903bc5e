#include "net/HttpHeader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
/** Parses the bytes from a heap block of exactly their size, so that AddressSanitizer sees any read past it. */
std::optional<httpHeader::Field> parseExact (const std::string& bytes)
{
    const auto block = std::make_unique<char[]> (bytes.size());
    std::copy (bytes.begin(), bytes.end(), block.get());
    return httpHeader::parseLine (block.get(), bytes.size());
}

TEST (HttpHeader, SplitsOnTheFirstColonOfTheRawBytes)
{
    const struct
    {
        std::string line;
        bool isHeader;
        const char* name;
        const char* value;
    } cases[] = {
        {"ETag: \"abc\"\r\n", true, "ETag", "\"abc\""},
        {"Content-Range:bytes 10-19/20\r\n", true, "Content-Range", "bytes 10-19/20"},
        {"Location: https://a.example/x:y\r\n", true, "Location", "https://a.example/x:y"},
        {"X-Empty:\r\n", true, "X-Empty", ""},
        {"x-request-id: \t req_1 \t\r\n", true, "x-request-id", "req_1"},
        {"X-Text: caf\xc3\xa9\r\n", true, "X-Text", "caf\xc3\xa9"},
        // A value that is not UTF-8 is absent; the header is still a header.
        {"X-Bad: \xff\xfe\r\n", true, "X-Bad", ""},
        {"X-Overlong: \xc0\xaf\r\n", true, "X-Overlong", ""},
        {"X-Surrogate: \xed\xa0\x80\r\n", true, "X-Surrogate", ""},
        {"X-Cut: \xe2\x82\r\n", true, "X-Cut", ""},
        {std::string ("X-Nul: a\0b\r\n", 12), true, "X-Nul", ""},
        // Invalid bytes right before the colon, at the end of the name: not a token, so not a header.
        {"ETag\xf1: x\r\n", false, "", ""},
        {"ETag\xff:", false, "", ""},
        {"\xf4:", false, "", ""},
        {"\r\n", false, "", ""},
        {"no colon at all", false, "", ""},
        {": no name\r\n", false, "", ""},
        {"Two words: x\r\n", false, "", ""},
        // Obsolete folding: a continuation line is ignored, never read as a field of its own.
        {" ETag: \"forged\"\r\n", false, "", ""},
        {"\tContent-Length: 5\r\n", false, "", ""},
        // Blanks between the name and the colon.
        {"Content-Length : 5\r\n", false, "", ""},
        {"ETag\t: \"x\"\r\n", false, "", ""},
    };

    for (const auto& c : cases)
    {
        const auto field = parseExact (c.line);
        ASSERT_EQ (field.has_value(), c.isHeader) << c.line;
        if (!field)
            continue;
        EXPECT_EQ (field->name, c.name) << c.line;
        EXPECT_EQ (field->value, juce::String::fromUTF8 (c.value)) << c.line;
    }
}

TEST (HttpHeader, EveryByteBeforeTheColonReadsNothingPastTheLine)
{
    // Each lead byte F1-FF (and every other byte) at the end of the name, with the colon as the last byte.
    for (int byte = 1; byte < 256; ++byte)
    {
        const std::string line = std::string ("ETag") + (char)byte + ":";
        const auto field = parseExact (line);
        if (field && byte != ':')
        {
            EXPECT_EQ (field->value, "") << byte;
        }
    }
    for (int byte = 0x80; byte < 256; ++byte)
        EXPECT_FALSE (parseExact (std::string (1, (char)byte)).has_value()) << byte;
}

TEST (HttpHeader, RecognisesStatusLines)
{
    EXPECT_TRUE (httpHeader::isStatusLine ("HTTP/1.1 302 Found\r\n", 20));
    EXPECT_TRUE (httpHeader::isStatusLine ("HTTP/2 200\r\n", 12));
    EXPECT_FALSE (httpHeader::isStatusLine ("HTTP", 4));
    EXPECT_FALSE (httpHeader::isStatusLine ("ETag: x\r\n", 9));
}
} // namespace
