#pragma once

// The main window's design: every place, size, colour, text and column of
// the window and its controls. Places are in the window's client area.

#include <QColor>
#include <QRect>

namespace velmora::design {

inline constexpr const char* kWindowTitle = "Velmora  By:Dunwell";

// The frame and title bar belong to the window manager; the client area is
// what the design's controls are placed in.
inline constexpr int kOuterWidth = 738;
inline constexpr int kOuterHeight = 430;
inline constexpr int kClientWidth = 732;
inline constexpr int kClientHeight = 395;

inline constexpr QRect kFileListPlace{8, 8, 232, 387};
inline constexpr QRect kLinkListPlace{248, 8, 472, 387};
inline constexpr QRect kPreviewPlace{555, 262, 160, 128};
// The status bar docks to the bottom at this height, whatever its design
// place (0, 359) says.
inline constexpr int kStatusBarHeight = 20;

inline constexpr const char* kFileListName = "超级列表框_文件列表框";
inline constexpr const char* kLinkListName = "超级列表框_外链列表框";
inline constexpr const char* kStatusBarName = "状态条1";
inline constexpr const char* kPreviewName = "图片框1";
inline constexpr const char* kDropTargetName = "拖放对象1";

// Both lists: "宋体" at a character height of 14 pixels, normal weight; the
// fallbacks carry Chinese at the same height where 宋体 is not installed.
inline constexpr const char* kListFontFamilies[] = {"宋体", "SimSun", "NSimSun",
                                                   "WenQuanYi Zen Hei", "Noto Sans CJK SC"};
inline constexpr int kListFontPixelSize = 14;
inline const QColor kListTextColor{0, 0, 0};

inline const QColor kFileListBackground{236, 255, 255};
inline const QColor kFileListRowBackground{236, 236, 236};
inline const QColor kLinkListBackground{255, 255, 255};
// The link list's rows take the button-face colour of the palette.

inline constexpr const char* kFileListColumn0Title = "文件列表";
inline constexpr int kFileListColumn0Width = 220;
inline constexpr const char* kLinkListColumn0Title = "图片外链（单击复制）";
inline constexpr int kLinkListColumn0Width = 450;
// Column 1 of each list has no title and is one pixel wide; the file list
// keeps each file's full path there.
inline constexpr int kColumn1Width = 1;

inline constexpr const char* kNoticeText =
    "声明:本软件仅供学习交流使用，请勿上传色情、反动等违法图片，严禁用于商业用途，违反者后果自负！";
inline constexpr int kNoticePaneWidth = 600;
inline constexpr int kStatusPaneWidth = 130;
inline constexpr int kStatusPaneIndex = 1;

// The status pane's texts: before the first drop, while a batch uploads,
// once it is done.
inline constexpr const char* kStatusWaiting = "状态：等待上传";
inline constexpr const char* kStatusUploading = "状态：正在上传...";
inline constexpr const char* kStatusDone = "状态：上传完成";

// The box that refuses a dropped file that is no picture.
inline constexpr const char* kNotPictureMessage = "您拖入的不是图片！";
inline constexpr const char* kNotPictureTitle = "信息：";

inline constexpr const char* kListMenuTitle = "菜单";
inline constexpr const char* kClearItemText = "清空";
// The list menu opens this far right of and below the pointer.
inline constexpr int kMenuOffset = 3;

inline constexpr const char* kInitialPicture = ":/window.png";
inline constexpr const char* kIcon = ":/icon.png";

}  // namespace velmora::design
