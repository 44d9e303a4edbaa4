// The preference file PelzoLog.Dat with any records in it: the lookup and the
// save read it in blocks, and must do what a scan of one record at a time
// does. The caller's record is the first whose name matches (cut to 30
// characters, byte for byte); a lookup that finds none appends exactly one
// record of style 4; a save changes the first match only, or appends. No
// other byte of the file changes.
//
// Input: a byte giving the name's length, the name, a style byte for the
// save, then the file image (cut to whole records: a partial record is a
// runtime error that ends the program, tested elsewhere).
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/prefs.h"
#include "app/selector_state.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr std::size_t kRecord = LogonPrefRecord::kSize;

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::size_t> FirstMatch(const std::vector<uint8_t>& image, const std::string& name) {
    const std::string cut = name.substr(0, LogonPrefRecord::kNameMax);
    for (std::size_t at = 0; at + kRecord <= image.size(); at += kRecord) {
        const std::size_t n = image[at] < LogonPrefRecord::kNameMax ? image[at] : LogonPrefRecord::kNameMax;
        if (n == cut.size() && std::memcmp(&image[at + 1], cut.data(), n) == 0) return at / kRecord;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Reader in{data, size};
    // Names are mostly short, so that they match stored ones now and then.
    const std::string name = in.Text(in.Byte() % 40);
    const uint8_t style = in.Byte();
    std::vector<uint8_t> image(data + in.pos, data + size);
    image.resize(image.size() / kRecord * kRecord);

    const std::filesystem::path dir = fuzz::WorkDir("prefs");
    const std::filesystem::path file = dir / "PelzoLog.Dat";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    ResetSelectorState();
    Selector.NodeConfig.SetDropDir(dir.string());

    // The lookup.
    const std::optional<std::size_t> match = FirstMatch(image, name);
    FindOrCreatePref(name);
    std::vector<uint8_t> after = ReadAll(file);
    std::vector<uint8_t> want = image;
    if (match) {
        FUZZ_CHECK(std::memcmp(Selector.Pref.Bytes(), &image[*match * kRecord], kRecord) == 0,
                   "lookup did not take record %zu", *match);
    } else {
        FUZZ_CHECK(Selector.Pref.HoldsName(name) && Selector.Pref.LogonType() == kLogonAsk, "new record wrong");
        want.insert(want.end(), Selector.Pref.Bytes(), Selector.Pref.Bytes() + kRecord);
    }
    FUZZ_CHECK(after == want, "lookup left %zu bytes, expected %zu", after.size(), want.size());

    // The save of a changed style goes over the same record.
    LogonPrefRecord changed = Selector.Pref;
    changed.SetLogonType(style);
    const std::size_t target = *FirstMatch(want, name);
    SavePref(changed);
    after = ReadAll(file);
    std::memcpy(&want[target * kRecord], changed.Bytes(), kRecord);
    FUZZ_CHECK(after == want, "save changed more than record %zu", target);
    return 0;
}
