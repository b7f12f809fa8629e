#pragma once
// A small JSON document model for the network file: objects keep their keys sorted and unique, numbers
// are doubles, strings are UTF-8. It writes what the Qt-based readers of the file expect to read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plcsim::json {

struct Member;

class Value
{
public:
    enum class Type : std::uint8_t
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    };

    // Defined below, where Member is complete.
    Value();
    Value(bool b);
    Value(double d);
    Value(int i);
    Value(long long i);
    Value(long i);
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    static Value array();
    static Value object();

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isBool() const { return m_type == Type::Bool; }
    bool isNumber() const { return m_type == Type::Number; }
    bool isString() const { return m_type == Type::String; }
    bool isArray() const { return m_type == Type::Array; }
    bool isObject() const { return m_type == Type::Object; }

    // Each gives `fallback` for a value of another type; the integer ones also for a number that is
    // not whole or out of range.
    bool toBool(bool fallback = false) const { return isBool() ? m_bool : fallback; }
    double toDouble(double fallback = 0) const { return isNumber() ? m_number : fallback; }
    int toInt(int fallback = 0) const;
    std::int64_t toInteger(std::int64_t fallback = 0) const;
    const std::string& toString() const; // empty for a value that is not a string
    std::string toString(std::string_view fallback) const
    {
        return isString() ? m_string : std::string(fallback);
    }

    // Arrays: empty for any other value.
    const std::vector<Value>& items() const;
    std::vector<Value>& items(); // makes this an array
    void append(Value v);

    // Objects: a missing key, or a value that is not an object, gives null.
    const Value& operator[](std::string_view key) const;
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Inserts or replaces; an object keeps its keys in order.
    Value& set(std::string_view key, Value v);
    bool remove(std::string_view key);
    const std::vector<Member>& members() const;

    bool operator==(const Value& other) const;

private:
    explicit Value(Type t);
    std::size_t lowerBound(std::string_view key) const;

    Type m_type = Type::Null;
    bool m_bool = false;
    double m_number = 0;
    std::string m_string;
    std::vector<Value> m_items;
    std::vector<Member> m_members; // sorted by key, byte-wise (code point order)
};

struct Member
{
    std::string key;
    Value value;
    bool operator==(const Member&) const = default;
};

inline Value::Value() = default;
inline Value::Value(Type t) : m_type(t) {}
inline Value::Value(bool b) : m_type(Type::Bool), m_bool(b) {}
inline Value::Value(double d) : m_type(Type::Number), m_number(d) {}
inline Value::Value(int i) : Value(static_cast<double>(i)) {}
inline Value::Value(long long i) : Value(static_cast<double>(i)) {}
inline Value::Value(long i) : Value(static_cast<double>(i)) {}
inline Value::Value(std::string s) : m_type(Type::String), m_string(std::move(s)) {}
inline Value::Value(std::string_view s) : Value(std::string(s)) {}
inline Value::Value(const char* s) : Value(std::string(s)) {}
inline Value Value::array()
{
    return Value(Type::Array);
}
inline Value Value::object()
{
    return Value(Type::Object);
}

inline std::vector<Value>& Value::items()
{
    if (!isArray())
        *this = array();
    return m_items;
}
inline void Value::append(Value v)
{
    items().push_back(std::move(v));
}

// A document is an object or an array. Strings must be valid UTF-8; a \u escape of half a surrogate
// pair is kept as that code unit and written back the same way.
std::optional<Value> parse(std::string_view text, std::string* error);
// Indented with four spaces, a newline at the end.
std::string write(const Value& document);

// How a number is written: whole numbers within 64 bits as integers, others in the shortest form.
std::string numberText(double d);

} // namespace plcsim::json
