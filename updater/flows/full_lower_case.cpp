/*
 * Walks the text one character at a time, decoding UTF-8, mapping the code point to lower case and
 * encoding the result again. ASCII is mapped by arithmetic and the rest through a locale created
 * once and shared by later calls. A byte that does not start a valid sequence is copied as it is,
 * so malformed input never makes the conversion fail.
 */
#include "updater/flows/full_lower_case.h"

#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace updater {

namespace {

// The C.UTF-8 locale carries the Unicode case tables whatever locale the process runs in.
locale_t unicodeCaseLocale()
{
    // Created on the first call and kept for the life of the process. A null result, when the
    // system lacks this locale, is kept too.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Decodes one UTF-8 character at `at`; its length in `length`, 0 when the bytes are not valid.
char32_t decodeUtf8(std::string_view text, std::size_t at, std::size_t& length)
{
    // Plain char may be signed; without the cast a byte such as 0xC3 could turn negative and pass
    // the `lead < 0x80` test.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 0;
    std::size_t count = 0;
    char32_t code = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        count = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (at + count > text.size())
        return 0;
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by sequence length, the table rejects overlong forms: C1 81 decodes to 0x41, below
    // the 0x80 minimum for two bytes. Surrogates and values past U+10FFFF fail too.
    if (code < kSmallest[count] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    length = count;
    return code;
}

// Does not validate `code`. U+0307 takes the two-byte branch and becomes CC 87.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace

std::string toLowerFull(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const locale_t locale = unicodeCaseLocale();
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        const char32_t code = decodeUtf8(text, at, length);
        // Length, not the code, signals failure, since a NUL character validly decodes to 0.
        if (length == 0) {
            out.push_back(text[at]); // not UTF-8: kept
            // Only one byte is skipped, so in E2 41 the 41 is still lower-cased.
            ++at;
            continue;
        }
        at += length;
        if (code < 0x80) {
            out.push_back(code >= 'A' && code <= 'Z' ? static_cast<char>(code - 'A' + 'a') : static_cast<char>(code));
        } else if (code == 0x130) {
            // The one unconditional mapping to more than one character.
            out.push_back('i');
            appendUtf8(out, 0x307);
        } else {
            // Without the locale, non-ASCII characters stay unchanged.
            const wint_t lower = locale ? ::towlower_l(static_cast<wint_t>(code), locale) : static_cast<wint_t>(code);
            appendUtf8(out, static_cast<char32_t>(lower));
        }
    }
    return out;
}

} // namespace updater
