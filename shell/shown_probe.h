#pragma once

class QWidget;

namespace velmora {

// For the start-up benchmark: once `window` is first exposed on screen,
// prints "shown rss_kb=<resident set size>" on stdout and quits the
// application.
void QuitWhenShown(QWidget& window);

}  // namespace velmora
