// Local time fixed to UTC for the life of an object (and for the programs a test starts meanwhile),
// so that date fields and their text are the same on every machine.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class CUtcZone {
public:
    CUtcZone() {
        const char* tz = getenv("TZ");
        m_had = tz != nullptr;
        if (m_had) m_saved = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~CUtcZone() {
        if (m_had)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    CUtcZone(const CUtcZone&) = delete;
    CUtcZone& operator=(const CUtcZone&) = delete;

private:
    std::string m_saved;
    bool m_had = false;
};
