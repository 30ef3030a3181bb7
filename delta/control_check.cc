#include "delta/control_check.h"

#include <cerrno>

#include "delta/diagnostics.h"
#include "delta/inflated_segment.h"

namespace deltaup::delta {

namespace {

const unsigned kMaxNumberGroups = 5;
const gsize kDigestBytes = 16;

// What the library's serializer counts in a control's size word: the bytes
// the control takes in memory once read.
const guint64 CONTROL_BYTES = 72;
const guint64 kSourceBytes = 64;  // plus the name and its NUL, in 8-byte units
const guint64 kInstructionBytes = 16;
const guint64 kVersion0ControlBytes = 96;
const guint64 kVersion0SourceBytes = 48;

// The segment is read without the handle's digest, which SetSegment starts
// again before the library reads; the position still counts, as SetSegment
// moves a plain stream back only when it has moved.
bool ReadFailed() {
  DeltaError("read failed: %s\n", g_strerror(errno != 0 ? errno : ENODATA));
  return false;
}

bool ReadBytes(DeltaReadHandle* fh, guint8* bytes, gsize count) {
  return ReadUnfed(fh, bytes, count) || ReadFailed();
}

bool SkipBytes(DeltaReadHandle* fh, guint32 count) {
  guint8 block[256];
  while (count > 0) {
    guint32 n = count < sizeof block ? count : static_cast<guint32>(sizeof block);
    if (!ReadBytes(fh, block, n)) return false;
    count -= n;
  }
  return true;
}

void InvalidControl(const DeltaReadHandle* fh) {
  LibraryCall call(fh->context);
  xd_generate_void_event(EC_XdInvalidControl);
}

bool ReadNumber(DeltaReadHandle* fh, guint32* value) {
  *value = 0;
  for (unsigned group = 0; group < kMaxNumberGroups; group++) {
    guint8 byte = 0;
    if (!ReadUnfedByte(fh, &byte)) return ReadFailed();
    *value |= guint32(byte & 0x7F) << (7 * group);
    if ((byte & 0x80) == 0) return true;
  }
  InvalidControl(fh);
  return false;
}

bool ReadWord(DeltaReadHandle* fh, guint32* value) {
  guint8 bytes[4];
  if (!ReadBytes(fh, bytes, 4)) return false;
  *value = (guint32(bytes[0]) << 24) | (guint32(bytes[1]) << 16) | (guint32(bytes[2]) << 8) |
           guint32(bytes[3]);
  return true;
}

bool SkipNumber(DeltaReadHandle* fh) {
  guint32 ignored = 0;
  return ReadNumber(fh, &ignored);
}

// What the walk learns of a control beyond its well-formed layout.
struct ControlShape {
  guint64 size = 0;  // as the serializer counts it
  guint32 instructions = 0;
  gint64 bad_index = -1;  // the first instruction index naming no source
};

bool SkipSource(DeltaReadHandle* fh, ControlShape* shape) {
  guint32 name_length = 0;
  if (!ReadNumber(fh, &name_length)) return false;
  shape->size += kSourceBytes + ((guint64{name_length} + 1 + 7) & ~guint64{7});
  return SkipBytes(fh, name_length) && SkipBytes(fh, kDigestBytes) && SkipNumber(fh) &&
         SkipBytes(fh, 2);
}

bool ReadInstruction(DeltaReadHandle* fh, guint32 sources, ControlShape* shape) {
  guint32 index = 0;
  if (!ReadNumber(fh, &index)) return false;
  if (index >= sources && shape->bad_index < 0) shape->bad_index = index;
  return SkipNumber(fh) && SkipNumber(fh);
}

bool WalkCurrentControl(DeltaReadHandle* fh, ControlShape* shape) {
  guint32 sources = 0;
  if (!SkipBytes(fh, kDigestBytes) || !SkipNumber(fh) || !SkipBytes(fh, 1) ||
      !ReadNumber(fh, &sources))
    return false;
  shape->size = CONTROL_BYTES;
  for (guint32 i = 0; i < sources; i++) {
    if (!SkipSource(fh, shape)) return false;
  }
  if (!ReadNumber(fh, &shape->instructions)) return false;
  for (guint32 i = 0; i < shape->instructions; i++) {
    if (!ReadInstruction(fh, sources, shape)) return false;
  }
  shape->size += kInstructionBytes * shape->instructions;
  return true;
}

bool WalkVersion0Control(DeltaReadHandle* fh, ControlShape* shape) {
  guint32 sources = 0;
  if (!SkipBytes(fh, 1) || !SkipNumber(fh) || !SkipBytes(fh, 2 * kDigestBytes) || !SkipNumber(fh) ||
      !ReadNumber(fh, &sources))
    return false;
  for (guint32 i = 0; i < sources; i++) {
    if (!SkipBytes(fh, 2 * kDigestBytes) || !SkipNumber(fh)) return false;
  }
  if (!ReadNumber(fh, &shape->instructions)) return false;
  shape->size = kVersion0ControlBytes + kVersion0SourceBytes * sources +
                kInstructionBytes * shape->instructions;
  return true;
}

}  // namespace

bool CheckControl(DeltaReadHandle* fh, const char* delta_path, gboolean* is_version0) {
  guint32 type = 0;
  if (!ReadWord(fh, &type)) return false;
  *is_version0 = type == ST_Version0Control;
  if (type != ST_XdeltaControl && type != ST_Version0Control) {
    InvalidControl(fh);
    return false;
  }
  guint32 size_word = 0;
  if (!ReadWord(fh, &size_word)) return false;
  ControlShape shape;
  bool walked = *is_version0 ? WalkVersion0Control(fh, &shape) : WalkCurrentControl(fh, &shape);
  if (!walked) return false;
  if (shape.size != size_word) {
    InvalidControl(fh);
    return false;
  }
  // The library's own check of the indices leaks the control it has read.
  if (shape.bad_index >= 0) {
    LibraryCall call(fh->context);
    xd_generate_int_event(EC_XdOutOfRangeSourceIndex, static_cast<int>(shape.bad_index));
    return false;
  }
  if (*is_version0 && shape.instructions != 0) {
    DeltaError("%s: version 1.0 delta control with instructions is unsupported\n", delta_path);
    return false;
  }
  return true;
}

}  // namespace deltaup::delta
