#include "delta/control_check.h"

#include "delta/diagnostics.h"

namespace {

const unsigned MAX_NUMBER_GROUPS = 5;
const gsize DIGEST_BYTES = 16;

bool skip_bytes(DeltaFileHandle* fh, guint32 count) {
  guint8 block[256];
  while (count > 0) {
    guint32 n = count < sizeof block ? count : static_cast<guint32>(sizeof block);
    if (handle_read(as_file_handle(fh), block, n) != static_cast<gssize>(n)) return false;
    count -= n;
  }
  return true;
}

bool read_number(DeltaFileHandle* fh, guint32* value) {
  *value = 0;
  for (unsigned group = 0; group < MAX_NUMBER_GROUPS; group++) {
    guint8 byte = 0;
    if (handle_read(as_file_handle(fh), &byte, 1) != 1) return false;
    *value |= guint32(byte & 0x7F) << (7 * group);
    if ((byte & 0x80) == 0) return true;
  }
  xd_generate_void_event(EC_XdInvalidControl);
  return false;
}

bool skip_number(DeltaFileHandle* fh) {
  guint32 ignored = 0;
  return read_number(fh, &ignored);
}

bool skip_source(DeltaFileHandle* fh) {
  guint32 name_length = 0;
  return read_number(fh, &name_length) && skip_bytes(fh, name_length) &&
         skip_bytes(fh, DIGEST_BYTES) && skip_number(fh) && skip_bytes(fh, 2);
}

bool skip_instruction(DeltaFileHandle* fh) {
  return skip_number(fh) && skip_number(fh) && skip_number(fh);
}

bool walk_current_control(DeltaFileHandle* fh) {
  guint32 sources = 0;
  if (!skip_bytes(fh, DIGEST_BYTES) || !skip_number(fh) || !skip_bytes(fh, 1) ||
      !read_number(fh, &sources))
    return false;
  for (guint32 i = 0; i < sources; i++) {
    if (!skip_source(fh)) return false;
  }
  guint32 instructions = 0;
  if (!read_number(fh, &instructions)) return false;
  for (guint32 i = 0; i < instructions; i++) {
    if (!skip_instruction(fh)) return false;
  }
  return true;
}

bool walk_version0_control(DeltaFileHandle* fh, const char* delta_path) {
  guint32 sources = 0;
  if (!skip_bytes(fh, 1) || !skip_number(fh) || !skip_bytes(fh, 2 * DIGEST_BYTES) ||
      !skip_number(fh) || !read_number(fh, &sources))
    return false;
  for (guint32 i = 0; i < sources; i++) {
    if (!skip_bytes(fh, 2 * DIGEST_BYTES) || !skip_number(fh)) return false;
  }
  guint32 instructions = 0;
  if (!read_number(fh, &instructions)) return false;
  if (instructions != 0) {
    delta_error("%s: version 1.0 delta control with instructions is unsupported\n", delta_path);
    return false;
  }
  return true;
}

}  // namespace

bool check_control(DeltaFileHandle* fh, const char* delta_path, gboolean* is_version0) {
  guint32 type = 0;
  guint32 size = 0;
  if (!handle_get_u32(as_file_handle(fh), &type)) return false;
  *is_version0 = type == ST_Version0Control;
  if (type != ST_XdeltaControl && type != ST_Version0Control) {
    xd_generate_void_event(EC_XdInvalidControl);
    return false;
  }
  if (!handle_get_u32(as_file_handle(fh), &size)) return false;
  return *is_version0 ? walk_version0_control(fh, delta_path) : walk_current_control(fh);
}
