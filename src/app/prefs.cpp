#include "app/prefs.h"

#include <cstring>

#include "app/selector_state.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"

namespace {

constexpr uint32_t kRecordSize = LogonPrefRecord::kSize;

// The file opened (or created empty) and locked against the other nodes that
// share it; the lock lasts until the close.
void OpenLocked(platform::RecordFile& f, const std::string& name) {
    platform::CheckIo(platform::RecordOpenOrCreate(f, name, kRecordSize), "open", name);
    platform::CheckIo(platform::RecordLock(f), "lock", name);
}

// Reads records into `into` from the current position until one holds the
// name; false (positioned at the end) when none does.
bool ScanFor(platform::RecordFile& f, const std::string& file, std::string_view name, LogonPrefRecord& into) {
    while (!platform::RecordEof(f)) {
        platform::CheckIo(platform::RecordRead(f, into.Bytes()), "read", file);
        if (into.HoldsName(name)) return true;
    }
    return false;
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

bool LogonPrefRecord::HoldsName(std::string_view name) const {
    // Names are stored cut to 30 characters; a longer name must still find
    // the record it was stored as.
    if (name.size() > kNameMax) name = name.substr(0, kNameMax);
    return UserName() == name;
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
