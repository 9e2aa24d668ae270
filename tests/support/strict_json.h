// A strict JSON parser for the tests, written apart from the program's
// encoder so that one cannot hide the other's faults. It accepts exactly the
// texts of the JSON grammar: one value, no trailing comma or garbage, no
// leading zeros, no NaN, strings of valid UTF-8 with no raw control
// character, \u escapes with their surrogates paired; and, stricter than the
// grammar asks, no object with the same name twice.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One parsed value and, through its vectors, everything nested in it. kind tells which of the
// other fields carry meaning; the rest keep their empty defaults. The strings are owned copies, so
// a value outlives the text it was parsed from.
struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::string text;  // a number as written; a string decoded to UTF-8
    // std::vector may be declared with the still incomplete JsonValue as its element type, which
    // is what lets the struct contain itself.
    std::vector<JsonValue> items;
    // An object's members in their order: names[i] names values[i].
    std::vector<std::string> memberNames;
    std::vector<JsonValue> memberValues;

    const JsonValue *find(std::string_view name) const;
    const JsonValue &operator[](std::string_view name) const;
    const std::vector<std::string> &names() const { return memberNames; }
    // stoll reads the leading integer of the text, so 12.5 gives 12. It throws
    // std::invalid_argument when there are no digits, as for null with its empty text, and
    // std::out_of_range beyond 64 bits.
    int64_t integer() const { return std::stoll(text); }
};

// Searches the names in order. A value that is no object has no names and so gives null. The
// pointer leads into memberValues and holds only until that vector changes or is destroyed.
inline const JsonValue *JsonValue::find(std::string_view name) const {
    for (size_t i = 0; i < memberNames.size(); ++i)
        if (memberNames[i] == name) return &memberValues[i];
    return nullptr;
}

// For members a test relies on: an absent one throws std::out_of_range, while find lets the caller
// test for absence.
inline const JsonValue &JsonValue::operator[](std::string_view name) const {
    const JsonValue *value = find(name);
    if (value == nullptr) throw std::out_of_range("no member " + std::string(name));
    return *value;
}

namespace strict_json_detail {

// Recursive descent over text_, with at_ as the one cursor that every method moves forward. Each
// method starts at the first byte of its construct and leaves at_ just past it; a fault anywhere
// is thrown by fail and caught only in parse. The text is a view, so it must stay alive while
// parsing.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool parse(JsonValue &value, std::string &error) {
        try {
            skipBlanks();
            // A fault inside the value throws before this assignment, leaving the caller's value
            // as it was; text after the value is found only later, when value is already replaced.
            value = parseValue(0);
            skipBlanks();
            if (at_ != text_.size()) fail("text after the value");
            return true;
        } catch (const std::runtime_error &fault) {
            error = fault.what();
            return false;
        }
    }

