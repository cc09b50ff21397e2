#pragma once

// The main window's design: every place, size, colour, text and column of
// the window and its controls. Places are in the window's client area.
// The texts the user reads are marked for translation (translated.h shows
// them); the title, the controls' names and the formats are not.

#include <QColor>
#include <QRect>
#include <QtGlobal>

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

inline constexpr const char* kFileListColumn0Title = QT_TRANSLATE_NOOP("velmora", "文件列表");
inline constexpr int kFileListColumn0Width = 220;
inline constexpr const char* kLinkListColumn0Title =
    QT_TRANSLATE_NOOP("velmora", "图片外链（单击复制）");
inline constexpr int kLinkListColumn0Width = 450;
// Column 1 of each list has no title and is one pixel wide; the file list
// keeps each file's full path there.
inline constexpr int kColumn1Width = 1;

inline constexpr const char* kNoticeText = QT_TRANSLATE_NOOP(
    "velmora",
    "声明:"
    "本软件仅供学习交流使用，请勿上传色情、反动等违法图片，严禁用于商业用途，违反者后果自负！");
inline constexpr int kNoticePaneWidth = 600;
inline constexpr int kStatusPaneWidth = 130;
inline constexpr int kStatusPaneIndex = 1;
// Room the pane's border and padding take from its text.
inline constexpr int kStatusPaneTextMargin = 5;

// The status pane's texts: before the first drop, while a batch uploads,
// once it is done, once it is done with failures (the count between the two
// halves), and once a file that is no picture has stopped it.
inline constexpr const char* kStatusWaiting = QT_TRANSLATE_NOOP("velmora", "状态：等待上传");
inline constexpr const char* kStatusUploading = QT_TRANSLATE_NOOP("velmora", "状态：正在上传...");
inline constexpr const char* kStatusDone = QT_TRANSLATE_NOOP("velmora", "状态：上传完成");
inline constexpr const char* kStatusDoneFailedBefore =
    QT_TRANSLATE_NOOP("velmora", "状态：上传完成，失败 ");
inline constexpr const char* kStatusDoneFailedAfter = QT_TRANSLATE_NOOP("velmora", " 个");
inline constexpr const char* kStatusAborted = QT_TRANSLATE_NOOP("velmora", "状态：上传中止");
// The done-with-failures status as the pane shows it, %1 the count: the
// whole wording above is too wide for the designed pane, so the first of
// these that fits is shown, and the whole wording is the pane's tip.
inline constexpr const char* kStatusDoneFailedShorter[] = {
    QT_TRANSLATE_NOOP("velmora", "状态：完成，失败 %1 个"),
    QT_TRANSLATE_NOOP("velmora", "状态：失败 %1 个"), QT_TRANSLATE_NOOP("velmora", "失败 %1 个")};

// The box that refuses a dropped file that is no picture.
inline constexpr const char* kNotPictureMessage =
    QT_TRANSLATE_NOOP("velmora", "您拖入的不是图片！");
inline constexpr const char* kNotPictureTitle = QT_TRANSLATE_NOOP("velmora", "信息：");
inline constexpr const char* kNotPictureButton = QT_TRANSLATE_NOOP("velmora", "确定");

// A failed file's row in the link list: this text, then the short cause.
// Its text is drawn in this colour, so it never reads as a link.
inline constexpr const char* kUploadFailedText = QT_TRANSLATE_NOOP("velmora", "上传失败：");
inline const QColor kFailedRowTextColor{192, 0, 0};

// The short causes of a failed upload.
inline constexpr const char* kCauseFileMissing = QT_TRANSLATE_NOOP("velmora", "文件不存在");
inline constexpr const char* kCauseFileNoPermission =
    QT_TRANSLATE_NOOP("velmora", "没有读取文件的权限");
