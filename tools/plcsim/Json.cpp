/*
 * Turns JSON text into a tree of values and back. Reading is a single forward pass by recursive
 * descent that stops at the first error, and writing walks the tree recursively and appends to one
 * string. Object members are kept in a vector sorted by key bytes; lookup, insertion and removal
 * share one binary search, so they work only while that order holds. Reads of a missing key or of
 * the wrong type yield shared empty constants, so lookups can be chained without checks.
 */
#include "Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace plcsim::json {

namespace {

// Accessors return references to these when they have nothing of their own to give, so they must
// live as long as the program and stay unmodified.
const Value kNull;
const std::string kEmpty;
const std::vector<Value> kNoItems;
const std::vector<Member> kNoMembers;

// The parser's limits: deeper nesting or a larger file is not a network file.
constexpr int kMaxDepth = 1024;
// A text of exactly 67108864 bytes still passes, as parse() refuses only what is larger.
constexpr std::size_t kMaxBytes = 64u * 1024 * 1024;

// Must hold before a double is cast to an integer, since an out-of-range cast is undefined. The
// upper bound is excluded because 2^63 is exact as a double while 2^63 - 1 is not.
bool wholeInRange(double d, double low, double high)
{
    return std::isfinite(d) && d == std::trunc(d) && d >= low && d < high;
}

// Does not refuse surrogates: 0xD800 becomes ED A0 80, a form that writeString() recognises and
// turns back into an escape.
void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // 0xE9 gives C3 A9: the top bits 0x03 go into the lead byte, the low six (0x29) into the
        // second.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // 0x20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // 0x1F600 gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at s[0..n), or 0.
std::size_t utf8Length(const unsigned char* s, std::size_t n)
{
    // Needs n of at least 1, since the first byte is read before any length check.
    const unsigned char c = s[0];
    std::size_t len;
    std::uint32_t min;
    std::uint32_t cp;
    // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to len bytes.
    if (n < len)
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// A cursor over text it does not own, good for one document. Each reading method starts with the
// cursor on the first character of its item and, on success, leaves it just past the last one.
// After a failure the cursor may stand anywhere, so parsing has to stop there.
class Parser
{
public:
    explicit Parser(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    std::optional<Value> document(std::string* error)
    {
        // A byte order mark, as some editors save it.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        skipSpace();
        Value root;
        // Only a container may be the root. The scalar readers rely on this: for them, reaching
        // the end of the text is an error, because a closing bracket must still follow.
        if (m_p == m_end || (*m_p != '{' && *m_p != '['))
            return fail(error, "illegal value");
        if (!value(root, 0))
            return fail(error, m_error);
        skipSpace();
        // Only white space may follow the root, so "{} {}" is refused.
        if (m_p != m_end)
            return fail(error, "garbage at the end of the document");
        return root;
    }

private:
    // The caller may pass a null error when it does not want the reason.
    static std::optional<Value> fail(std::string* error, const char* why)
    {
        if (error)
            *error = why;
        return std::nullopt;
    }

    // Returns false so that a reader can record the reason and leave in one statement. Only the
    // pointer is kept, so the reason must be a string literal or live as long.
    bool bad(const char* why)
    {
        m_error = why;
        return false;
    }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool literal(const char* word, Value v, Value& out)
    {
        const std::size_t n = std::strlen(word);
        // The remaining length is compared first, so that memcmp stays inside the text. What
        // follows the word is left to the container: in "[truex]" the x fails as a missing
        // separator.
        if (static_cast<std::size_t>(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return bad("illegal value");
        m_p += n;
        if (m_p == m_end)
            return bad("illegal value"); // a document does not end inside a container
        out = std::move(v);
        return true;
    }

    // Chooses the reader by the first character. The depth is the number of containers already
    // open, and only a nested container raises it.
    bool value(Value& out, int depth)
    {
        if (m_p == m_end)
            return bad("illegal value");
        switch (*m_p) {
        case '{':
            // The root container gets depth 1, so 1024 levels are accepted and the next one fails.
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            std::string s;
            if (!string(s))
                return false;
            out = Value(std::move(s));
            return true;
        }
        case 't':
            return literal("true", Value(true), out);
        case 'f':
            return literal("false", Value(false), out);
        case 'n':
            return literal("null", Value(), out);
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return number(out);
            return bad("illegal value");
        }
    }

    bool object(Value& out, int depth)
    {
        // Every level uses stack through value(), so this bound keeps a long run of opening
        // brackets from exhausting it.
        if (depth > kMaxDepth)
            return bad("too deeply nested document");
        ++m_p; // {
        out = Value::object();
        skipSpace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        while (true) {
            // Can fail only for the first key; later ones have been checked after their comma
            // below.
            if (m_p == m_end || *m_p != '"')
                return bad("unterminated object");
            std::string key;
            if (!string(key))
                return false;
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return bad("missing name separator");
            ++m_p;
            skipSpace();
            if (m_p == m_end)
                return bad("unterminated object");
            Value v;
            // Passes its own depth on unchanged, as value() adds one for a nested container.
            if (!value(v, depth))
                return false;
            out.set(key, std::move(v)); // a repeated key: the last one counts
            skipSpace();
            if (m_p != m_end && *m_p == '}') {
                ++m_p;
                return true;
            }
            if (m_p == m_end || *m_p != ',')
                return bad("unterminated object");
            ++m_p;
            skipSpace();
            if (m_p == m_end)
                return bad("unterminated object");
            // A trailing comma, as in {"a":1,}, ends here.
            if (*m_p != '"')
                return bad("object is missing after a comma");
        }
    }

    bool array(Value& out, int depth)
    {
        if (depth > kMaxDepth)
            return bad("too deeply nested document");
        ++m_p; // [
        out = Value::array();
        skipSpace();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        while (true) {
            // Also catches text that ends right after a comma, since the check after the comma
            // looks only for a bracket.
            if (m_p == m_end)
                return bad("unterminated array");
            Value v;
            if (!value(v, depth))
                return false;
            out.append(std::move(v));
            skipSpace();
            if (m_p == m_end)
                return bad("unterminated array");
            if (*m_p == ']') {
                ++m_p;
                return true;
            }
            if (*m_p != ',')
                return bad("missing value separator");
            ++m_p;
            skipSpace();
            // Without this check "[1,]" would still fail, but value() would report a plain illegal
            // value.
            if (m_p != m_end && *m_p == ']')
                return bad("object is missing after a comma");
        }
    }

    // Scans the JSON grammar by hand first, then converts exactly the scanned span. The scan is
    // needed because from_chars is more lenient, for example about "1." with no digit after the
    // point.
    bool number(Value& out)
    {
        const char* start = m_p;
        // Moves the cursor over a run of digits and returns its length, 0 if there is none.
        auto digits = [&] {
            const char* from = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p - from;
        };
        bool wellFormed = true;
        if (*m_p == '-')
            ++m_p;
        // A leading zero stands alone: "01" is read as 0, and the container then fails on the 1
        // that is left over.
        if (m_p != m_end && *m_p == '0')
            ++m_p;
        else if (digits() == 0)
            wellFormed = false;
        if (wellFormed && m_p != m_end && *m_p == '.') {
            ++m_p;
            wellFormed = digits() > 0;
        }
        if (wellFormed && m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            wellFormed = digits() > 0;
        }
        if (m_p == m_end)
            return bad("invalid termination by number");
        double d = 0;
        // Too large or too small for a double (even a denormal one) is no number either.
        const auto [ptr, ec] = std::from_chars(start, m_p, d);
        // 1e999 is caught through ec, and a lone minus sign through wellFormed.
        if (!wellFormed || ec != std::errc() || ptr != m_p || !std::isfinite(d))
            return bad("illegal number");
        out = Value(d);
        return true;
    }

    // Reads four hex digits of either case, so "00e9" gives 0xE9. It sets no error text; string()
    // does that.
    bool hex4(std::uint32_t& unit)
    {
        if (m_end - m_p < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Appends the decoded text to out and checks every byte on the way, so a string that gets
    // through is well-formed UTF-8 except for escaped half pairs.
    bool string(std::string& out)
    {
        ++m_p; // "
        while (true) {
            // Plain runs are copied whole.
            const char* run = m_p;
            // Stops at whatever needs a closer look: a quote, a backslash, a control character or
            // a byte of a multi-byte sequence.
            while (m_p != m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20 &&
                   static_cast<unsigned char>(*m_p) < 0x80)
                ++m_p;
            out.append(run, m_p);
            if (m_p == m_end)
                return bad("unterminated string");
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                if (++m_p == m_end)
                    return bad("unterminated string"); // a document does not end inside a container
                return true;
            }
            if (c < 0x20)
                return bad("unescaped control character in string");
            if (c >= 0x80) {
                const std::size_t n = utf8Length(reinterpret_cast<const unsigned char*>(m_p),
                                                 static_cast<std::size_t>(m_end - m_p));
                if (n == 0)
                    return bad("invalid UTF8 string");
                out.append(m_p, n);
                m_p += n;
                continue;
            }
            // A backslash.
            if (++m_p == m_end)
                return bad("unterminated string");
            const char e = *m_p++;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t unit = 0;
                if (!hex4(unit))
                    return bad("invalid escape sequence");
                if (unit >= 0xD800 && unit <= 0xDBFF && m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                    const char* back = m_p;
                    m_p += 2;
                    std::uint32_t low = 0;
                    if (!hex4(low))
                        return bad("invalid escape sequence");
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    else
                        m_p = back; // the next escape stands on its own
                }
                appendUtf8(out, unit); // half a pair stays that code unit
                break;
            }
            default:
                return bad("invalid escape sequence");
            }
        }
    }

    // Next character to read; it may equal m_end, so each read needs a check first.
    const char* m_p;
    const char* m_end;
    // Reason for the latest failure, copied out by document().
    const char* m_error = "illegal value";
};

// Escapes only what the parser would refuse or misread in raw form; other bytes, including
// multi-byte UTF-8, are copied unchanged.
void writeString(std::string& out, const std::string& s)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p != end) {
        const unsigned char c = *p;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else if (c == 0xED && end - p >= 3 && p[1] >= 0xA0) {
                // Half a surrogate pair, as it was read: written as its escape.
                const unsigned unit = 0xD000u | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += kHex[(unit >> shift) & 15];
                // All three bytes are used up, so the single step at the end of the loop must be
                // skipped.
                p += 3;
                continue;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++p;
    }
    out += '"';
}

// Starts at the current position without indenting, because the caller has already written the
// padding or the key. Children go one level deeper, and the closing bracket returns to the level
// of the line that opened it.
void writeValue(std::string& out, const Value& v, int indent)
{
    const auto pad = [&](int n) { out.append(static_cast<std::size_t>(n) * 4, ' '); };
    switch (v.type()) {
    case Value::Type::Null:
        out += "null";
        break;
    case Value::Type::Bool:
        out += v.toBool() ? "true" : "false";
        break;
    case Value::Type::Number:
        out += numberText(v.toDouble());
        break;
    case Value::Type::String:
        writeString(out, v.toString());
        break;
    case Value::Type::Array: {
        // An empty container also spans two lines, as the line break is written before the items
        // are looked at.
        out += "[\n";
        const auto& items = v.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            pad(indent + 1);
            writeValue(out, items[i], indent + 1);
            // The comma depends on the position, since the parser accepts none after the last
            // item.
            out += i + 1 < items.size() ? ",\n" : "\n";
        }
        pad(indent);
        out += ']';
        break;
    }
    case Value::Type::Object: {
        out += "{\n";
        const auto& members = v.members();
        for (std::size_t i = 0; i < members.size(); ++i) {
            pad(indent + 1);
            writeString(out, members[i].key);
            out += ": ";
            writeValue(out, members[i].value, indent + 1);
            out += i + 1 < members.size() ? ",\n" : "\n";
        }
        pad(indent);
        out += '}';
        break;
    }
    }
}

} // namespace

