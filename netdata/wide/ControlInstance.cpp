#include "netdata/wide/ControlInstance.h"

#include <QCoreApplication>

#include "netdata/wide/WideStrings.h"

namespace zelvix::netdata {

TControlInstanceEvent::TControlInstanceEvent()
    : QEvent(static_cast<QEvent::Type>(ControlInstanceMsg())) {}

bool AnswerControlInstance(QEvent* event, QObject* control) {
  if (event->type() != static_cast<QEvent::Type>(ControlInstanceMsg())) return false;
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