inline constexpr const char* kCauseFileNotRegular = QT_TRANSLATE_NOOP("velmora", "不是普通文件");
inline constexpr const char* kCauseFileLocked = QT_TRANSLATE_NOOP("velmora", "文件被其他程序锁定");
inline constexpr const char* kCauseFileTooLarge = QT_TRANSLATE_NOOP("velmora", "文件太大");
inline constexpr const char* kCauseFileUnreadable = QT_TRANSLATE_NOOP("velmora", "文件无法读取");
inline constexpr const char* kCauseFileChanged = QT_TRANSLATE_NOOP("velmora", "上传时文件被改动");
inline constexpr const char* kCauseMetadataNotRemoved =
    QT_TRANSLATE_NOOP("velmora", "无法去除照片信息，未上传");
inline constexpr const char* kCauseConnectionRefused = QT_TRANSLATE_NOOP("velmora", "连接被拒绝");
inline constexpr const char* kCauseCannotConnect = QT_TRANSLATE_NOOP("velmora", "无法连接服务器");
inline constexpr const char* kCauseHostNotFound = QT_TRANSLATE_NOOP("velmora", "找不到服务器");
inline constexpr const char* kCauseTimedOut = QT_TRANSLATE_NOOP("velmora", "连接超时");
inline constexpr const char* kCauseSecureConnection = QT_TRANSLATE_NOOP("velmora", "安全连接失败");
inline constexpr const char* kCauseConnectionLost =
    QT_TRANSLATE_NOOP("velmora", "连接中断，回复不完整");
inline constexpr const char* kCauseReplyTooLarge = QT_TRANSLATE_NOOP("velmora", "服务器回复过大");
inline constexpr const char* kCauseTransferFailed = QT_TRANSLATE_NOOP("velmora", "传输失败");
inline constexpr const char* kCauseNoIdentifier =
    QT_TRANSLATE_NOOP("velmora", "回复中没有可用的图片标识");
inline constexpr const char* kCauseIdentifierIsDots =
    QT_TRANSLATE_NOOP("velmora", "图片标识是 . 或 ..，不是图片");
inline constexpr const char* kCauseIdentifierTooLongBefore =
    QT_TRANSLATE_NOOP("velmora", "图片标识超过 ");
inline constexpr const char* kCauseIdentifierTooLongAfter = QT_TRANSLATE_NOOP("velmora", " 字节");
inline constexpr const char* kCauseInternal = QT_TRANSLATE_NOOP("velmora", "程序内部错误");
// A reply's status: "HTTP", the code, then what it means.
inline constexpr const char* kCauseHttp = "HTTP ";
inline constexpr const char* kCauseRedirected = QT_TRANSLATE_NOOP("velmora", "重定向（未跟随）");

struct StatusMeaning {
  long status;
  const char* meaning;
};
inline constexpr StatusMeaning kStatusMeanings[] = {
    {400, QT_TRANSLATE_NOOP("velmora", "请求无效")},
    {401, QT_TRANSLATE_NOOP("velmora", "未授权")},
    {403, QT_TRANSLATE_NOOP("velmora", "禁止访问")},
    {404, QT_TRANSLATE_NOOP("velmora", "找不到上传地址")},
    {405, QT_TRANSLATE_NOOP("velmora", "不允许的请求方法")},
    {408, QT_TRANSLATE_NOOP("velmora", "请求超时")},
    {413, QT_TRANSLATE_NOOP("velmora", "文件超过服务器限制")},
    {415, QT_TRANSLATE_NOOP("velmora", "不支持的文件类型")},
    {429, QT_TRANSLATE_NOOP("velmora", "请求过于频繁")},
    {500, QT_TRANSLATE_NOOP("velmora", "服务器内部错误")},
    {502, QT_TRANSLATE_NOOP("velmora", "网关错误")},
    {503, QT_TRANSLATE_NOOP("velmora", "服务暂不可用")},
    {504, QT_TRANSLATE_NOOP("velmora", "网关超时")},
};
// Meanings by class, for codes without one of their own.
inline constexpr const char* kStatusClientError = QT_TRANSLATE_NOOP("velmora", "请求被拒绝");
inline constexpr const char* kStatusServerError = QT_TRANSLATE_NOOP("velmora", "服务器出错");
inline constexpr const char* kStatusOther = QT_TRANSLATE_NOOP("velmora", "不是成功的回复");