// 2147483647 is converted, while 2147483648 and 3.5 give the fallback.
int Value::toInt(int fallback) const
{
    return isNumber() && wholeInRange(m_number, -2147483648.0, 2147483648.0) ? static_cast<int>(m_number)
                                                                             : fallback;
}

// The number was held as a double, so whole values beyond 2^53 may have been rounded before they
// get here.
std::int64_t Value::toInteger(std::int64_t fallback) const
{
    return isNumber() && wholeInRange(m_number, -9223372036854775808.0, 9223372036854775808.0)
               ? static_cast<std::int64_t>(m_number)
               : fallback;
}

// The reference points into this value or to the shared empty string, so it must not be used after
// this value is changed or destroyed.
const std::string& Value::toString() const
{
    return isString() ? m_string : kEmpty;
}

const std::vector<Value>& Value::items() const
{
    return isArray() ? m_items : kNoItems;
}

const std::vector<Member>& Value::members() const
{
    return isObject() ? m_members : kNoMembers;
}

// Index of the first member whose key is not less than the given one, or the member count if there
// is none. With keys a and c, looking for b gives 1, which is also where b has to be inserted.
std::size_t Value::lowerBound(std::string_view key) const
{
    const auto it = std::lower_bound(m_members.begin(), m_members.end(), key,
                                     [](const Member& m, std::string_view k) { return m.key < k; });
    return static_cast<std::size_t>(it - m_members.begin());
}

