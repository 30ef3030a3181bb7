#include "delta/delta_file.h"

#include <cstring>

#include "delta/control_check.h"
#include "delta/diagnostics.h"
#include "delta/inflated_segment.h"

const char DELTA_MAGIC_1_1[9] = "%XDZ004%";
const char DELTA_MAGIC_1_0_4[9] = "%XDZ003%";
const char DELTA_MAGIC_1_0[9] = "%XDZ002%";

namespace {

const char* const TOO_OLD_MAGICS[] = {"%XDZ001%", "%XDZ000%", "%XDELTA%"};

uint32_t big_endian_word(const guint8* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
         uint32_t(bytes[3]);
}

bool read_exactly(DeltaReadHandle* fh, void* bytes, gsize count) {
  return handle_read(as_file_handle(fh), static_cast<guint8*>(bytes), count) ==
         static_cast<gssize>(count);
}

// Sets has_trailer from the magic; false (after a message) when the magic is
// not one this reader accepts.
bool check_magic(DeltaPatch* patch) {
  if (memcmp(patch->magic, DELTA_MAGIC_1_1, 8) == 0 ||
      memcmp(patch->magic, DELTA_MAGIC_1_0_4, 8) == 0) {
    patch->has_trailer = TRUE;
    return true;
  }
  if (memcmp(patch->magic, DELTA_MAGIC_1_0, 8) == 0) {
    patch->has_trailer = FALSE;
    return true;
  }
  for (const char* old : TOO_OLD_MAGICS) {
    if (memcmp(patch->magic, old, 8) == 0) {
      delta_error("delta format is unsupported (too old)\n");
      return false;
    }
  }
  delta_error("%s: bad magic number: not a valid delta\n", patch->delta_path);
  return false;
}

bool read_name(DeltaReadHandle* fh, int16_t length, char** name) {
  *name = static_cast<char*>(g_malloc(length + 1));
  (*name)[length] = '\0';
  return length == 0 || read_exactly(fh, *name, length);
}

bool read_header(DeltaPatch* patch) {
  DeltaReadHandle* fh = patch->delta_in;
  if (!read_exactly(fh, patch->magic, 8)) return false;
  guint8 words[24];
  if (!read_exactly(fh, words, sizeof words)) return false;
  if (!check_magic(patch)) return false;

  patch->flags = big_endian_word(words);
  ApplyContext* context = fh->context;
  if (context->no_verify) delta_error("--noverify is only accepted when creating a delta\n");
  context->no_verify = (patch->flags & NO_VERIFY_FLAG) != 0;

  uint32_t lengths = big_endian_word(words + 4);
  patch->from_name_len = static_cast<int16_t>(lengths >> 16);
  patch->to_name_len = static_cast<int16_t>(lengths & 0xFFFF);
  if (patch->from_name_len < 0 || patch->to_name_len < 0) {
    delta_error("%s: corrupt or truncated delta\n", patch->delta_path);
    return false;
  }
  if (!read_name(fh, patch->from_name_len, &patch->from_name)) return false;
  if (!read_name(fh, patch->to_name_len, &patch->to_name)) return false;
  patch->data_offset = fh->position - fh->seg_start;
  return true;
}

bool segments_compressed(const DeltaPatch* patch) {
  return (patch->flags & SEGMENTS_COMPRESSED_FLAG) != 0;
}

// Kept: check_control walks it, then the library reads it again.
bool set_control_segment(DeltaPatch* patch) {
  return set_kept_segment(patch->delta_in, patch->control_offset, patch->control_end,
                          segments_compressed(patch)) == 1;
}

// The library trusts a control's bytes too far, so it is given only one
// that check_control has walked; the segment is then set again so the
// library reads it from its start (from the bytes kept, not inflated again).
bool control_is_readable(DeltaPatch* patch) {
  return check_control(patch->delta_in, patch->delta_path, &patch->control_converted) &&
         set_control_segment(patch);
}

bool read_tail(DeltaPatch* patch, bool data_ahead) {
  DeltaReadHandle* fh = patch->delta_in;
  uint32_t tail = patch->has_trailer ? DELTA_TAIL_BYTES : 4;
  uint32_t length = static_cast<uint32_t>(handle_length(as_file_handle(fh)));
  if (!seek_to(fh, length - tail)) return false;
  if (!handle_get_u32(as_file_handle(fh), &patch->control_offset)) return false;
  if (patch->has_trailer) {
    char trailing[8];
    if (!read_exactly(fh, trailing, 8)) return false;
    if (memcmp(trailing, patch->magic, 8) != 0) {
      delta_error("%s: bad trailing magic number, delta is corrupt\n", patch->delta_path);
      return false;
    }
  }
  patch->control_end = length - tail;
  // The patch data is inflated while the control is walked and read.
  if (data_ahead && segments_compressed(patch) && patch->data_offset <= patch->control_offset &&
      patch->control_offset <= fh->file_length)
    inflate_segment_ahead(fh, patch->data_offset, patch->control_offset);
  return set_control_segment(patch);
}

void incompatible_delta(const ApplyContext* context) {
  LibraryCall call(context);
  xd_generate_void_event(EC_XdIncompatibleDelta);
}

bool classify_sources(DeltaPatch* patch) {
  XdeltaControl* control = patch->control;
  guint32 count = control->source_info_len;
  if (count == 0) return true;
  if (count >= 3) {
    incompatible_delta(patch->context);
    return false;
  }
  XdeltaSourceInfo* first = control->source_info[0];
  if (first->isdata) {
    patch->data_source = first;
    patch->delta_in->copy_at_offsets = !first->sequential;
    if (count == 2) patch->from_source = control->source_info[1];
    return true;
  }
  patch->from_source = first;
  if (count == 2) {
    incompatible_delta(patch->context);
    return false;
  }
  return true;
}

bool read_control_and_data(DeltaPatch* patch) {
  DeltaReadHandle* fh = patch->delta_in;
  if (!control_is_readable(patch)) return false;
  {
    LibraryCall call(patch->context);
    patch->control = xdp_control_read(as_file_handle(fh));
  }
  if (patch->control == nullptr) return false;
  if (!classify_sources(patch)) return false;
  return set_segment(fh, patch->data_offset, patch->control_offset, segments_compressed(patch)) ==
         1;
}

// The library gives a control it converted from version 0 a source list and
// source records in blocks of their own, which xdp_control_free leaves
// behind (LeakSanitizer shows them with Debian's libxdelta 1.1.3).
void free_converted_sources(XdeltaControl* control) {
  for (guint32 i = 0; i < control->source_info_len; i++) g_free(control->source_info[i]);
  g_free(control->source_info);
  control->source_info = nullptr;
  control->source_info_len = 0;
}

DeltaPatch* read_patch(DeltaReadHandle* fh, const char* delta_path, bool data_ahead) {
  if (fh == nullptr) return nullptr;
  DeltaPatch* patch = g_new0(DeltaPatch, 1);
  patch->context = fh->context;
  patch->delta_path = delta_path;
  patch->delta_in = fh;
  if (read_header(patch) && read_tail(patch, data_ahead) && read_control_and_data(patch))
    return patch;
  release_read_handle(fh);
  free_handle(fh);
  free_delta_patch(patch);
  return nullptr;
}

}  // namespace

DeltaPatch* read_delta_patch(ApplyContext* context, const char* delta_path) {
  return read_patch(open_delta_handle(context, delta_path), delta_path, false);
}

DeltaPatch* read_delta_patch_to_apply(ApplyContext* context, const char* delta_path) {
  return read_patch(open_delta_handle(context, delta_path), delta_path, true);
}

DeltaPatch* read_delta_patch_to_apply_fd(ApplyContext* context, int fd, const char* delta_name) {
  return read_patch(open_delta_handle_fd(context, fd, delta_name), delta_name, true);
}

void free_delta_patch(DeltaPatch* patch) {
  if (patch == nullptr) return;
  g_free(patch->from_name);
  g_free(patch->to_name);
  if (patch->control != nullptr && patch->control_converted) free_converted_sources(patch->control);
  if (patch->control != nullptr) {
    LibraryCall call(patch->context);
    xdp_control_free(patch->control);
  }
  g_free(patch);
}
