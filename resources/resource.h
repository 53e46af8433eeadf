// Identifiers of the module's resources, shared by the .rc file and the code.
#pragma once

// Icon groups
#define IDI_PLUGIN                100
#define IDI_PLUGIN_SMALL          101
#define IDI_TEXT                  102
#define IDI_URL                   103
#define IDI_IMAGE                 104
#define IDI_FILE                  105

#define IDR_PLUGIN                106   // registry script of the COM class
#define IDD_SHARE_ITEM            107   // "Share Item" dialog
#define IDB_FRIENDS               108   // friend status images, three of 14 x 14

// Controls of IDD_SHARE_ITEM
#define IDC_FRIEND_LIST           100
#define IDC_PREVIEW               101
#define IDC_ITEM_LABEL            102
#ifndef IDC_STATIC
#define IDC_STATIC                (-1)
#endif

// String table
#define IDS_TITLE                 200
#define IDS_ABOUT                 201
#define IDS_HINT_DROP_OR_PASTE    202
#define IDS_HINT_PASTE            203
#define IDS_HINT_TAIL             204
#define IDS_CLIPBOARD_EMPTY       205
#define IDS_ONE_FILE_ONLY         206
#define IDS_CLIPBOARD_UNSUPPORTED 207
#define IDS_CLIPBOARD_ERROR       208
#define IDS_NO_FRIENDS            209
#define IDS_ITEM_UNRECOGNIZED     210
#define IDS_HEADING_TEXT          211
#define IDS_HEADING_URL           212
#define IDS_HEADING_IMAGE         213
#define IDS_HEADING_FILE          214
#define IDS_TO                    215
#define IDS_FROM                  216
#define IDS_STATUS_STARTING       217
#define IDS_PROGRESS_RECEIVED     218
#define IDS_PROGRESS_SENT         219
#define IDS_PROGRESS_RATE         220
#define IDS_STATUS_CANCELLED      221
#define IDS_STATUS_FINISHED       222
#define IDS_STATUS_ERROR          223
#define IDS_MENU_PASTE            224
#define IDS_MENU_REMOVE_ALL       225
#define IDS_MENU_OPEN             226
#define IDS_MENU_COPY             227
#define IDS_MENU_SAVE             228
#define IDS_MENU_REMOVE           229
#define IDS_MENU_CANCEL           230
#define IDS_FILTER_ALL_FILES      231
#define IDS_FILTER_BITMAPS        232
#define IDS_FILE_TOO_LARGE        233
