#pragma once

class QString;

namespace velmora {

class MainWindow;

// Writes what the window shows to `path`, one line per row, for tests that
// drive the real program from outside (VELMORA_STATE_FILE names the file;
// it is rewritten after every change): "status\t<status pane>",
// "file\t<name>\t<full path>" per file row, "link\t<link>" per link row.
void WriteWindowState(const MainWindow& window, const QString& path);

}  // namespace velmora
