#include "base/json.h"

#include <cstdio>

namespace {

// Length of the well-formed UTF-8 sequence at p (at most `left` bytes), or 0 when the bytes
// there are not one (stray continuation byte, overlong form, surrogate, above U+10FFFF, cut).
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
    const unsigned char b = p[0];
    size_t n = 0;
    uint32_t cp = 0;
    // Lead bytes 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms;
    // 0x80..0xBF are continuation bytes and 0xF5 and above would exceed U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected.
    if (left < n) return 0;
    for (size_t i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // For example E0 80 80 decodes to 0, below 0x800, so that overlong form is rejected.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

void AppendEscapedByte(std::string& out, unsigned char b) {
    char hex[8];
    snprintf(hex, sizeof hex, "\\u%04x", b);
    out += hex;
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char b = p[i];
        if (b >= 0x80) {
            const size_t n = Utf8SequenceLength(p + i, size - i);
            // Only the bad byte is escaped and the scan resumes at the next byte, so a valid
            // sequence that follows a stray byte still passes through.
            if (n == 0) {
                AppendEscapedByte(out, b);
                i++;
            } else {
                out.append(text.data() + i, n);
                i += n;
            }
            continue;
        }
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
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
            if (b < 0x20 || b == 0x7F)
                AppendEscapedByte(out, b);
            else
                out += static_cast<char>(b);
        }
        i++;
    }
    out += '"';
    return out;
}

CJsonObject& CJsonObject::Member(const char* key, const std::string& value) {
    // A comma goes only between members, never before the first.
    if (!m_body.empty()) m_body += ',';
    m_body += JsonString(key);
    m_body += ':';
    // The value is inserted unchanged, so callers must pass text that is already JSON.
    m_body += value;
    return *this;
}

CJsonObject& CJsonObject::Add(const char* key, std::string_view text) {
    return Member(key, JsonString(text));
}

CJsonObject& CJsonObject::Add(const char* key, int64_t number) {
    return Member(key, std::to_string(number));
}

CJsonObject& CJsonObject::Add(const char* key, bool value) {
    return Member(key, value ? "true" : "false");
}

CJsonObject& CJsonObject::Add(const char* key, const std::vector<std::string>& texts) {
    std::string array = "[";
    for (size_t i = 0; i < texts.size(); i++) {
        if (i != 0) array += ',';
        array += JsonString(texts[i]);
    }
    return Member(key, array + "]");
}

CJsonObject& CJsonObject::Add(const char* key, const CJsonObject& object) {
    return Member(key, object.Text());
}

CJsonObject& CJsonObject::AddNull(const char* key) {
    return Member(key, "null");
}
