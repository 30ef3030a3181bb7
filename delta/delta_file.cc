/*
 * Reads a delta file into a DeltaPatch in a fixed order: the header, the tail that says where the
 * control lies, the control itself, and last the handle is set to the patch data. The steps share
 * one DeltaReadHandle and move its position and segment, so they cannot be swapped, and a step
 * that fails stops the rest. The public readers differ in how the handle is opened and in whether
 * the data is inflated ahead. FreeDeltaPatch needs the patch's context still alive and leaves the
 * delta_in handle to the caller.
 */
#include "delta/delta_file.h"

#include <cstring>

#include "delta/control_check.h"
#include "delta/diagnostics.h"
#include "delta/inflated_segment.h"

namespace deltaup::delta {

const char kDeltaMagic1_1[9] = "%XDZ004%";
const char kDeltaMagic1_0_4[9] = "%XDZ003%";
const char kDeltaMagic1_0[9] = "%XDZ002%";

namespace {

// Recognised only so that they get a message of their own instead of "bad magic number".
const char* const kTooOldMagics[] = {"%XDZ001%", "%XDZ000%", "%XDELTA%"};

uint32_t BigEndianWord(const guint8* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
         uint32_t(bytes[3]);
}

// A short read counts as a failure too, so callers never go on with a partly filled buffer.
bool ReadExactly(DeltaReadHandle* fh, void* bytes, gsize count) {
  return HandleRead(AsFileHandle(fh), static_cast<guint8*>(bytes), count) ==
         static_cast<gssize>(count);
}

// Sets has_trailer from the magic; false (after a message) when the magic is
// not one this reader accepts.
bool CheckMagic(DeltaPatch* patch) {
  if (memcmp(patch->magic, kDeltaMagic1_1, 8) == 0 ||
      memcmp(patch->magic, kDeltaMagic1_0_4, 8) == 0) {
    patch->has_trailer = TRUE;
    return true;
  }
  if (memcmp(patch->magic, kDeltaMagic1_0, 8) == 0) {
    patch->has_trailer = FALSE;
    return true;
  }
  for (const char* old : kTooOldMagics) {
    if (memcmp(patch->magic, old, 8) == 0) {
      DeltaError("delta format is unsupported (too old)\n");
      return false;
    }
  }
  DeltaError("%s: bad magic number: not a valid delta\n", patch->delta_path);
  return false;
}

// The length must not be negative, which ReadHeader checks first. The buffer belongs to the patch
// before it is filled, so FreeDeltaPatch releases it even when the read fails.
bool ReadName(DeltaReadHandle* fh, int16_t length, char** name) {
  *name = static_cast<char*>(g_malloc(length + 1));
  (*name)[length] = '\0';
  return length == 0 || ReadExactly(fh, *name, length);
}

bool ReadHeader(DeltaPatch* patch) {
  DeltaReadHandle* fh = patch->delta_in;
  if (!ReadExactly(fh, patch->magic, 8)) return false;
  guint8 words[24];
  if (!ReadExactly(fh, words, sizeof words)) return false;
  // Checked only after the words are read, so a file under 32 bytes fails as a short read,
  // whatever its magic.
  if (!CheckMagic(patch)) return false;

  patch->flags = BigEndianWord(words);
  ApplyContext* context = fh->context;
  if (context->no_verify) DeltaError("--noverify is only accepted when creating a delta\n");
  // The delta's own flag replaces whatever the caller had set, after the message above.
  context->no_verify = (patch->flags & kNoVerifyFlag) != 0;

  uint32_t lengths = BigEndianWord(words + 4);
  // Two 16-bit lengths share the word: 0x00030005 means 3 and 5. A half of 0x8000 or more turns
  // negative here and is refused below.
  patch->from_name_len = static_cast<int16_t>(lengths >> 16);
  patch->to_name_len = static_cast<int16_t>(lengths & 0xFFFF);
  if (patch->from_name_len < 0 || patch->to_name_len < 0) {
    DeltaError("%s: corrupt or truncated delta\n", patch->delta_path);
    return false;
  }
  if (!ReadName(fh, patch->from_name_len, &patch->from_name)) return false;
  if (!ReadName(fh, patch->to_name_len, &patch->to_name)) return false;
  // The data starts right after the names: with names of 3 and 5 bytes, at 8 + 24 + 3 + 5 = 40.
  patch->data_offset = fh->position - fh->seg_start;
  return true;
}

bool SegmentsCompressed(const DeltaPatch* patch) {
  return (patch->flags & kSegmentsCompressedFlag) != 0;
}

// Kept: CheckControl walks it, then the library reads it again.
bool SetControlSegment(DeltaPatch* patch) {
  return SetKeptSegment(patch->delta_in, patch->control_offset, patch->control_end,
                        SegmentsCompressed(patch)) == 1;
}

// The library trusts a control's bytes too far, so it is given only one
// that CheckControl has walked; the segment is then set again so the
// library reads it from its start (from the bytes kept, not inflated again).
bool ControlIsReadable(DeltaPatch* patch) {
  return CheckControl(patch->delta_in, patch->delta_path, &patch->control_converted) &&
         SetControlSegment(patch);
}

bool ReadTail(DeltaPatch* patch, bool data_ahead) {
  DeltaReadHandle* fh = patch->delta_in;
  // The tail begins with the control's offset; only formats with a trailer repeat the magic after
  // it.
  uint32_t tail = patch->has_trailer ? kDeltaTailBytes : 4;
  uint32_t length = static_cast<uint32_t>(HandleLength(AsFileHandle(fh)));
  if (!SeekTo(fh, length - tail)) return false;
  if (!HandleGetU32(AsFileHandle(fh), &patch->control_offset)) return false;
  if (patch->has_trailer) {
    char trailing[8];
    if (!ReadExactly(fh, trailing, 8)) return false;
    // Compared with the magic this file began with, so a trailer of another accepted format is
    // refused as well.
    if (memcmp(trailing, patch->magic, 8) != 0) {
      DeltaError("%s: bad trailing magic number, delta is corrupt\n", patch->delta_path);
      return false;
    }
  }
  // The control runs from control_offset up to the tail, and the patch data ends where the control
  // begins.
  patch->control_end = length - tail;
  // The patch data is inflated while the control is walked and read.
  if (data_ahead && SegmentsCompressed(patch) && patch->data_offset <= patch->control_offset &&
      patch->control_offset <= fh->file_length)
    InflateSegmentAhead(fh, patch->data_offset, patch->control_offset);
  return SetControlSegment(patch);
}

void IncompatibleDelta(const ApplyContext* context) {
  LibraryCall call(context);
  xd_generate_void_event(EC_XdIncompatibleDelta);
}

// Accepts no source, one of either kind, or the patch data followed by the from file. Two sources
// with the data not first, or three and more, are refused. A source that is absent leaves its
// pointer null.
bool ClassifySources(DeltaPatch* patch) {
  XdeltaControl* control = patch->control;
  guint32 count = control->source_info_len;
  if (count == 0) return true;
  if (count >= 3) {
    IncompatibleDelta(patch->context);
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
    IncompatibleDelta(patch->context);
    return false;
  }
  return true;
}

bool ReadControlAndData(DeltaPatch* patch) {
  DeltaReadHandle* fh = patch->delta_in;
  if (!ControlIsReadable(patch)) return false;
  {
    // The braces drop the lock before ClassifySources, which may take it again through
    // IncompatibleDelta; std::mutex is not recursive, so holding it across that call would hang.
    LibraryCall call(patch->context);
    patch->control = xdp_control_read(AsFileHandle(fh));
  }
  if (patch->control == nullptr) return false;
  if (!ClassifySources(patch)) return false;
  // Leaves the handle at the start of the patch data for the caller.
  return SetSegment(fh, patch->data_offset, patch->control_offset, SegmentsCompressed(patch)) == 1;
}

// The library gives a control it converted from version 0 a source list and
// source records in blocks of their own, which xdp_control_free leaves
// behind (LeakSanitizer shows them with Debian's libxdelta 1.1.3).
void FreeConvertedSources(XdeltaControl* control) {
  for (guint32 i = 0; i < control->source_info_len; i++) g_free(control->source_info[i]);
  g_free(control->source_info);
  // The control lives on until xdp_control_free, so it must not keep pointers to the records just
  // freed.
  control->source_info = nullptr;
  control->source_info_len = 0;
}

// Takes over fh: on failure the handle is released and freed here, on success it stays in
// delta_in. A null fh, from an open that failed, gives null.
DeltaPatch* ReadPatch(DeltaReadHandle* fh, const char* delta_path, bool data_ahead) {
  if (fh == nullptr) return nullptr;
  // Zeroed, so that FreeDeltaPatch can take a patch that was only partly read.
  DeltaPatch* patch = g_new0(DeltaPatch, 1);
  patch->context = fh->context;
  patch->delta_path = delta_path;
  patch->delta_in = fh;
  if (ReadHeader(patch) && ReadTail(patch, data_ahead) && ReadControlAndData(patch)) return patch;
  ReleaseReadHandle(fh);
  FreeHandle(fh);
  FreeDeltaPatch(patch);
  return nullptr;
}

}  // namespace

DeltaPatch* ReadDeltaPatch(ApplyContext* context, const char* delta_path) {
  return ReadPatch(OpenDeltaHandle(context, delta_path), delta_path, false);
}

DeltaPatch* ReadDeltaPatchToApply(ApplyContext* context, const char* delta_path) {
  return ReadPatch(OpenDeltaHandle(context, delta_path), delta_path, true);
}

DeltaPatch* ReadDeltaPatchToApplyFd(ApplyContext* context, int fd, const char* delta_name) {
  return ReadPatch(OpenDeltaHandleFd(context, fd, delta_name), delta_name, true);
}

void FreeDeltaPatch(DeltaPatch* patch) {
  if (patch == nullptr) return;
  g_free(patch->from_name);
  g_free(patch->to_name);
  // Must come before xdp_control_free, as the source list is reached through the control.
  if (patch->control != nullptr && patch->control_converted) FreeConvertedSources(patch->control);
  if (patch->control != nullptr) {
    LibraryCall call(patch->context);
    xdp_control_free(patch->control);
  }
  g_free(patch);
}

}  // namespace deltaup::delta
