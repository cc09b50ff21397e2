#pragma once

#include <optional>
#include <vector>

#include <QWidget>

#include "text/text.h"

namespace velmora {

enum class PaneBorder { Sunken, None, Raised };

// One pane of the status bar.
struct StatusPane {
  int width = 50;  // pixels; -1 reaches the right end of the bar
  PaneBorder border = PaneBorder::Sunken;
  int icon = -1;   // index into the bar's images; the bar has none
  Text text;
  Text tip;        // shown as a tooltip over the pane; empty for none
};

// A status bar made of panes that are only ever appended and removed by
// index. It docks to the bottom of its parent at full width.
class StatusBar final : public QWidget {
  Q_OBJECT
 public:
  explicit StatusBar(QWidget* parent = nullptr);

  // Appends a pane and returns its index (the number of panes before).
  // Omitted: width 50, no icon, sunken border. A width below -1 becomes -1;
  // border 1 means none, 2 raised, anything else sunken; an icon below -1
  // becomes -1.
  int AddPane(const Text& text = {}, std::optional<int> width = {}, const Text& tip = {},
              std::optional<int> icon = {}, std::optional<int> border = {});
  // Removes the pane at `index`; an index outside the panes does nothing.
  void RemovePane(int index);
  // Replaces the tip of the pane at `index`, leaving its text and place as
  // they are; an index outside the panes does nothing. A tip on screen for
  // that pane shows the new one at once.
  void SetPaneTip(int index, const Text& tip);

  int PaneCount() const { return static_cast<int>(panes_.size()); }
  const StatusPane& Pane(int index) const { return panes_.at(static_cast<size_t>(index)); }
  // Each pane's right edge as laid out: running sums of the widths; -1 for a
  // pane reaching the right end, 0 for every pane after that one.
  const std::vector<int>& RightEdges() const { return edges_; }
  // With no panes the bar is one undivided area without text.
  bool SimpleMode() const { return panes_.empty(); }
  // The area pane `index` covers on the bar; empty when it has none.
  QRect PaneRect(int index) const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Layout();
  void DockToParentBottom();

  std::vector<StatusPane> panes_;
  std::vector<int> edges_;
};

}  // namespace velmora
