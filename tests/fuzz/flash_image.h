// The flash that the commands of a harness write and read: the flash manager's in-memory image
// (the program's image-build mode) under the embedded layout of a family, so a pass can run a
// command's own load, save and compare over it.
#pragma once

#include "base/options.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Switches the run to the in-memory flash in the family's layout; the image is made once.
inline void UseFlashImage(EAdapterType family) {
    options = COptions();
    options.adapterType = family;
    options.img_build_mode = true;
    static const bool made = [] {
        g_FlashMgr = new CFlashManager();
        return true;
    }();
    if (!made || !g_flt.SetEmbeddedTable(family)) abort();
}

// Runs a step that must succeed: a refusal there is a fault the harness found.
template <typename F> void MustPass(F&& step) {
    try {
        step();
    } catch (const CTarnFlashException& e) {
        fprintf(stderr, "a step that must pass was refused: code %d: %s\n", e.m_retcode, e.m_message.c_str());
        abort();
    }
}

} // namespace fuzz