inline constexpr const char* kListMenuTitle = QT_TRANSLATE_NOOP("velmora", "菜单");
inline constexpr const char* kClearItemText = QT_TRANSLATE_NOOP("velmora", "清空");
// The list menu opens this far right of and below the pointer.
inline constexpr int kMenuOffset = 3;

// The list menu's items after 清空: the link list's copies of the selected
// link in other formats, and another try of a failed row.
inline constexpr const char* kCopyMarkdownItemText =
    QT_TRANSLATE_NOOP("velmora", "复制为 Markdown");
inline constexpr const char* kCopyHtmlItemText = QT_TRANSLATE_NOOP("velmora", "复制为 HTML");
inline constexpr const char* kCopyBbCodeItemText = QT_TRANSLATE_NOOP("velmora", "复制为 BBCode");
inline constexpr const char* kRetryItemText = QT_TRANSLATE_NOOP("velmora", "重新上传");
// The check item, last in the list menu, that puts each batch's links on
// the clipboard when the batch ends.
inline constexpr const char* kCopyAfterBatchItemText =
    QT_TRANSLATE_NOOP("velmora", "上传后复制链接");

// The list menu's destinations: a submenu of them (the current one checked),
// the import of a custom uploader or destination file, and deleting the
// upload a link row stands for.
inline constexpr const char* kDestinationsItemText = "上传目标";
inline constexpr const char* kBuiltinDestinationText = "内置图床（velmora）";
inline constexpr const char* kImportDestinationItemText = "导入上传配置…";
inline constexpr const char* kDeleteUploadItemText = "从图床删除";
inline constexpr const char* kImportDestinationTitle = "导入上传配置";
inline constexpr const char* kImportDestinationFilter = "上传配置 (*.sxcu *.json)";
inline constexpr const char* kAllFilesFilter = "所有文件 (*)";
// Followed by the reason, in the system's words.
inline constexpr const char* kImportDestinationFailed = "无法导入上传配置：";
inline constexpr const char* kDestinationsUnusable = "无法读取上传目标：";
inline constexpr const char* kDeleteUploadTitle = "从图床删除";
inline constexpr const char* kDeleteUploadQuestion = "确定要从图床删除这张图片吗？删除后外链将失效。";
inline constexpr const char* kDeleteUploadDone = "已从图床删除。";
inline constexpr const char* kDeleteUploadFailed = "删除失败：";

// The history window: its title is also the list menu item that opens it.
inline constexpr const char* kHistoryItemText = QT_TRANSLATE_NOOP("velmora", "历史记录");
// A checked item after the designed ones: pictures go up without their
// metadata (kept between runs).
inline constexpr const char* kStripMetadataItemText =
    QT_TRANSLATE_NOOP("velmora", "上传前去除照片信息");
inline constexpr const char* kHistoryWindowTitle = QT_TRANSLATE_NOOP("velmora", "历史记录");
inline constexpr const char* kHistoryTimeTitle = QT_TRANSLATE_NOOP("velmora", "时间");
inline constexpr const char* kHistoryNameTitle = QT_TRANSLATE_NOOP("velmora", "文件名");
inline constexpr const char* kHistoryOutcomeTitle =
    QT_TRANSLATE_NOOP("velmora", "外链或失败原因（单击复制外链）");
inline constexpr int kHistoryTimeWidth = 150;
inline constexpr int kHistoryNameWidth = 180;
inline constexpr int kHistoryOutcomeWidth = 420;
inline constexpr const char* kHistoryTimeFormat = "yyyy-MM-dd HH:mm:ss";
inline constexpr const char* kHistoryFilterHint =
    QT_TRANSLATE_NOOP("velmora", "按文件名或外链筛选");