const Value* Value::find(std::string_view key) const
{
    if (!isObject())
        return nullptr;
    const std::size_t i = lowerBound(key);
    // The index may be one past the end or belong to a larger key, so both have to be checked.
    return i < m_members.size() && m_members[i].key == key ? &m_members[i].value : nullptr;
}

// The cast is sound because this overload runs only on a non-const object. The pointer is good
// until a member is inserted or removed, as that shifts the vector.
Value* Value::find(std::string_view key)
{
    return const_cast<Value*>(std::as_const(*this).find(key));
}

// A missing key and a stored null look the same here; find() tells them apart.
const Value& Value::operator[](std::string_view key) const
{
    const Value* v = find(key);
    return v ? *v : kNull;
}

// A value of another type loses its content and becomes an object first. The returned reference
// holds only until the next insertion or removal in this object.
Value& Value::set(std::string_view key, Value v)
{
    if (!isObject())
        *this = object();
    const std::size_t i = lowerBound(key);
    if (i < m_members.size() && m_members[i].key == key) {
        m_members[i].value = std::move(v);
        return m_members[i].value;
    }
    // Inserting at the lower bound keeps the keys sorted without a separate sort.
    return m_members
        .insert(m_members.begin() + static_cast<std::ptrdiff_t>(i), Member{std::string(key), std::move(v)})
        ->value;
}

