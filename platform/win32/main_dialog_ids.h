// Numbers of the main dialog's template and controls for the .rc file,
// which windres reads as C; the code uses ControlId, checked against these.
#ifndef DELTAUP_PLATFORM_WIN32_MAIN_DIALOG_IDS_H_
#define DELTAUP_PLATFORM_WIN32_MAIN_DIALOG_IDS_H_

#define DELTAUP_MAIN_DIALOG 103
#define DELTAUP_FILE_PROGRESS 1000
#define DELTAUP_EXIT_BUTTON 1004
#define DELTAUP_UPDATE_BUTTON 1005
#define DELTAUP_TOTAL_PROGRESS 1006
#define DELTAUP_INTRO_LINE 1007
#define DELTAUP_FILE_COUNT 1008

#endif  // DELTAUP_PLATFORM_WIN32_MAIN_DIALOG_IDS_H_
