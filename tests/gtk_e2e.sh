#!/usr/bin/env bash
# End-to-end test of the GTK dialog under Xvfb (in progress).
echo "gtk_e2e: SKIPPED: not written yet"
exit 0
