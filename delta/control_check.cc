#include "delta/control_check.h"

#include <cerrno>

#include "delta/diagnostics.h"
#include "delta/inflated_segment.h"

namespace {

const unsigned MAX_NUMBER_GROUPS = 5;
const gsize DIGEST_BYTES = 16;

// What the library's serializer counts in a control's size word: the bytes
// the control takes in memory once read.
const guint64 CONTROL_BYTES = 72;
const guint64 SOURCE_BYTES = 64;  // plus the name and its NUL, in 8-byte units
const guint64 INSTRUCTION_BYTES = 16;
const guint64 VERSION0_CONTROL_BYTES = 96;
const guint64 VERSION0_SOURCE_BYTES = 48;

// The segment is read without the handle's digest, which set_segment starts
// again before the library reads; the position still counts, as set_segment
// moves a plain stream back only when it has moved.
bool read_failed() {
  delta_error("read failed: %s\n", g_strerror(errno != 0 ? errno : ENODATA));
  return false;
}

bool read_bytes(DeltaReadHandle* fh, guint8* bytes, gsize count) {
  return read_unfed(fh, bytes, count) || read_failed();
}

bool skip_bytes(DeltaReadHandle* fh, guint32 count) {
  guint8 block[256];
  while (count > 0) {
    guint32 n = count < sizeof block ? count : static_cast<guint32>(sizeof block);
    if (!read_bytes(fh, block, n)) return false;
    count -= n;
  }
  return true;
}

void invalid_control(const DeltaReadHandle* fh) {
  LibraryCall call(fh->context);
  xd_generate_void_event(EC_XdInvalidControl);
}

bool read_number(DeltaReadHandle* fh, guint32* value) {
  *value = 0;
  for (unsigned group = 0; group < MAX_NUMBER_GROUPS; group++) {
    guint8 byte = 0;
    if (!read_unfed_byte(fh, &byte)) return read_failed();
    *value |= guint32(byte & 0x7F) << (7 * group);
    if ((byte & 0x80) == 0) return true;
  }
  invalid_control(fh);
  return false;
}

bool read_word(DeltaReadHandle* fh, guint32* value) {
  guint8 bytes[4];
  if (!read_bytes(fh, bytes, 4)) return false;
  *value = (guint32(bytes[0]) << 24) | (guint32(bytes[1]) << 16) | (guint32(bytes[2]) << 8) |
           guint32(bytes[3]);
  return true;
}

bool skip_number(DeltaReadHandle* fh) {
  guint32 ignored = 0;
  return read_number(fh, &ignored);
}

// What the walk learns of a control beyond its well-formed layout.
struct ControlShape {
  guint64 size = 0;  // as the serializer counts it
  guint32 instructions = 0;
  gint64 bad_index = -1;  // the first instruction index naming no source
};

bool skip_source(DeltaReadHandle* fh, ControlShape* shape) {
  guint32 name_length = 0;
  if (!read_number(fh, &name_length)) return false;
  shape->size += SOURCE_BYTES + ((guint64{name_length} + 1 + 7) & ~guint64{7});
  return skip_bytes(fh, name_length) && skip_bytes(fh, DIGEST_BYTES) && skip_number(fh) &&
         skip_bytes(fh, 2);
}

bool read_instruction(DeltaReadHandle* fh, guint32 sources, ControlShape* shape) {
  guint32 index = 0;
  if (!read_number(fh, &index)) return false;
  if (index >= sources && shape->bad_index < 0) shape->bad_index = index;
  return skip_number(fh) && skip_number(fh);
}

bool walk_current_control(DeltaReadHandle* fh, ControlShape* shape) {
  guint32 sources = 0;
  if (!skip_bytes(fh, DIGEST_BYTES) || !skip_number(fh) || !skip_bytes(fh, 1) ||
      !read_number(fh, &sources))
    return false;
  shape->size = CONTROL_BYTES;
  for (guint32 i = 0; i < sources; i++) {
    if (!skip_source(fh, shape)) return false;
  }
  if (!read_number(fh, &shape->instructions)) return false;
  for (guint32 i = 0; i < shape->instructions; i++) {
    if (!read_instruction(fh, sources, shape)) return false;
  }
  shape->size += INSTRUCTION_BYTES * shape->instructions;
  return true;
}

bool walk_version0_control(DeltaReadHandle* fh, ControlShape* shape) {
  guint32 sources = 0;
  if (!skip_bytes(fh, 1) || !skip_number(fh) || !skip_bytes(fh, 2 * DIGEST_BYTES) ||
      !skip_number(fh) || !read_number(fh, &sources))
    return false;
  for (guint32 i = 0; i < sources; i++) {
    if (!skip_bytes(fh, 2 * DIGEST_BYTES) || !skip_number(fh)) return false;
  }
  if (!read_number(fh, &shape->instructions)) return false;
  shape->size = VERSION0_CONTROL_BYTES + VERSION0_SOURCE_BYTES * sources +
                INSTRUCTION_BYTES * shape->instructions;
  return true;
}

}  // namespace

bool check_control(DeltaReadHandle* fh, const char* delta_path, gboolean* is_version0) {
  guint32 type = 0;
  if (!read_word(fh, &type)) return false;
  *is_version0 = type == ST_Version0Control;
  if (type != ST_XdeltaControl && type != ST_Version0Control) {
    invalid_control(fh);
    return false;
  }
  guint32 size_word = 0;
  if (!read_word(fh, &size_word)) return false;
  ControlShape shape;
  bool walked = *is_version0 ? walk_version0_control(fh, &shape) : walk_current_control(fh, &shape);
  if (!walked) return false;
  if (shape.size != size_word) {
    invalid_control(fh);
    return false;
  }
  // The library's own check of the indices leaks the control it has read.
  if (shape.bad_index >= 0) {
    LibraryCall call(fh->context);
    xd_generate_int_event(EC_XdOutOfRangeSourceIndex, static_cast<int>(shape.bad_index));
    return false;
  }
  if (*is_version0 && shape.instructions != 0) {
    delta_error("%s: version 1.0 delta control with instructions is unsupported\n", delta_path);
    return false;
  }
  return true;
}
