// The network file's own JSON reader and writer against QJsonDocument, which the utility's tests and
// older network files were written with: the same text out for the same document, the same errors.

#include "Json.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <string>

namespace {

std::string qtRewrite(const std::string& text, QString* error = nullptr)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &e);
    if (error)
        *error = e.error == QJsonParseError::NoError ? QString() : e.errorString();
    return doc.toJson().toStdString();
}

std::string ownRewrite(const std::string& text, std::string* error = nullptr)
{
    std::string why;
    const auto doc = plcsim::json::parse(text, &why);
    if (error)
        *error = why;
    return doc ? plcsim::json::write(*doc) : std::string();
}

} // namespace

TEST(JsonTest, WritesWhatQJsonDocumentWrites)
{
    const std::string deep = std::string(1024, '[') + std::string(1024, ']');
    const char* const documents[] = {
        "{}",
        "[]",
        R"({"b":[],"a":{},"c":[{}],"z":null,"t":true,"f":false})",
        // Escapes both ways, \u sequences, a surrogate pair, and halves of one standing alone.
        R"({"s":"\"q\" \\ \/ \b\f\n\r\t \u0000\u0001\u001f\u007f \u00e9\u20AC \ud83d\ude00 \ud800 x\udc00 \ud83dx"})",
        "{\"raw\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"}",
        // Keys in code point order, whatever order the file had; the last of a repeated key counts.
        "{\"z\":1,\"\xc3\xa9\":2,\"Z\":3,\"\xef\xbf\xbd\":4,\"\xf0\x9f\x98\x80\":5,\"a\":6,\"a\":7,\"\":8}",
        // Numbers: whole ones as integers, others in the shorter of decimal and exponent form. (Being
        // doubles, integers past 2^53 lose their last digits, where Qt keeps 64-bit ones exact.)
        "[0,-0,1,-1,3.0,1e3,1E2,2147483648,1734567890123,1e15,1e16,9007199254740992,1e20,"
        "12345678901234567890,0.1,0.5,0.001,0.0001,2.5e-5,1e-7,123456.5,100000.25,-7.25e-300,1.5e300,"
        "0.30000000000000004,1.7976931348623157e308,4.9e-324,123456789.125,1e-5,12e-1]",
        " \t\r\n{\"nested\":{\"a\":[1,[2,[3,{\"b\":[]}]]]}} \n",
        "\xef\xbb\xbf{\"bom\":1}",
        deep.c_str(),
    };
    for (const char* text : documents) {
        std::string own;
        QString qt;
        EXPECT_EQ(ownRewrite(text, &own), qtRewrite(text, &qt)) << text;
        EXPECT_EQ(own, "") << text;
        EXPECT_TRUE(qt.isEmpty()) << text;
        // What it wrote reads back as the same document.
        EXPECT_EQ(ownRewrite(ownRewrite(text)), ownRewrite(text)) << text;
    }
}

TEST(JsonTest, MalformedInputGivesQJsonDocumentsError)
{
    struct Case
    {
        std::string text;
        std::string error;
        bool qtAccepts = false; // the reader is stricter than Qt's here
    };
    const Case cases[] = {
        {"", "illegal value"},
        {"5", "illegal value"},
        {"\"text\"", "illegal value"},
        {"{ not json", "unterminated object"},
        {"{,}", "unterminated object"},
        {"{\"a\" 1}", "missing name separator"},
        {"{\"a\":1,}", "object is missing after a comma"},
        {"[1,]", "object is missing after a comma"},
        {"[1 2]", "missing value separator"},
        {"{\"a\":01}", "unterminated object"},
        {"{\"a\":tru}", "illegal value"},
        {"{\"a\":-}", "illegal number"},
        {"{\"a\":1e400}", "illegal number"},
        {"{\"a\":-1e400}", "illegal number"},
        {"{\"a\":\"\\u00zz\"}", "invalid escape sequence"},
        {"{\"a\":\"\xff\"}", "invalid UTF8 string"},
        {"{\"a\":\"\xc0\x80\"}", "invalid UTF8 string"},         // overlong
        {"{\"a\":\"\xed\xa0\x80\"}", "invalid UTF8 string"},     // a surrogate spelled out
        {"{\"a\":\"\xf4\x90\x80\x80\"}", "invalid UTF8 string"}, // past U+10FFFF
        {"{\"a\":1} x", "garbage at the end of the document"},
        {"{} {}", "garbage at the end of the document"},
        {std::string(1025, '[') + std::string(1025, ']'), "too deeply nested document"},
        // Cut short, as a half-written file would be.
        {"{", "unterminated object"},
        {"[", "unterminated array"},
        {"{\"a\":", "unterminated object"},
        {"{\"a\":1,", "unterminated object"},
        {"[1,", "unterminated array"},
        {"{\"a\":1", "invalid termination by number"},
        {"{\"a\":\"x\"", "unterminated string"},
        {"{\"a\":\"x", "unterminated string"},
        {"{\"a\":true", "illegal value"},
        {"[\"\\u12", "invalid escape sequence"},
        // Not JSON, though Qt reads it.
        {"{\"a\":1.}", "illegal number", true},
        {"{\"a\":.5}", "illegal value", true},
        {"{\"a\":\"\\x\"}", "invalid escape sequence", true},
        {"{\"a\":\"x\x01y\"}", "unescaped control character in string", true},
    };
    for (const Case& c : cases) {
        std::string own;
        QString qt;
        EXPECT_EQ(ownRewrite(c.text, &own), "") << c.text;
        EXPECT_EQ(own, c.error) << c.text;
        qtRewrite(c.text, &qt);
        if (c.qtAccepts)
            EXPECT_TRUE(qt.isEmpty()) << c.text;
        else
            EXPECT_EQ(qt.toStdString(), c.error) << c.text;
    }
}

TEST(JsonTest, ValuesReadLikeQJsonValue)
{
    using plcsim::json::Value;
    const auto doc = plcsim::json::parse(
        R"({"whole":3.0,"half":2.5,"big":1e10,"neg":-4,"text":"7","yes":true,"list":[1],"obj":{"k":"v"}})",
        nullptr);
    ASSERT_TRUE(doc);
    const Value& v = *doc;
    EXPECT_EQ(v["whole"].toInt(-1), 3);
    EXPECT_EQ(v["half"].toInt(-1), -1);
    EXPECT_EQ(v["big"].toInt(-1), -1);
    EXPECT_EQ(v["big"].toInteger(-1), 10000000000);
    EXPECT_EQ(v["neg"].toInteger(), -4);
    EXPECT_EQ(v["text"].toInt(-1), -1);
    EXPECT_EQ(v["text"].toString(), "7");
    EXPECT_EQ(v["whole"].toString("none"), "none");
    EXPECT_TRUE(v["yes"].toBool());
    EXPECT_FALSE(v["missing"].toBool());
    EXPECT_EQ(v["obj"]["k"].toString(), "v");
    EXPECT_TRUE(v["list"]["k"].isNull());
    EXPECT_TRUE(v["obj"].items().empty());
    EXPECT_EQ(v["list"].items().size(), 1u);

    Value changed = v;
    changed.set("aa", Value::object()).set("x", 1);
    changed.set("half", "now text");
    EXPECT_TRUE(changed.remove("yes"));
    EXPECT_FALSE(changed.remove("yes"));
    EXPECT_EQ(changed.members().front().key, "aa");
    EXPECT_EQ(changed["half"].toString(), "now text");
    EXPECT_FALSE(changed == v);
}
