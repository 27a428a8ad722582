// JSON text for the run record: string escaping and a one-line object builder.
//
// Strings are byte strings here (VPD values, file names, messages). Well-formed UTF-8 passes
// through; every other byte above 0x7F becomes \u00XX (the code point of that byte value), so any
// input gives valid JSON. Quote, backslash, control characters and DEL are escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text as a quoted JSON string.
std::string JsonString(std::string_view text);

// One JSON object, built member by member in order and kept on one line.
class CJsonObject {
public:
    CJsonObject& Add(const char* key, std::string_view text);
    CJsonObject& Add(const char* key, const char* text) { return Add(key, std::string_view(text)); }
    CJsonObject& Add(const char* key, const std::string& text) { return Add(key, std::string_view(text)); }
    CJsonObject& Add(const char* key, int64_t number);
    CJsonObject& Add(const char* key, int number) { return Add(key, static_cast<int64_t>(number)); }
    CJsonObject& Add(const char* key, unsigned number) { return Add(key, static_cast<int64_t>(number)); }
    CJsonObject& Add(const char* key, bool value);
    CJsonObject& Add(const char* key, const std::vector<std::string>& texts); // array of strings
    CJsonObject& Add(const char* key, const CJsonObject& object);
    CJsonObject& AddNull(const char* key);
    bool Empty() const { return m_body.empty(); }
    // "{...}" without a line end.
    std::string Text() const { return "{" + m_body + "}"; }

private:
    CJsonObject& Member(const char* key, const std::string& value);
    std::string m_body;
};