// Returns true only if the key was there; erasing leaves the others in order.
bool Value::remove(std::string_view key)
{
    if (!isObject())
        return false;
    const std::size_t i = lowerBound(key);
    if (i >= m_members.size() || m_members[i].key != key)
        return false;
    m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

// The type decides first, so true never equals 1. Objects are compared member by member, which
// works because sorted keys make the order of insertion irrelevant.
bool Value::operator==(const Value& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Null:
        return true;
    case Type::Bool:
        return m_bool == other.m_bool;
    case Type::Number:
        return m_number == other.m_number;
    case Type::String:
        return m_string == other.m_string;
    case Type::Array:
        return m_items == other.m_items;
    case Type::Object:
        return m_members == other.m_members;
    }
    return false;
}

// On failure returns nothing and, if error is not null, stores the reason; on success error is
// left untouched. The result owns its strings, so the text need not outlive the call.
std::optional<Value> parse(std::string_view text, std::string* error)
{
    if (text.size() > kMaxBytes) {
        if (error)
            *error = "too large document";
        return std::nullopt;
    }
    return Parser(text).document(error);
}

// The document should be an object or an array, because parse() accepts nothing else as the root.
std::string write(const Value& document)
{
    std::string out;
    out.reserve(4096);
    writeValue(out, document, 0);
    out += '\n';
    return out;
}

std::string numberText(double d)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(d))
        return "null";
    // 5.0 is written as 5, and negative zero comes out as 0.
    if (wholeInRange(d, -9223372036854775808.0, 9223372036854775808.0))
        return std::to_string(static_cast<long long>(d));

    // The shortest digits that read back as d, then decimal or exponent form, whichever is
    // shorter (decimal on a tie), with an exponent of at least two digits.
    char buf[64];
    // The scientific form is used only to obtain the digits and the exponent, which are laid out
    // again below.
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t at = 0;
    std::string out;
    if (sci[at] == '-') {
        out += '-';
        ++at;
    }
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (std::size_t i = at; i < ePos; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus is skipped along with the e.
    std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    // Position of the decimal point counted from the first digit: 12.5 has digits 125 and decpt 2,
    // while 0.001 has digit 1 and decpt -2.
    const int decpt = exponent + 1;
    const int count = static_cast<int>(digits.size());
    int bias = 4; // "e+" and two digits
    if (count <= decpt && count > 1)
        ++bias; // decimal form without a point
    else if (count == 1 && decpt <= 0)
        --bias; // exponent form without a point
    // For 0.001 the bias is 3 and 1 - decpt is 3, a tie, so it stays decimal. For 0.0001 it is 4
    // against 3, and the result is 1e-04.
    const bool decimal = decpt <= 0 ? 1 - decpt <= bias : decpt <= count ? 0 <= bias : decpt <= count + bias;
    if (decimal) {
        if (decpt <= 0) {
            out += "0.";
            // 0.05 has decpt -1, so one zero goes between the point and the 5.
            out.append(static_cast<std::size_t>(-decpt), '0');
            out += digits;
        } else if (decpt >= count) {
            // Reached only by whole numbers outside the 64-bit range, as the others have returned
            // above.
            out += digits;
            out.append(static_cast<std::size_t>(decpt - count), '0');
        } else {
            // For 12.5 this splits 125 after two digits.
            out.append(digits, 0, static_cast<std::size_t>(decpt));
            out += '.';
            out.append(digits, static_cast<std::size_t>(decpt));
        }
        return out;
    }
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits, 1);
    }
    const int e = decpt - 1;
    out += e < 0 ? "e-" : "e+";
    const int mag = e < 0 ? -e : e;
    // 1e-7 becomes 1e-07.
    if (mag < 10)
        out += '0';
    out += std::to_string(mag);
    return out;
}

} // namespace plcsim::json
