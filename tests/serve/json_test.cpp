// The monitor's JSON: request objects it accepts or refuses, and the texts
// it writes for the library's 8-bit strings.
#include "Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace {

struct ObjectCase {
    const char *Text;
    bool Accepted;
};

TEST(MonitorJson, RequestObjectsAreFlatAndWellFormed) {
    const ObjectCase cases[] = {
        {"{}", true},
        {" { } ", true},
        {"{\"range\": 2}", true},
        {"{\"a\": \"x\\\"y\", \"b\": -0.5e3, \"c\": true, \"d\": null}", true},
        {"", false},
        {"[]", false},
        {"{", false},
        {"{\"range\": }", false},
        {"{\"range\": 2,}", false},
        {"{\"range\": 2} {}", false},
        {"{\"range\": 02}", false},
        {"{\"range\": +2}", false},
        {"{\"range\": 2.}", false},
        {"{\"range\": [2]}", false},
        {"{\"range\": {\"n\": 2}}", false},
        {"{\"range\": 1, \"range\": 2}", false},
        {"{range: 2}", false},
        {"{\"range\": \"2}", false},
        {"{\"a\": \"line\nbreak\"}", false},
        {"{\"a\": \"\\q\"}", false},
        {"{\"a\": truth}", false},
    };
    for (const ObjectCase &c : cases) {
        std::map<std::string, Json::Value> members;
        std::string error;
        EXPECT_EQ(Json::ParseObject(c.Text, members, error), c.Accepted) << c.Text;
        if (!c.Accepted) {
            EXPECT_FALSE(error.empty()) << c.Text;
        }
    }
}

TEST(MonitorJson, StringMembersAreDecoded) {
    std::map<std::string, Json::Value> members;
    std::string error;
    ASSERT_TRUE(Json::ParseObject("{\"t\": \"a\\tb\\u0041\\\\\"}", members, error)) << error;
    EXPECT_EQ(members["t"].Type, Json::Value::String);
    EXPECT_EQ(members["t"].Text, "a\tbA\\");
}

struct IntegerCase {
    const char *Text;
    bool Accepted;
    int Value;
};

TEST(MonitorJson, IntegerMembersAreWholeNumbersWithinInt) {
    const IntegerCase cases[] = {
        {"{\"n\": 0}", true, 0},
        {"{\"n\": -7}", true, -7},
        {"{\"n\": 2147483647}", true, 2147483647},
        {"{\"n\": -2147483648}", true, -2147483647 - 1},
        {"{\"n\": 2147483648}", false, 0},
        {"{\"n\": 1.0}", false, 0},
        {"{\"n\": 1e2}", false, 0},
        {"{\"n\": \"1\"}", false, 0},
        {"{\"n\": true}", false, 0},
        {"{\"m\": 1}", false, 0},
    };
    for (const IntegerCase &c : cases) {
        std::map<std::string, Json::Value> members;
        std::string error;
        ASSERT_TRUE(Json::ParseObject(c.Text, members, error)) << c.Text;
        int value = 12345;
        EXPECT_EQ(Json::IntegerMember(members, "n", value), c.Accepted) << c.Text;
        if (c.Accepted) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST(MonitorJson, WrittenTextsAreValidJsonInUtf8) {
    EXPECT_EQ(Json::Quote("a\"b\\c\n\r\t\x01"), "\"a\\\"b\\\\c\\n\\r\\t\\u0001\"");
    // The units texts' superscript two, byte 0xB2 in the library's code page.
    EXPECT_EQ(Json::FromAnsi("(V/m)\xB2"), "(V/m)\xC2\xB2");
    EXPECT_EQ(Json::FromAnsi("\xB0"
                             "C"),
              "\xC2\xB0"
              "C");
    EXPECT_EQ(Json::Number(13), "13");
    EXPECT_EQ(Json::Number(-0.25), "-0.25");
    EXPECT_EQ(Json::Number(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(Json::Number(std::numeric_limits<double>::infinity()), "null");
}

struct QuoteCase {
    const char *Text;
    const char *Quoted;
};

TEST(MonitorJson, QuotedTextsAreUtf8WhateverBytesTheyHeld) {
    const QuoteCase cases[] = {
        {"COM\xC3\xA9", "\"COM\xC3\xA9\""},                                    // well-formed, kept
        {"\xE2\x82\xAC\xF0\x9F\x93\xA1", "\"\xE2\x82\xAC\xF0\x9F\x93\xA1\""},  // three and four bytes
        {"COM\xE9", "\"COM\\ufffd\""},                                         // a Windows-1252 byte
        {"\xFF\xFE", "\"\\ufffd\\ufffd\""},
        {"a\xC3", "\"a\\ufffd\""},                                 // cut at the end
        {"\xC3(", "\"\\ufffd(\""},                                 // cut before ASCII
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                        // overlong
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
    };
    for (const QuoteCase &c : cases) EXPECT_EQ(Json::Quote(c.Text), c.Quoted) << c.Text;
}

}  // namespace