private:
    // Bounds the recursion of parseValue, so that deeply nested input gives an error and not an
    // exhausted stack.
    static constexpr int MAX_DEPTH = 64;

    [[noreturn]] void fail(const std::string &what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(at_));
    }
    bool more() const { return at_ < text_.size(); }
    // Gives 0 at the end of the text, which matches no byte the grammar looks for, so callers can
    // compare without a bounds check. A NUL byte in the text also gives 0; where the difference
    // matters, more() is asked first.
    unsigned char peek() const { return more() ? static_cast<unsigned char>(text_[at_]) : 0; }
    void expect(char c) {
        if (!more() || text_[at_] != c) fail(std::string("expected '") + c + "'");
        ++at_;
    }
    void skipBlanks() {
        while (more() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                          text_[at_] == '\r'))
            ++at_;
    }
    void literal(std::string_view word) {
        // Near the end substr gives a shorter view, which compares unequal, so a cut word such as
        // "tru" fails here.
        if (text_.substr(at_, word.size()) != word) fail("bad literal");
        at_ += word.size();
    }

    // Chooses the kind by the first byte, with blanks already skipped by the caller. depth is 0
    // for the outermost value and grows by one per container, so a value inside 64 containers is
    // accepted and one inside 65 is refused.
    JsonValue parseValue(int depth) {
        if (depth > MAX_DEPTH) fail("nested too deep");
        JsonValue value;
        const unsigned char c = peek();
        if (c == '{') {
            value.kind = JsonValue::Kind::object;
            ++at_;
            skipBlanks();
            // The empty object is settled before the loop, because the loop demands a name on each
            // pass; that is also why {"a":1,} fails after its comma.
            if (peek() == '}') {
                ++at_;
                return value;
            }
            for (;;) {
                skipBlanks();
                if (peek() != '"') fail("expected a name");
                std::string name = parseString();
                if (value.find(name) != nullptr) fail("name given twice: " + name);
                skipBlanks();
                expect(':');
                skipBlanks();
                JsonValue member = parseValue(depth + 1);
                // Name and value are added together, only once the member has parsed, which keeps
                // the two vectors the same length.
                value.memberNames.push_back(std::move(name));
                value.memberValues.push_back(std::move(member));
                skipBlanks();
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect('}');
                return value;
            }
        }
        if (c == '[') {
            value.kind = JsonValue::Kind::array;
            ++at_;
            skipBlanks();
            // As with objects, only here may the closing bracket stand in place of a value; after
            // a comma parseValue meets it and fails.
            if (peek() == ']') {
                ++at_;
                return value;
            }
            for (;;) {
                skipBlanks();
                value.items.push_back(parseValue(depth + 1));
                skipBlanks();
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect(']');
                return value;
            }
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::string;
            value.text = parseString();
            return value;
        }
        if (c == 't' || c == 'f') {
            value.kind = JsonValue::Kind::boolean;
            value.boolean = c == 't';
            literal(c == 't' ? "true" : "false");
            return value;
        }
        if (c == 'n') {
            // kind is already null by default, so only the spelling needs checking.
            literal("null");
            return value;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = JsonValue::Kind::number;
            value.text = parseNumber();
            return value;
        }
        // Also reached at the end of the text, where peek gives 0. As fail never returns, no
        // return statement is needed.
        fail("expected a value");
    }

    // Checks the form and returns the bytes unconverted, so no precision is lost. For -0.5e+3 it
    // takes the sign, the lone zero, the fraction and then the signed exponent.
    std::string parseNumber() {
        const size_t from = at_;
        auto digitsFollow = [&] {
            const size_t start = at_;
            while (peek() >= '0' && peek() <= '9') ++at_;
            // Requires at least one digit, which refuses "-", "1." and "1e".
            if (at_ == start) fail("expected a digit");
        };
        if (peek() == '-') ++at_;
        if (peek() == '0') {
            ++at_;
            if (peek() >= '0' && peek() <= '9') fail("leading zero");
        } else {
            digitsFollow();
        }
        if (peek() == '.') {
            ++at_;
            digitsFollow();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            digitsFollow();
        }
        return std::string(text_.substr(from, at_ - from));
    }

    // Encodes one code point in one to four bytes, six bits to each continuation byte: 0x20AC
    // becomes E2 82 AC. hexUnit and the surrogate checks in parseString keep the argument within
    // 0x10FFFF and outside the surrogates.
    static void appendUtf8(std::string &out, uint32_t codePoint) {
        if (codePoint < 0x80) {
            out += static_cast<char>(codePoint);
        } else if (codePoint < 0x800) {
            out += static_cast<char>(0xC0 | (codePoint >> 6));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            out += static_cast<char>(0xE0 | (codePoint >> 12));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (codePoint >> 18));
            out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }

    uint32_t hexUnit() {
        if (at_ + 4 > text_.size()) fail("short \\u escape");
        uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<uint32_t>(c - 'A' + 10);
            else
                fail("bad hex digit");
        }
        return unit;
    }

    // One UTF-8 character of the raw text, checked by its code point.
    void rawCharacter(std::string &out) {
        const unsigned char lead = peek();
        int length = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            // Taken by 0x80 to 0xBF, which can only continue a character, and by 0xF8 and above.
            fail("bad UTF-8 lead byte");
        }
        // The whole length is checked first, since the loop below indexes text_ directly.
        if (at_ + static_cast<size_t>(length) > text_.size()) fail("cut UTF-8 sequence");
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text_[at_ + static_cast<size_t>(i)]);
            if ((next & 0xC0) != 0x80) fail("bad UTF-8 continuation");
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Indexed by length: the smallest code point that needs that many bytes. C0 AF decodes to
        // 0x2F, below 0x80, and is refused as overlong.
        static constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < SMALLEST[length]) fail("overlong UTF-8");
        // Four-byte forms can reach past Unicode's end, as F4 90 80 80 does with 0x110000, and
        // three-byte forms can spell surrogates, as ED A0 80 does with 0xD800.
        if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            fail("UTF-8 of no character");
        // The checked bytes are copied as they stand. at_ moves only now, so the errors above name
        // the character's first byte.
        out.append(text_.substr(at_, static_cast<size_t>(length)));
        at_ += static_cast<size_t>(length);
    }

    std::string parseString() {
        expect('"');
        std::string out;
        for (;;) {
            // Asked before peek, whose 0 at the end would otherwise be reported as a control
            // character.
            if (!more()) fail("unterminated string");
            const unsigned char c = peek();
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c < 0x20) fail("raw control character in a string");
            if (c != '\\') {
                rawCharacter(out);
                continue;
            }
            ++at_;
            if (!more()) fail("cut escape");
            const char e = text_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t unit = hexUnit();
                    // A low surrogate may only come second, where the branch below consumes it, so
                    // one met here has no partner.
                    if (unit >= 0xDC00 && unit <= 0xDFFF) fail("lone low surrogate");
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (text_.substr(at_, 2) != "\\u") fail("lone high surrogate");
                        at_ += 2;
                        const uint32_t low = hexUnit();
                        if (low < 0xDC00 || low > 0xDFFF) fail("high surrogate without low");
                        // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 +
                        // 0xF400 + 0x200 = 0x1F600.
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, unit);
                    break;
                }
                default: fail("bad escape");
            }
        }
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace strict_json_detail

