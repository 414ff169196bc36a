#include "netdata/wide/ControlInstance.h"

#include <QCoreApplication>

#include "netdata/wide/WideStrings.h"

namespace zelvix::netdata {

QEvent::Type ControlInstanceEventType() {
  // Registered with Qt so that no other component is handed the same number;
  // the window message's own number when that is still free.
  static const auto type =
      static_cast<QEvent::Type>(QEvent::registerEventType(static_cast<int>(ControlInstanceMsg())));
  return type;
}

TControlInstanceEvent::TControlInstanceEvent() : QEvent(ControlInstanceEventType()) {}

bool AnswerControlInstance(QEvent* event, QObject* control) {
  if (event->type() != ControlInstanceEventType()) return false;
  auto* query = dynamic_cast<TControlInstanceEvent*>(event);
  if (query == nullptr) return false;
  query->control = control;
  return true;
}

QObject* FindControl(QObject* window) {
  if (window == nullptr) return nullptr;
  TControlInstanceEvent query;
  QCoreApplication::sendEvent(window, &query);
  return query.control;
}

}  // namespace zelvix::netdata
