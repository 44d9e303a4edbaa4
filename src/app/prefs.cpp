#include "app/prefs.h"

#include <cstring>
#include <vector>

#include "app/selector_state.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"

namespace {

constexpr uint32_t kRecordSize = LogonPrefRecord::kSize;

// The file opened (or created empty) and locked against the other nodes that
// share it; the lock lasts until the close.
void OpenLocked(platform::RecordFile& f, const std::string& name) {
    platform::CheckIo(platform::RecordOpenOrCreate(f, name, kRecordSize), "open", name);
    platform::CheckIo(platform::RecordLock(f), "lock", name);
}

// Records per host read while scanning: 64 KiB. The file is locked during
// the scan and every other node that shares it waits, so a large file must
// go by quickly.
constexpr uint32_t kScanRecords = 2048;

// Reads records into `into` from the current position until one holds the
// name, positioned after it; false (positioned at the end) when none does.
bool ScanFor(platform::RecordFile& f, const std::string& file, std::string_view name, LogonPrefRecord& into) {
    std::vector<uint8_t> block(std::size_t{kScanRecords} * kRecordSize);
    for (;;) {
        // A hole in a sparse file reads as records of the empty name: only a
        // caller without a name can find one there.
        if (!name.empty()) {
            uint64_t next = 0;
            platform::CheckIo(platform::RecordNextData(f, &next), "seek", file);
            platform::CheckIo(platform::RecordSeek(f, next), "seek", file);
        }
        const uint64_t first = f.position;
        uint32_t got = 0;
        platform::CheckIo(platform::RecordReadBlock(f, block.data(), kScanRecords, &got), "read", file);
        if (got == 0) return false;
        for (uint32_t i = 0; i < got; ++i) {
            const uint8_t* record = block.data() + std::size_t{i} * kRecordSize;
            if (!LogonPrefRecord::ImageHoldsName(record, name)) continue;
            std::memcpy(into.Bytes(), record, kRecordSize);
            platform::CheckIo(platform::RecordSeek(f, first + i + 1), "seek", file);
            return true;
        }
    }
}

}  // namespace

std::string LogonPrefRecord::UserName() const {
    std::size_t n = bytes_[0] < kNameMax ? bytes_[0] : kNameMax;
    return std::string(reinterpret_cast<const char*>(bytes_.data() + 1), n);
}

void LogonPrefRecord::SetUserName(std::string_view name) {
    if (name.size() > kNameMax) name = name.substr(0, kNameMax);
    std::memset(bytes_.data(), 0, kNameMax + 1);
    bytes_[0] = static_cast<uint8_t>(name.size());
    if (!name.empty()) std::memcpy(bytes_.data() + 1, name.data(), name.size());
}

bool LogonPrefRecord::HoldsName(std::string_view name) const { return ImageHoldsName(bytes_.data(), name); }

bool LogonPrefRecord::ImageHoldsName(const uint8_t* image, std::string_view name) {
    // Names are stored cut to 30 characters; a longer name must still find
    // the record it was stored as.
    if (name.size() > kNameMax) name = name.substr(0, kNameMax);
    const std::size_t stored = image[0] < kNameMax ? image[0] : kNameMax;
    return stored == name.size() && (stored == 0 || std::memcmp(image + 1, name.data(), stored) == 0);
}

std::string PrefFileName() { return Selector.NodeConfig.DropDir() + "\\PelzoLog.Dat"; }

void FindOrCreatePref(std::string_view userName) {
    const std::string file = PrefFileName();
    platform::RecordFile f;
    OpenLocked(f, file);
    LogonPrefRecord& pref = Selector.Pref;
    if (!ScanFor(f, file, userName, pref)) {
        pref.SetUserName(userName);
        pref.SetLogonType(kLogonAsk);
        platform::CheckIo(platform::RecordWrite(f, pref.Bytes()), "write", file);
    }
    platform::CheckIo(platform::RecordClose(f), "close", file);
}

void SavePref(const LogonPrefRecord& pref) {
    const std::string file = PrefFileName();
    platform::RecordFile f;
    OpenLocked(f, file);
    LogonPrefRecord scratch;
    if (ScanFor(f, file, pref.UserName(), scratch))
        platform::CheckIo(platform::RecordSeek(f, f.position - 1), "seek", file);
    platform::CheckIo(platform::RecordWrite(f, pref.Bytes()), "write", file);
    platform::CheckIo(platform::RecordClose(f), "close", file);
}
