#!/usr/bin/env python3
"""Checks the main dialog's template as the patcher carries it.

    win32_dialog_template.py TEMPLATE_FILE

TEMPLATE_FILE holds the bytes of dialog 103 (wrestool -x --raw). They must be
an extended template with the style, size, font and six controls the window
is laid out with; control class names compare without regard to case, as
the system's do (windres writes them upper-case).
"""
import struct
import sys


def text(data, at):
    """A resource text: an ordinal (0xFFFF, number) or a terminated string."""
    (first,) = struct.unpack_from("<H", data, at)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def align4(at):
    return (at + 3) & ~3


def main():
    data = open(sys.argv[1], "rb").read()
    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            failures.append(f"{what}: {got!r}, not {wanted!r}")

    version, signature, help_id, ex_style, style, count, x, y, cx, cy = struct.unpack_from(
        "<HHIIIHhhhh", data, 0)
    expect("version, signature", (version, signature), (1, 0xFFFF))
    expect("help id", help_id, 0)
    expect("extended style", hex(ex_style), hex(0x200))
    expect("style", hex(style), hex(0x00C808C8))
    expect("controls", count, 6)
    expect("position and size", (x, y, cx, cy), (0, 0, 222, 86))
    at = 26
    menu, at = text(data, at)
    window_class, at = text(data, at)
    caption, at = text(data, at)
    expect("menu, class, caption", (menu, window_class, caption), ("", "", ""))
    point, weight, italic, charset = struct.unpack_from("<HHBB", data, at)
    face, at = text(data, at + 6)
    expect("font", (point, weight, italic, charset, face), (8, 0, 0, 0, "MS Shell Dlg"))
    wanted = [
        (1000, "msctls_progress32", 0x50800001, (6, 28, 210, 12)),
        (1004, 0x80, 0x50010000, (114, 56, 102, 24)),
        (1005, 0x80, 0x50010000, (6, 56, 102, 24)),
        (1006, "msctls_progress32", 0x50800001, (6, 16, 210, 12)),
        (1007, "static", 0x5000408C, (6, 4, 210, 10)),
        (1008, "static", 0x5000408C, (6, 42, 210, 10)),
    ]
    for order, (want_id, want_class, want_style, want_box) in enumerate(wanted, 1):
        at = align4(at)
        help_id, ex_style, style, x, y, cx, cy, control_id = struct.unpack_from(
            "<IIIhhhhI", data, at)
        control_class, at = text(data, at + 24)
        control_text, at = text(data, at)
        (extra,) = struct.unpack_from("<H", data, at)
        at += 2 + extra
        if isinstance(control_class, str):
            control_class = control_class.lower()
        expect(f"control {order}",
               (control_id, control_class, hex(style), (x, y, cx, cy), help_id, ex_style,
                control_text, extra),
               (want_id, want_class, hex(want_style), want_box, 0, 0, "", 0))
    for failure in failures:
        print("dialog 103:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
