// flashprobe: drives the flash manager directly, one operation per group of arguments, so that
// tests can exercise reads, writes and erases of any range against the emulated adapter.
//
//   flashprobe [-f FAMILY] [-p INDEX] [-w] [-i] [-g] [-d LEVEL] OP...
//     -f tnr (default), vsn, tov, r4r, m8, grt         -p port position in the list (default 0)
//     -w no-write mode          -i image-build mode (in-memory flash, no discovery)
//     -g ignore pilot cards     -d debug level
//   OPs:
//     read OFF SIZE FILE     Read, the bytes go to FILE
//     buffer OFF SIZE FILE   the same through CFlashBuffer
//     write OFF FILE         Write of FILE's bytes at OFF
//     sector OFF FILE        UpdateSector with FILE's bytes
//     erase OFF SIZE         EraseFlashArea
//     fill OFF SIZE BYTE     WriteFlashByte
//     show                   ShowFlashPart
//     list                   the adapter list (/LST)
// Numbers are decimal, 0x-hex or 0-octal. A failure prints its error line and returns its code.
#include "base/console.h"
#include "base/options.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {
[[noreturn]] void Usage(const char* why) {
    fprintf(stderr, "flashprobe: %s\n", why);
    exit(64);
}

unsigned Num(const char* s) {
    char* end = nullptr;
    unsigned long v = strtoul(s, &end, 0);
    if (end == s || *end != '\0') Usage("bad number");
    return static_cast<unsigned>(v);
}

std::vector<char> Load(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Usage("input file missing");
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Save(const char* path, const char* data, unsigned size) {
    std::ofstream out(path, std::ios::binary);
    out.write(data, size);
    if (!out) Usage("output file not written");
}

int Run(int argc, char** argv) {
    options.adapterType = eAdapter_Tanner;
    int i = 1;
    size_t port = 0;
    for (; i < argc && argv[i][0] == '-'; i++) {
        std::string opt = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage("missing value");
            return argv[++i];
        };
        if (opt == "-f") {
            std::string f = value();
            const std::pair<const char*, EAdapterType> families[] = {
                {"tnr", eAdapter_Tanner}, {"vsn", eAdapter_Vesna}, {"tov", eAdapter_TannerOnVesna},
                {"r4r", eAdapter_R4R},    {"m8", eAdapter_M8},     {"grt", eAdapter_Greta}};
            options.adapterType = eAdapter_Undef;
            for (const auto& [key, type] : families)
                if (f == key) options.adapterType = type;
        } else if (opt == "-p") {
            port = Num(value());
        } else if (opt == "-w") {
            options.nowrite = true;
        } else if (opt == "-i") {
            options.img_build_mode = true;
        } else if (opt == "-g") {
            options.ignore = true;
        } else if (opt == "-d") {
            options.DebugLvl = Num(value());
        } else {
            Usage("unknown switch");
        }
    }

    g_adapterList.Discover();
    if (!options.img_build_mode) {
        if (port >= g_adapterList.Size()) Usage("no such port");
        g_adapter = &g_adapterList[port];
        g_adapterIndex = static_cast<int>(port);
    }
    g_FlashMgr = new CFlashManager();

    auto need = [&](int n) {
        if (i + n >= argc) Usage("missing operand");
    };
    for (; i < argc; i++) {
        std::string op = argv[i];
        if (op == "read" || op == "buffer") {
            need(3);
            unsigned off = Num(argv[i + 1]), size = Num(argv[i + 2]);
            if (op == "read") {
                CBuffer data(size);
                g_FlashMgr->Read(data, off, size);
                Save(argv[i + 3], data, size);
            } else {
                CFlashBuffer data(off, size);
                Save(argv[i + 3], data, data.Size());
            }
            i += 3;
        } else if (op == "write" || op == "sector") {
            need(2);
            std::vector<char> data = Load(argv[i + 2]);
            if (op == "write")
                g_FlashMgr->Write(data.data(), Num(argv[i + 1]), static_cast<unsigned>(data.size()));
            else
                g_FlashMgr->UpdateSector(data.data(), Num(argv[i + 1]), static_cast<unsigned>(data.size()));
            i += 2;
        } else if (op == "erase") {
            need(2);
            EraseFlashArea(Num(argv[i + 1]), Num(argv[i + 2]));
            i += 2;
        } else if (op == "fill") {
            need(3);
            WriteFlashByte(Num(argv[i + 1]), Num(argv[i + 2]), static_cast<char>(Num(argv[i + 3])));
            i += 3;
        } else if (op == "show") {
            ShowFlashPart();
        } else if (op == "list") {
            Option_ListAll();
        } else {
            Usage("unknown operation");
        }
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const CTarnFlashException& e) {
        PrtErr("%s", e.m_message.c_str());
        return e.m_retcode;
    }
}
