#pragma once

namespace velmora {

// The window's id in the desktop: the menu entry is share/applications/
// org.velmora.Velmora.desktop and the AppStream metainfo names the same id,
// so that Wayland's app id and the notifications lead back to the entry.
inline constexpr const char* kDesktopId = "org.velmora.Velmora";

}  // namespace velmora
