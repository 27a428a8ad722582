/*
 * Carries out every flash read and write of the current adapter, either by sending short text
 * commands to the driver's control file and moving bytes through its data window, or, in
 * image-build mode, by copying to and from an in-memory image. Reads go in chunks of at most one
 * sector. Write splits a byte range into whole sectors and fills partial ones from the flash
 * first. UpdateSector sends each sector in the order idle, start write, data, commit, idle, and
 * then verifies it when asked. All requests go through the global manager, which the free helpers
 * require to exist.
 */
#include "flash/flash_manager.h"

#include "base/family.h"
#include "base/interrupt.h"
#include "base/options.h"
#include "base/record.h"
#include "flash/adapter.h"
#include "flash/fdt.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

// CFlashBuffer and WriteFlashByte fail with an internal error while this is unset.
APtr<CFlashManager> g_FlashMgr;

namespace {
// vsnprintf cuts a longer command to 49 characters; a typical command such as "2:1F0000:10000"
// needs 14.
constexpr size_t kCtlCommandSize = 50; // at most 49 characters and the NUL
constexpr int kIdlePauseMs = 10;       // after every unchecked control command
constexpr int kReadPauseMs = 2;        // between starting a read and reading the data window

// The unique_ptr deleter closes the file on every path out, including a thrown error.
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Either returns an open, unbuffered stream or throws, so callers never see null.
FileHandle OpenSysfs(const char* path, const char* mode) {
    FileHandle f(fopen(path, mode));
    if (!f) ThrowErr(eExit_FileOpen, "File: %s not opened: %s", path, strerror(errno));
    // Unbuffered: every read or write reaches the driver at once, in one piece, and its error
    // shows where it happened.
    setvbuf(f.get(), nullptr, _IONBF, 0);
    return f;
}

// An errno of 0 is reported as EIO, so the message never reads as success.
[[noreturn]] void WriteError(const char* path, const char* what, int err) {
    ThrowErr(eExit_FileIo, "File: %s %s error: %s", path, what, strerror(err != 0 ? err : EIO));
}

void SendCtl(bool check, const char* fmt, va_list ap) {
    char cmd[kCtlCommandSize];
    vsnprintf(cmd, sizeof cmd, fmt, ap);
    DebPrt(2500, "    >> optrom_ctl: %s", cmd);
    const char* path = g_adapter->ctrlPath;
    FileHandle f = OpenSysfs(path, "wb");
    // The driver takes the command text with its terminating NUL in one write.
    size_t len = strlen(cmd) + 1;
    errno = 0;
    bool ok = fwrite(cmd, 1, len, f.get()) == len;
    // fflush runs even when fwrite already failed, so buffered bytes are still pushed to the
    // driver before the result is judged.
    ok = fflush(f.get()) == 0 && ok && !ferror(f.get());
    // errno is taken here, before the later flush and pause can overwrite it.
    int err = errno;
    if (check && !ok) WriteError(path, "FileWrite", err);
    fflush(nullptr);
    if (!check) Sleep(kIdlePauseMs);
    // errors on closing the control file are ignored: the command was taken by the write
}

// Reads up to size bytes from the start of the data window; returns the count.
size_t ReadWindow(char* dest, unsigned size) {
    const char* path = g_adapter->ioPath;
    FileHandle f = OpenSysfs(path, "rb");
    // fread may return fewer than size bytes; Read compares the count with the chunk length.
    return fread(dest, 1, size, f.get());
}

// Writes the bytes of one sector to the data window. A failure of the write, of the flush or
// of the close means the driver did not take all of the data.
void WriteWindow(const char* data, unsigned size) {
    const char* path = g_adapter->ioPath;
    FileHandle f = OpenSysfs(path, "wb");
    errno = 0;
    if (fwrite(data, 1, size, f.get()) != size || ferror(f.get())) WriteError(path, "FileWrite", errno);
    if (fflush(f.get()) != 0) WriteError(path, "flush", errno);
    // errno is cleared again so that a value left over from the flush is not blamed on the close.
    errno = 0;
    // release() passes ownership to fclose, so the handle is not closed a second time.
    if (fclose(f.release()) != 0) WriteError(path, "FileClose", errno);
}
} // namespace

// The result is always true; a failed write throws instead.
bool PutOptromCtl(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SendCtl(true, fmt, ap);
    va_end(ap);
    return true;
}

bool PutOptromCtlNoCheck(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SendCtl(false, fmt, ap);
    va_end(ap);
    return true;
}

CFlashManager::CFlashManager() {
    DebPrt(99, "CFlashManager::CFlashManager()");
    m_FlashSize = CurrentFamily().flashSize;
    if (m_FlashSize == 0) ThrowErr(eExit_CommandLine, "Invalid adapter type for the flash");
}

