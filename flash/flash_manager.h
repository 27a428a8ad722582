// The flash manager: every read and write of an adapter's flash.
//
// The port's driver offers two sysfs attributes: the control attribute optrom_ctl, which takes
// short text commands (NUL-terminated, numbers in upper-case hex without prefix), and the data
// window optrom:
//   "0:0:0"      end any pending operation (idle)
//   "1:%X:%X"    start a read of <size> bytes at <start>; the next read of optrom delivers them
//   "2:%X:%X"    start a write of <size> bytes at <start>; the data follow through optrom
//   "3:0:0"      commit the written data to the flash
// Reads go in chunks of at most 64 KiB; writes go by whole 64 KiB sectors (read-modify-write).
// Every chunk and every sector starts and ends idle, so an aborted operation leaves the driver
// ready for the next one.
//
// In image-build mode the same operations work on an in-memory erased image; with /OPT=w sector
// writes are dropped.
//
// With /VFY every committed sector is read back and compared with what was written; a sector
// that holds other bytes fails the command with code 12 naming the first differing address.
//
// During every request SIGINT, SIGTERM and SIGHUP are held (base/interrupt.h): a write ends after
// the commit of the sector in hand, a read after its chunk, and the command fails.
//
// A read or write of more than 1 MiB reports its progress (bytes done of the whole request) to the
// manager's reporter, the console's bar by default.
#pragma once

#include "base/buffer.h"
#include "base/console.h"
#include "base/progress.h"

#include <cstdint>

inline constexpr uint32_t kFlashSectorSize = 0x10000;
// Reads and writes longer than this report their progress.
inline constexpr uint32_t kFlashProgressMinSize = 0x100000;

class CFlashManager {
public:
    // The flash size is fixed by the adapter family; any other family fails with code 3.
    CFlashManager();

    uint32_t TotalSize() const { return m_FlashSize; }
    // The in-memory image of image-build mode: m_FlashSize erased (0xFF) bytes.
    void AllocFlashImage();

    // Copies flash bytes [offset, offset+size) to dest. A short read fails with code 11.
    void Read(char* dest, unsigned offset, unsigned size);
    // Stores src at flash bytes [offset, offset+size), keeping every other byte of the touched
    // sectors. Callers keep the range within the flash.
    void Write(const char* src, unsigned offset, unsigned size);
    // Replaces whole sectors; offset and size are multiples of 0x10000.
    void UpdateSector(const char* data, unsigned offset, unsigned size);

    uint32_t m_FlashSize = 0;
    CBuffer imgBuffer; // image-build mode only
    CProgress* progress = &ConsoleProgress();

private:
    // With /VFY: reads the sectors just committed and fails with code 12, naming the first
    // flash address whose byte differs from what was written.
    void Verify(const char* data, unsigned offset, unsigned size);
    char* Image(unsigned offset, unsigned size);
    // The reporter of a request of `size` bytes: the manager's for a long one, else none.
    CProgress& ProgressFor(unsigned size) const;
};

extern APtr<CFlashManager> g_FlashMgr;

// A copy of a flash range, read through g_FlashMgr when constructed.
class CFlashBuffer : public CBuffer {
public:
    CFlashBuffer(unsigned offset, unsigned size);
    uint32_t offset;
};

// Writes 0xFF over [offset, offset+size), keeping the rest of the touched sectors.
void EraseFlashArea(unsigned offset, unsigned size);
// Writes `size` bytes of `value` at offset.
void WriteFlashByte(unsigned offset, unsigned size, char value);

// Send one control command to the current port. PutOptromCtl fails on a write error (code 8);
// PutOptromCtlNoCheck ignores write errors and then pauses 10 ms. Both return true.
bool PutOptromCtl(const char* fmt, ...) TARN_PRINTF(1, 2);
bool PutOptromCtlNoCheck(const char* fmt, ...) TARN_PRINTF(1, 2);

// Info line "Flash device: %s  [%02X,%02X]" for the current port, once per run.
void ShowFlashPart();
