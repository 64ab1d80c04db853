// The in-process meeting point of linked market workspace windows: the latest ticker, interval or chart message of each link group.
#pragma once

#include "core/workspace/ChartSyncEvent.hpp"

#include <QObject>

#include <map>
#include <optional>
#include <string>

namespace lv {

// One window's announcement to its link group; never leaves the process. A window fills exactly one
// of ticker, interval and chart.
struct WorkspaceLinkMessage {
  std::string group;  // the sender's link group, trimmed and upper-cased
  std::string origin; // the sending window's id
  std::optional<std::string> ticker;
  std::optional<std::string> interval;
  std::optional<ChartSyncEvent> chart;

  bool operator==(const WorkspaceLinkMessage &) const = default;
};

// "|ticker" when a ticker is present, else "|interval" when an interval is, else "|chart".
std::string linkMessageKind(const WorkspaceLinkMessage &message);

// GUI thread only. Windows take a hub by reference: the application's shared() one, tests their own.
class WorkspaceLinkHub final : public QObject {
  Q_OBJECT

public:
  explicit WorkspaceLinkHub(QObject *parent = nullptr) : QObject(parent) {}

  // Made on first use, kept for the life of the process.
  static WorkspaceLinkHub &shared();

  // Absent until the first message is let through; never cleared afterwards.
  const std::optional<WorkspaceLinkMessage> &message() const { return message_; }

  // Drops a message with an empty group, and one whose ticker, interval and chart times all equal
  // those of the last message let through for its group and kind (origin, event id and source do not
  // count). Otherwise files it as the last of its group and kind, then announces it once, so a
  // window that publishes the same values again from its handler is suppressed.
  void publish(const WorkspaceLinkMessage &message);

signals:
  void messageChanged(const lv::WorkspaceLinkMessage &message);

private:
  std::optional<WorkspaceLinkMessage> message_;
  std::map<std::string, WorkspaceLinkMessage> previous_; // by group + kind, never pruned
};

} // namespace lv