inline constexpr const char* kHistoryFailedPrefix = QT_TRANSLATE_NOOP("velmora", "失败：");
// Followed by the reason the history gave, which names the file.
inline constexpr const char* kHistoryErrorPrefix =
    QT_TRANSLATE_NOOP("velmora", "无法读取历史记录：");
// The notice pane's tip, once, when uploads cannot be recorded; followed by
// the reason. The uploads go on.
inline constexpr const char* kHistoryUnusableTip =
    QT_TRANSLATE_NOOP("velmora", "历史记录不可用，上传不会被记录：");
// The history cannot be written for now; the records wait beside it.
inline constexpr const char* kHistoryKeptTip =
    QT_TRANSLATE_NOOP("velmora", "历史记录暂时无法写入，记录已保留，可写入时补记：");
inline constexpr const char* kHistoryNoPlace =
    QT_TRANSLATE_NOOP("velmora", "找不到存放历史记录的文件夹（未设置 HOME 或 XDG_DATA_HOME）");

// The desktop notification at the end of a batch; %1 uploaded, %2 failed.
inline constexpr const char* kNotifyAppName = "Velmora";
inline constexpr const char* kNotifyIcon = "velmora";
inline constexpr const char* kNotifySummary = QT_TRANSLATE_NOOP("velmora", "上传结束");
inline constexpr const char* kNotifyBody = QT_TRANSLATE_NOOP("velmora", "已上传 %1 个，失败 %2 个");

// The open dialog (Ctrl+O); each filter's patterns are added by the code.
inline constexpr const char* kOpenPicturesTitle = QT_TRANSLATE_NOOP("velmora", "选择要上传的图片");
inline constexpr const char* kOpenPicturesFilter = QT_TRANSLATE_NOOP("velmora", "图片");
inline constexpr const char* kOpenAllFilesFilter = QT_TRANSLATE_NOOP("velmora", "所有文件");

// The status pane's tip while a file uploads: the file's place in the batch,
// bytes sent of the total, and the rate, joined by the separator.
inline constexpr const char* kProgressFileCount = QT_TRANSLATE_NOOP("velmora", "第 %1 / %2 个");
inline constexpr const char* kProgressSentOfTotal = QT_TRANSLATE_NOOP("velmora", "已发送 %1 / %2");
inline constexpr const char* kProgressSent = QT_TRANSLATE_NOOP("velmora", "已发送 %1");
inline constexpr const char* kProgressRate = QT_TRANSLATE_NOOP("velmora", "速度 %1/秒");
inline constexpr const char* kProgressSeparator = QT_TRANSLATE_NOOP("velmora", "，");

inline constexpr const char* kInitialPicture = ":/window.png";
inline constexpr const char* kIcon = ":/icon.png";

// Capture to link: the list menu's item (also Ctrl+Shift+A), the status
// pane when a capture brings nothing, its tip with the reason, and the
// notification when the link is copied while the window is not active.
inline constexpr const char* kCaptureItemText = "截图上传";
inline constexpr const char* kCaptureShortcut = "Ctrl+Shift+A";
inline constexpr const char* kCaptureCancelled = "状态：截图已取消";
inline constexpr const char* kCaptureFailed = "状态：截图失败";
inline constexpr const char* kCaptureNoMethod =
    "无法截图：会话总线上没有截图门户（xdg-desktop-portal），也没有可读取的 X 显示";
inline constexpr const char* kCapturePortalRefused = "截图门户拒绝了请求：";
inline constexpr const char* kCapturePortalFailed = "截图门户未能截图";
inline constexpr const char* kCapturePortalSilent = "截图门户在 %1 秒内没有应答";
inline constexpr const char* kCapturePortalNoPicture = "截图门户没有给出可读取的图片：";
inline constexpr const char* kCaptureGrabFailed = "无法读取屏幕";
inline constexpr const char* kCaptureBusy = "已有一次截图正在进行";
inline constexpr const char* kNotifyCaptureSummary = "截图已上传";
// %1 the link.
inline constexpr const char* kNotifyCaptureBody = "外链已复制到剪贴板：%1";

}  // namespace velmora::design