void CFlashManager::AllocFlashImage() {
    DebPrt(99, "AllocFlashImage  size = 0x%08x", m_FlashSize);
    // Only the first m_FlashSize bytes are set to the erased value 0xFF.
    imgBuffer.Alloc(m_FlashSize + 1);
    memset(imgBuffer, 0xFF, m_FlashSize);
}

char* CFlashManager::Image(unsigned offset, unsigned size) {
    // The image is allocated lazily, on the first access in image-build mode.
    if (!imgBuffer) AllocFlashImage();
    // The sum is taken in 64 bits so it cannot wrap: offset 0xFFFFFFF0 with size 0x20 would become
    // 0x10 in 32 bits and pass the check.
    if (static_cast<uint64_t>(offset) + size > m_FlashSize)
        ThrowErr(eExit_Internal, "Flash image range out of bounds. Offset:%08X  Size:%08X", offset, size);
    return imgBuffer + offset;
}

CProgress& CFlashManager::ProgressFor(unsigned size) const {
    // The test is strictly greater, so a request of exactly 1 MiB shows no progress.
    return size > kFlashProgressMinSize ? *progress : NoProgress();
}

void CFlashManager::Read(char* dest, unsigned offset, unsigned size) {
    const CInputFileScope noFile(nullptr); // a flash error is never blamed on an input file
    DebPrt(40, "Flash Read Offset: %08X  Size: %08X", offset, size);
    CFlashWork flashWork;
    CProgressScope bar(ProgressFor(size), "Reading flash", size);
    if (options.img_build_mode) {
        if (size != 0) memcpy(dest, Image(offset, size), size);
        bar.Advance(size);
        return;
    }
    // For size 0x18000 the chunks are 0x10000 and then 0x8000.
    for (unsigned done = 0; done < size;) {
        unsigned chunk = std::min(kFlashSectorSize, size - done);
        PutOptromCtlNoCheck("0:0:0");
        PutOptromCtl("1:%X:%X", offset + done, chunk);
        Sleep(kReadPauseMs);
        size_t got = ReadWindow(dest + done, chunk);
        // The driver is returned to idle before a short read is reported, so it stays ready even
        // when this chunk fails.
        PutOptromCtl("0:0:0");
        if (got < chunk)
            ThrowErr(eExit_FamilyOrFlashRead, "Read flash error. Offset:%08X  Size:%08X  read:%08X",
                     offset + done, chunk, static_cast<unsigned>(got));
        done += chunk;
        // Each chunk counts as one sector read, whatever its length.
        RecordSectors(1, 0);
        bar.Advance(chunk);
        CheckInterrupt();
    }
    DebPrt(2500, "Flash Read OK.");
    fflush(nullptr);
}

void CFlashManager::Write(const char* src, unsigned offset, unsigned size) {
    const CInputFileScope noFile(nullptr); // a flash error is never blamed on an input file
    DebPrt(40, "Flash Write.  offset: %08X  size: %08X", offset, size);
    // An empty write returns early; otherwise last would lie one sector below first.
    if (size == 0) return;
    CFlashWork flashWork;
    const uint64_t end = static_cast<uint64_t>(offset) + size;
    const uint64_t first = offset & ~uint64_t{kFlashSectorSize - 1};
    // For offset 0x1F000 and size 0x22000: end is 0x41000, first is 0x10000 and last is 0x40000.
    // That gives four sectors, holding 0x1000, 0x10000, 0x10000 and 0x1000 bytes of src.
    const uint64_t last = ((end + kFlashSectorSize - 1) & ~uint64_t{kFlashSectorSize - 1}) - kFlashSectorSize;
    DebPrt(2000, "    CFlashManager::Write  [sect_off1=%08X  sect_off2=%08X  size_last=%08X]",
           static_cast<unsigned>(first), static_cast<unsigned>(last), static_cast<unsigned>(end - last));

    CBuffer work(kFlashSectorSize); // the one work buffer for all sectors
    NoteSectorsPlanned(static_cast<unsigned>((last - first) / kFlashSectorSize + 1));
    CProgressScope bar(ProgressFor(size), "Writing flash", size);
    for (uint64_t s = first; s <= last; s += kFlashSectorSize) {
        uint64_t dataOffset = 0;
        uint64_t length = kFlashSectorSize;
        if (s == first) {
            dataOffset = offset - first;
            // A range that stays inside one sector takes all size bytes at dataOffset.
            length = first == last ? size : kFlashSectorSize - dataOffset;
        } else if (s == last) {
            length = end - s;
        }
        // Only a partial sector is read first, so its untouched bytes survive; a full sector is
        // overwritten completely.
        if (length < kFlashSectorSize) Read(work, static_cast<unsigned>(s), kFlashSectorSize);
        DebPrt(2000, "  @Update_Sector_Data:  sct_addr=%08X  data_offset=%06X  data_length=%06X ",
               static_cast<unsigned>(s), static_cast<unsigned>(dataOffset), static_cast<unsigned>(length));
        if (dataOffset + length > kFlashSectorSize)
            ThrowErr(eExit_Internal, "Sector data out of bounds. Sector:%08X  Offset:%06X  Length:%06X",
                     static_cast<unsigned>(s), static_cast<unsigned>(dataOffset),
                     static_cast<unsigned>(length));
        memcpy(work + dataOffset, src, length);
        src += length;
        // The whole sector is sent every time, even when only part of it changed.
        UpdateSector(work, static_cast<unsigned>(s), kFlashSectorSize);
        bar.Advance(length);
        CheckInterrupt();
    }
    DebPrt(2500, "Flash Write  OK");
}

