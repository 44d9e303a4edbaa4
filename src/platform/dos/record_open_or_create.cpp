// Opening a shared record file that may not exist yet, without the window in
// which one peer's create would truncate what another peer just wrote.
#include <fcntl.h>

#include <string>

#include "platform/dos/file_io.h"
#include "platform/dos/files.h"

namespace platform {

int RecordOpenOrCreate(RecordFile& f, std::string_view dosName, uint32_t recordSize) {
    if (f.fd >= 0) RecordClose(f);
    if (recordSize == 0) return kDosAccessDenied;
    std::string path;
    int rc = MapDosName(dosName, &path);
    if (rc == kDosFileNotFound) rc = MapDosNameForCreate(dosName, &path);
    if (rc != kDosOk) return rc;
    int fd = -1;
    rc = OpenChecked(path, O_RDWR | O_CREAT, true, &fd);
    if (rc != kDosOk) return rc;
    f.fd = fd;
    f.recordSize = recordSize;
    f.position = 0;
    f.name = std::string(dosName);
    f.locked = false;
    return kDosOk;
}

}  // namespace platform