// Parses text as exactly one JSON value. On a fault returns false and says
// what and where in error.
inline bool parseStrictJson(std::string_view text, JsonValue &value, std::string &error) {
    return strict_json_detail::Parser(text).parse(value, error);
}

// The lines of a JSON Lines text, each parsed strictly; every line must end
// with LF (CR LF when crlf), none may be empty. On a fault returns false.
inline bool parseJsonLines(std::string_view text, std::vector<JsonValue> &values,
                           std::string &error, bool crlf = false) {
    // On a fault values keeps the lines parsed before it. Empty text is no fault and gives no
    // values.
    values.clear();
    const std::string_view end = crlf ? "\r\n" : "\n";
    size_t line = 0;
    while (!text.empty()) {
        ++line;
        // Cutting at line ends before parsing cannot split a valid string, because a raw CR or LF
        // inside one is refused anyway. An empty line reaches the parser as empty text and fails
        // there.
        const size_t cut = text.find(end);
        if (cut == std::string_view::npos) {
            error = "line " + std::to_string(line) + " has no line end";
            return false;
        }
        // Declared inside the loop so that each line starts from a fresh value, which also makes
        // the move below harmless.
        JsonValue value;
        if (!parseStrictJson(text.substr(0, cut), value, error)) {
            error = "line " + std::to_string(line) + ": " + error;
            return false;
        }
        if (value.kind != JsonValue::Kind::object) {
            error = "line " + std::to_string(line) + " is no object";
            return false;
        }
        values.push_back(std::move(value));
        text.remove_prefix(cut + end.size());
    }
    return true;
}