void CFlashManager::UpdateSector(const char* data, unsigned offset, unsigned size) {
    const CInputFileScope noFile(nullptr);
    DebPrt(2000, "Flash UpdateSector. offset: %08X  size: %08X", offset, size);
    CFlashWork flashWork;
    // The alignment check runs before both the image-build path and the /OPT=w path.
    if (offset % kFlashSectorSize != 0 || size % kFlashSectorSize != 0)
        ThrowErr(eExit_Internal, "Sector write not aligned. Offset:%08X  Size:%08X", offset, size);
    if (options.img_build_mode) {
        if (size != 0) memcpy(Image(offset, size), data, size);
        NoteSectorWritten();
        return;
    }
    // With writes disabled, nothing is sent and nothing is counted as written.
    if (options.nowrite) return;
    PutOptromCtlNoCheck("0:0:0");
    PutOptromCtl("2:%X:%X", offset, size);
    WriteWindow(data, size);
    PutOptromCtl("3:0:0");
    PutOptromCtl("0:0:0");
    RecordSectors(0, size / kFlashSectorSize);
    NoteSectorWritten();
    DebPrt(2500, "Flash UpdateSector  OK");
    fflush(nullptr);
    // Verification runs only after the commit and the return to idle, reading the sector back
    // through Read.
    if (options.verify) Verify(data, offset, size);
}

void CFlashManager::Verify(const char* data, unsigned offset, unsigned size) {
    CBuffer stored(size);
    Read(stored, offset, size);
    const auto* meant = reinterpret_cast<const unsigned char*>(data);
    const auto* got = reinterpret_cast<const unsigned char*>(static_cast<char*>(stored));
    // std::mismatch finds the first differing byte, and its offset in the sector is added to the
    // sector address.
    const auto diff = std::mismatch(meant, meant + size, got);
    if (diff.first != meant + size)
        ThrowErr(eExit_FlashContents, "Flash verify failed at address %08X: written %02X, read back %02X",
                 offset + static_cast<unsigned>(diff.first - meant), *diff.first, *diff.second);
}

CFlashBuffer::CFlashBuffer(unsigned offset_, unsigned size) : offset(offset_) {
    // The buffer is sized before the manager is checked; the read then fills it through the
    // manager.
    Alloc(size);
    if (!g_FlashMgr) ThrowErr(eExit_Internal, "Flash manager is not created");
    g_FlashMgr->Read(*this, offset, size);
}

void WriteFlashByte(unsigned offset, unsigned size, char value) {
    DebPrt(40, "WriteFlashByte  Offset: %08X  Size: %08X  Byte: %02X", offset, size,
           static_cast<unsigned char>(value));
    if (!g_FlashMgr) ThrowErr(eExit_Internal, "Flash manager is not created");
    CBuffer bytes(size);
    bytes.Set(value);
    // Write fills any partial end sectors from the flash, so bytes outside the range are kept.
    g_FlashMgr->Write(bytes, offset, size);
}

void EraseFlashArea(unsigned offset, unsigned size) {
    DebPrt(40, "EraseFlashArea  Offset: %08X  Size: %08X", offset, size);
    WriteFlashByte(offset, size, static_cast<char>(0xFF));
}

void ShowFlashPart() {
    // The static flag limits the info line to the first call in a run.
    static bool shown = false;
    if (shown) return;
    shown = true;
    PrtInfo("Flash device: %s  [%02X,%02X]",
            GetFlashPartModel(static_cast<char>(g_adapter->flash_mfg_id), g_adapter->flash_did),
            g_adapter->flash_mfg_id, g_adapter->flash_did);
}
