#pragma once
// Where a drop-file field lies in its record, taken from the field table, for
// tests that reach past the accessors into the bytes (values an accessor
// never writes, or which bytes a step changed).
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "door/session/drop_files.h"

namespace support {

inline std::size_t FieldOffset(const DropFieldTable& table, std::string_view name) {
    const DropField* field = FindDropField(table, name);
    if (!field) std::abort();  // a test names a field the table lacks
    return field->offset;
}
inline std::size_t DoorInfoOffset(std::string_view name) { return FieldOffset(kDoorInfoFields, name); }
inline std::size_t NodeConfigOffset(std::string_view name) { return FieldOffset(kNodeConfigFields, name); }

}  // namespace support
