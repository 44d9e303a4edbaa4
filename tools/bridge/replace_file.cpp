/*
 * Swaps in new contents in three steps: resolve the path to the real file and check it, write a
 * temporary beside it, then rename that over the target. Nothing touches the target before the
 * rename.
 */
#include "bridge/replace_file.h"

#include <cerrno>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Why a new file could not be made at `target`: its directory is missing or
// not one, else the host's reason.
std::string WhyNotWritten(const fs::path& target, const std::error_code& ec) {
    fs::path dir = target.parent_path();
    // A bare name such as CONFIG.1 has an empty parent path, which stands for the current
    // directory.
    if (dir.empty()) dir = ".";
    std::error_code ignored;
    const fs::file_status st = fs::status(dir, ignored);
    if (!fs::exists(st)) return "its directory " + dir.string() + " does not exist";
    if (!fs::is_directory(st)) return dir.string() + " is not a directory";
    return ec ? ec.message() : "cannot create a file in " + dir.string();
}

}  // namespace

bool ReplaceFile(const fs::path& file, std::string_view bytes, std::string* error) {
    std::error_code ec;
    fs::path target = file;
    std::optional<fs::perms> keep;
    // symlink_status looks at the link itself, so a dangling link enters here and fails in
    // canonical. A missing file skips the block and leaves keep empty.
    if (fs::exists(fs::symlink_status(file, ec))) {
        target = fs::canonical(file, ec);
        if (ec) {
            *error = "cannot replace " + file.string() + ": its link leads nowhere";
            return false;
        }
        const fs::file_status st = fs::status(target, ec);
        if (ec || !fs::is_regular_file(st)) {
            *error = file.string() + " is not a regular file";
            return false;
        }
        const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        // Tested here because a POSIX rename asks for write permission on the directory, not on
        // the file it replaces.
        if ((st.permissions() & write) == fs::perms::none) {
            *error = file.string() + " is read-only; make it writable first (chmod u+w)";
            return false;
        }
        keep = st.permissions();
    }
    fs::path temp = target;
    temp += ".dropfile-tmp";
    // The lookup of a missing file may leave an error in ec, which the check after writing would
    // take for a failure.
    ec.clear();
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            const std::error_code why(errno, std::generic_category());
            *error = "cannot write " + file.string() + ": " + WhyNotWritten(target, why);
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a late write error shows in the test of out below.
        out.close();
        if (keep) fs::permissions(temp, *keep, fs::perm_options::replace, ec);
        if (!out || ec) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            *error = "cannot write " + file.string();
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        *error = "cannot replace " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}
